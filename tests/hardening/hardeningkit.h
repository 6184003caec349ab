#pragma once

// What the hardening tests share: the sandbox with the session of a basic shop, a main window
// that has logged in and chosen a template, a heartbeat that proves the window kept handling
// events during a request, and a look at the program folder.
#include "catalogue/cataloguepanel.h"
#include "net/cookiejar.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "support/controls.h"
#include "support/mainwindow.h"
#include "support/overrides.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace hardening {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The window's load, with its start-up reads (which run in the background) ended: the
// request log a test counts afterwards then holds only what the test itself did.
inline bool loadSettled(FormMain& form)
{
    form.Load();
    return QTest::qWaitFor([&form] { return !form.catalogue().reading(); }, 60000);
}

// Short time-outs keep the faults that never answer quick; the product's are 10 s to connect
// and 30 s without progress. The latency faults (support/sandboxfaults.h) stay below the idle
// time-out, so their answers arrive, late.
inline net::Limits testLimits()
{
    net::Limits l;
    l.connectTimeout = 2000ms;
    l.idleTimeout = 1500ms;
    return l;
}

// Counts timer ticks while a piece of work runs: ticks during a blocking request prove that
// the window kept handling its events (repaints, clicks) meanwhile.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_counting)
                ++m_ticks;
        });
        m_timer.start();
    }
    int during(const std::function<void()>& work)
    {
        m_ticks = 0;
        m_counting = true;
        work();
        m_counting = false;
        return m_ticks;
    }

private:
    QTimer m_timer;
    bool m_counting = false;
    int m_ticks = 0;
};

using testsupport::control;

// Files in the program folder that a write cut short would leave: the update's new file and
// anything temporary.
inline QStringList leftovers(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.endsWith(".new"_L1) || name.contains(".new."_L1) || name.endsWith(".tmp"_L1) ||
            name.endsWith(".part"_L1) || name.startsWith(u'.'))
            found.append(name);
    }
    return found;
}

// The sandbox in-process on free ports, its settings in force, and the login of the basic
// shop as the login window leaves it: the session cookie in the shared jar.
class BasicShopRun : public testsupport::SandboxRun
{
public:
    sandbox::Session session;

    bool start()
    {
        if (!SandboxRun::start())
            return false;
        logInAs(u"basic"_s, u"basic123"_s);
        return true;
    }
    void reset()
    {
        SandboxRun::reset();
        logInAs(u"basic"_s, u"basic123"_s);
    }
    // The session cookie that the login form leaves in the shared jar; false for a wrong password.
    bool logInAs(const QString& login, const QString& password)
    {
        const std::optional<sandbox::Session> s = logInSession(login, password);
        if (!s)
            return false;
        session = *s;
        return true;
    }

    // The main window after the login capture of the basic shop.
    void logIn(FormMain& form)
    {
        testsupport::showLogin(form, testsupport::shopLogin(sb, session, sandbox::Sandbox::kBasicShopId));
    }

    // The first basic-edition template, chosen in the catalogue panel as a user would.
    sandbox::TemplateSpec choose(FormMain& form)
    {
        return testsupport::chooseTemplate(form, testsupport::firstTemplate(sb, sandbox::Edition::Basic));
    }
};

} // namespace hardening
