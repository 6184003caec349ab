#pragma once

#include "login/logincapture.h"
#include "login/shopsession.h"
#include "toolkit/reentry.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// What the main window's login controls do: "登录淘宝" opens the login window, which runs in a
// helper program of its own (so that the program never loads a browser engine), and a click on
// the edition label probes the edition.
class LoginController : public QObject
{
    Q_OBJECT
public:
    LoginController(const LoginControls& controls, ShopSession& session, QWidget* window,
                    QObject* parent = nullptr);
    ~LoginController() override;

    // Where the browser keeps its cookies and storage between runs.
    static QString browserProfileFolder();
    // Tests keep the browser's data in a temporary folder; empty: back to the user's.
    static void setBrowserProfileFolderForTesting(const QString& folder);
    // The helper's file name without the platform's suffix.
    static QString loginHelperName();

public slots:
    void Command1Click();
    void ShopTypeClick();

private:
    LoginControls m_controls;
    ShopSession& m_context;
    QPointer<QWidget> m_window;
    // The login window and the probe's request keep window events running; a click that
    // comes in meanwhile starts no second one.
    toolkit::Reentry m_logins;
    toolkit::Reentry m_probes;
};
