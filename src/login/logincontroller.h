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

    // Where the browser keeps its cookies and storage between runs, for one shop.
    static QString browserProfileFolder();

    // Where the login of the shop the window works on lives: its browser profile and the file
    // of its lasting cookies. Unset: browserProfileFolder() and a file in it.
    struct Place
    {
        QString profileFolder;
        QString cookieFile;
    };
    void setPlace(const Place& place) { m_place = place; }
    Place place() const;
    // Tests keep the browser's data in a temporary folder; empty: back to the user's.
    static void setBrowserProfileFolderForTesting(const QString& folder);
    // The helper's file name without the platform's suffix.
    static QString loginHelperName();

    // The login window for a shop the main window does not show (the shop list's "添加店铺" and
    // "重新登录"): its own browser profile and cookie file, its own jar. `shop` gets what the
    // page gave; true when the login counted (the shop page, or the no-shop page). A window
    // that did not come to its end is told to the seller here.
    static bool logInShop(const Place& place, CookieJar& jar, ShopSession& shop, QWidget* window);

public slots:
    void Command1Click();
    void ShopTypeClick();

signals:
    // A login window ended with the shop's page read (or the no-shop page): the session holds
    // what it captured.
    void loggedIn();

private:
    LoginControls m_controls;
    ShopSession& m_context;
    QPointer<QWidget> m_window;
    Place m_place;
    // The login window and the probe's request keep window events running; a click that
    // comes in meanwhile starts no second one.
    toolkit::Reentry m_logins;
    toolkit::Reentry m_probes;
};
