#pragma once

// The program's test seams as scoped objects: each installs its override when made and puts
// back what it replaced when it goes out of scope, so a failed QVERIFY, an early return or a
// forgotten cleanup cannot leak one test's settings, clock or answers into the next.
//
// Most seams can be set but not read back, so each keeps its own record of what is in force;
// scopes of one seam must end in the reverse order of their making, as C++ scopes and members
// do.
#include "support/netlimits.h"
#include "toolkit/clock.h"
#include "toolkit/desktop.h"
#include "toolkit/log.h"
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

// A seam whose value cannot be read back: the scopes of each seam keep a record of what is in
// force (at first the product's own behaviour, an empty value) to put back at their end.
template <typename T, auto Set> class ScopedSeam : Scope
{
public:
    explicit ScopedSeam(T value) : m_replaced(std::exchange(current(), value)) { Set(std::move(value)); }
    ~ScopedSeam()
    {
        current() = m_replaced;
        Set(m_replaced);
    }

private:
    static T& current()
    {
        static T inForce{};
        return inForce;
    }
    T m_replaced;
};

// A fixed wall-clock time, so that signed requests are reproducible.
using ScopedClock = ScopedSeam<QDateTime, &toolkit::setClockForTesting>;
// Another folder stands for the program's, so that nothing touches the build tree.
using ScopedProgramFolder = ScopedSeam<QString, &toolkit::setProgramFolderForTesting>;
using ScopedDesktop = ScopedSeam<std::function<bool(const QUrl&)>, &toolkit::setBrowserOpenerForTesting>;
// Addresses handed to the desktop's browser go to this function instead, and count as opened.
class ScopedBrowserOpener : ScopedDesktop
{
public:
    explicit ScopedBrowserOpener(std::function<void(const QUrl&)> record)
        : ScopedDesktop([record = std::move(record)](const QUrl& url) {
              record(url);
              return true;
          })
    {
    }
};
// The desktop refuses every address handed to it, as one without a browser does.
class ScopedBrowserRefusal : ScopedDesktop
{
public:
    ScopedBrowserRefusal() : ScopedDesktop([](const QUrl&) { return false; }) {}
};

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
        static const toolkit::Settings* inForce = nullptr;
        return inForce;
    }
    toolkit::Settings m_settings;
    const toolkit::Settings* m_replaced;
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
        static std::optional<toolkit::MessageBox::Answer> inForce;
        return inForce;
    }
    std::optional<toolkit::MessageBox::Answer> m_replaced;
};

// The program's log is written into this folder (once toolkit::startLog() or Main() starts
// it) instead of the user's data folder; at the scope's end the log stops.
class ScopedLogFolder : Scope
{
public:
    explicit ScopedLogFolder(const QString& folder) { toolkit::setLogFolderForTesting(folder); }
    ~ScopedLogFolder()
    {
        toolkit::stopLog();
        toolkit::setLogFolderForTesting(QString());
    }
};

} // namespace testsupport
