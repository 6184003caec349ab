#pragma once

#include "download/down.h"
#include "download/update.h"

#include <QLabel>
#include <QWidget>

// The main window as the updater needs it: the preview control that downloads, the progress
// label, and a count of the program's requests to close.
struct UpdateWindow
{
    QWidget window;
    Down* preview = new Down(&window);
    QLabel* progress = new QLabel(&window);
    int closes = 0;
    Updater updater{&window, preview, progress, [this] { ++closes; }};
};
