#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

namespace toolkit {

// Holds inputs disabled while work that they would disturb runs, and gives each back the
// state it had when the hold ends, however the work ends. `alsoHold` is told true at the start
// and false at the end, for inputs that keep a state of their own (a panel's lists).
class InputHold
{
public:
    explicit InputHold(const QList<QWidget*>& widgets, std::function<void(bool)> alsoHold = {});
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

private:
    QList<std::pair<QPointer<QWidget>, bool>> m_restore;
    std::function<void(bool)> m_alsoHold;
    QPointer<QWidget> m_focus;
};

} // namespace toolkit
