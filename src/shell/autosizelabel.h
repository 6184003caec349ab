#pragma once

#include "toolkit/clicklabel.h"

// A click label that keeps its size fitted to its caption, whoever writes the caption.
// QLabel announces a new caption only by asking its parent for a new layout; the label
// listens for that on its parent, and fits itself again when it is shown or its font or
// style changes.
class AutoSizeLabel : public ClickLabel
{
    Q_OBJECT
public:
    explicit AutoSizeLabel(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
};
