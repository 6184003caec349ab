#pragma once

#include <QLabel>
#include <QMouseEvent>

// A label that raises a click. A disabled or hidden label never raises one.
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && isEnabled() && isVisible() &&
            rect().contains(event->position().toPoint()))
            emit clicked();
    }
};
