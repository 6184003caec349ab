#include "toolkit/inputhold.h"

#include <QApplication>
#include <algorithm>

namespace toolkit {

InputHold::InputHold(const QList<QWidget*>& widgets, std::function<void(bool)> alsoHold)
    : m_alsoHold(std::move(alsoHold))
{
    // Disabling the focused input would hand the focus on down the tab chain, and a picture
    // pane that receives it opens its template page as if clicked. The focus is put aside for
    // the hold and given back afterwards.
    if (QWidget* focus = QApplication::focusWidget(); focus && widgets.contains(focus)) {
        m_focus = focus;
        focus->clearFocus();
    }
    for (QWidget* w : widgets) {
        if (!w)
            continue;
        m_restore.append({w, w->isEnabled()});
        w->setEnabled(false);
    }
    if (m_alsoHold)
        m_alsoHold(true);
}

InputHold::~InputHold()
{
    if (m_alsoHold)
        m_alsoHold(false);
    for (const auto& [w, wasEnabled] : std::as_const(m_restore)) {
        if (w)
            w->setEnabled(wasEnabled);
    }
    if (m_focus && m_focus->isEnabled() && !QApplication::focusWidget())
        m_focus->setFocus(Qt::OtherFocusReason);
}

} // namespace toolkit
