/*
 * Keeps a click label sized to its hint, refitting on its parent's layout requests, when shown,
 * and on a font or style change.
 */
#include "shell/autosizelabel.h"

#include <QEvent>

AutoSizeLabel::AutoSizeLabel(QWidget* parent) : ClickLabel(parent)
{
    // Without a parent, a caption change refits the label only on show or on a font or style
    // change.
    if (parent)
        parent->installEventFilter(this);
}

bool AutoSizeLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::LayoutRequest)
        fit();
    return ClickLabel::eventFilter(watched, event);
}

void AutoSizeLabel::showEvent(QShowEvent* event)
{
    fit();
    ClickLabel::showEvent(event);
}

void AutoSizeLabel::changeEvent(QEvent* event)
{
    ClickLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

void AutoSizeLabel::fit()
{
    if (size() != sizeHint())
        adjustSize();
}
