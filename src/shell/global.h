#pragma once

class FormMain;

// The program's start: writes out the skin engine and the default skin, runs the update
// check, shows the main window and runs the event loop until the window is gone. A failure
// while writing out ends the program with one error box before any window shows. Needs the
// QApplication; returns the exit code.
int Main();

// The self-update check of the start. When a newer build is listed it disables the window
// (whose load then runs at once) and starts the download in its Preview pane.
void CheckForUpdate(FormMain& form);
