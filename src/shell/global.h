#pragma once

class FormMain;
class QWidget;

// The program's start: hands over to a copy already running from the program folder (which
// comes to the front) and ends; without a usable ordalo.ini it says which file is missing and
// where it goes, and ends; or else writes out the skin engine and the default skin, runs the update
// check, shows the main window and runs the event loop until the window is gone. A failure
// while writing out ends the program with one error box before any window shows. Needs the
// QApplication; returns the exit code.
int Main();

// The self-update check of the start. When a newer build is listed it disables the window
// (whose load then runs at once) and starts the download in its Preview pane.
void CheckForUpdate(FormMain& form);

// Shows a window in front of the others: restored when minimised, raised and activated.
void BringToFront(QWidget& window);
