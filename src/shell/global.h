#pragma once

#include <chrono>

class FormMain;
class QWidget;
class Updater;

// The program's start: hands over to a copy already running from the program folder (which
// comes to the front) and ends; without a usable ordalo.ini it says which file is missing and
// where it goes, and ends; or else writes out the skin engine and the default skin, shows
// the main window, starts the update check and runs the event loop until the window is gone.
// The single-instance check comes first because a second copy must show no window; it is
// local and answers at once unless another copy holds the folder, and then waits at most a
// few seconds. A failure
// while writing out ends the program with one error box before any window shows. Needs the
// QApplication; returns the exit code.
int Main();

// The update check of the start, in the background: until the feed has answered, or
// `holdLimit` has passed, the window's inputs that start work are held and ZxProgress says
// that the program checks for an update. When a newer build is listed it disables the window
// (whose load then runs at once) and downloads it in its Preview pane; one listed later
// downloads once no decoration runs.
Updater* StartUpdateCheck(FormMain& form, std::chrono::milliseconds holdLimit = std::chrono::seconds(3));

// Shows a window in front of the others: restored when minimised, raised and activated.
void BringToFront(QWidget& window);
