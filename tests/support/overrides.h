#pragma once

// The program's test seams as scoped objects: each installs its override when made and puts
// back what it replaced when it goes out of scope, so a failed QVERIFY, an early return or a
// forgotten cleanup cannot leak one test's settings, clock or answers into the next.
//
// The seams can be set but not read back, so each kind keeps its own record of what is in
// force; scopes of one kind must end in the reverse order of their making, as C++ scopes and
// members do.
#include "support/netlimits.h"
#include "toolkit/clock.h"
#include "toolkit/desktop.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

namespace testsupport {

namespace detail {
// What the scopes of one kind have installed; starts as the product's own behaviour.
template <typename Tag, typename T> T& inForce()
{
    static T value{};
    return value;
}
} // namespace detail

// A copy of the settings is in force for the scope; settings() can be changed in place.
class ScopedSettings : Scope
{
public:
    explicit ScopedSettings(toolkit::Settings settings)
        : m_settings(std::move(settings)), m_replaced(std::exchange(current(), &m_settings))
    {
        toolkit::setSettingsForTesting(&m_settings);
    }
    ~ScopedSettings()
    {
        current() = m_replaced;
        toolkit::setSettingsForTesting(m_replaced);
    }
    toolkit::Settings& settings() { return m_settings; }

private:
    static const toolkit::Settings*& current()
    {
        return detail::inForce<ScopedSettings, const toolkit::Settings*>();
    }
    toolkit::Settings m_settings;
    const toolkit::Settings* m_replaced;
};

// A fixed wall-clock time, so that signed requests are reproducible.
class ScopedClock : Scope
{
public:
    explicit ScopedClock(const QDateTime& fixed) : m_replaced(std::exchange(current(), fixed))
    {
        toolkit::setClockForTesting(fixed);
    }
    ~ScopedClock()
    {
        current() = m_replaced;
        toolkit::setClockForTesting(m_replaced);
    }

private:
    static QDateTime& current() { return detail::inForce<ScopedClock, QDateTime>(); }
    QDateTime m_replaced;
};

// Another folder stands for the program's, so that nothing touches the build tree.
class ScopedProgramFolder : Scope
{
public:
    explicit ScopedProgramFolder(const QString& folder) : m_replaced(std::exchange(current(), folder))
    {
        toolkit::setProgramFolderForTesting(folder);
    }
    ~ScopedProgramFolder()
    {
        current() = m_replaced;
        toolkit::setProgramFolderForTesting(m_replaced);
    }

private:
    static QString& current() { return detail::inForce<ScopedProgramFolder, QString>(); }
    QString m_replaced;
};

// Message boxes are recorded and answered instead of shown. set() changes the answer for the
// rest of the scope; at its end the boxes answer as before, and the record is emptied when
// they go back to being shown.
class ScopedMessageBoxAnswer : Scope
{
public:
    explicit ScopedMessageBoxAnswer(toolkit::MessageBox::Answer answer) : m_replaced(current())
    {
        set(answer);
    }
    ~ScopedMessageBoxAnswer()
    {
        current() = m_replaced;
        if (m_replaced)
            toolkit::MessageBox::setNextAnswer(*m_replaced);
        else
            toolkit::MessageBox::clearNextAnswer();
    }
    void set(toolkit::MessageBox::Answer answer)
    {
        current() = answer;
        toolkit::MessageBox::setNextAnswer(answer);
    }

private:
    static std::optional<toolkit::MessageBox::Answer>& current()
    {
        return detail::inForce<ScopedMessageBoxAnswer, std::optional<toolkit::MessageBox::Answer>>();
    }
    std::optional<toolkit::MessageBox::Answer> m_replaced;
};

// Addresses handed to the desktop's browser go to `opener` instead.
class ScopedBrowserOpener : Scope
{
public:
    using Opener = std::function<void(const QUrl&)>;
    explicit ScopedBrowserOpener(Opener opener) : m_replaced(std::exchange(current(), opener))
    {
        toolkit::setBrowserOpenerForTesting(std::move(opener));
    }
    ~ScopedBrowserOpener()
    {
        current() = m_replaced;
        toolkit::setBrowserOpenerForTesting(m_replaced);
    }

private:
    static Opener& current() { return detail::inForce<ScopedBrowserOpener, Opener>(); }
    Opener m_replaced;
};

} // namespace testsupport
