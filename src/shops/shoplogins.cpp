#include "shops/shoplogins.h"

#include "login/loginhelper.h"
#include "net/cookiejar.h"
#include "toolkit/log.h"

namespace shops {

namespace {

CookieJar& programJar()
{
    return CookieJar::instance();
}

} // namespace

QList<QNetworkCookie> ShopLogins::cookies(const QString& folder)
{
    if (isCurrent(folder))
        return programJar().everyCookie();
    const auto held = m_held.constFind(folder);
    if (held != m_held.constEnd())
        return *held;
    const shopbook::KnownShop* shop = m_book.find(folder);
    if (!shop)
        return {};
    CookieJar jar;
    takeSavedCookies(m_book.cookieFile(*shop), jar);
    const QList<QNetworkCookie> read = jar.everyCookie();
    m_held.insert(folder, read);
    return read;
}

void ShopLogins::keep(const QString& folder, const QList<QNetworkCookie>& cookies)
{
    const shopbook::KnownShop* shop = m_book.find(folder);
    if (!shop)
        return;
    CookieJar jar;
    for (const QNetworkCookie& cookie : cookies)
        jar.insertCookie(cookie);
    if (!saveLastingCookies(m_book.cookieFile(*shop), jar))
        qCWarning(lcShops) << "a shop's cookies were not saved";
    if (isCurrent(folder)) {
        for (const QNetworkCookie& cookie : cookies)
            programJar().insertCookie(cookie);
        return;
    }
    m_held.insert(folder, cookies);
}

bool ShopLogins::makeCurrent(const QString& folder, QString* error)
{
    if (!m_book.find(folder))
        return false;
    if (isCurrent(folder))
        return true;
    const QString was = m_book.current();
    const QList<QNetworkCookie> next = cookies(folder);
    m_book.setCurrent(folder);
    if (!m_book.save(error)) {
        m_book.setCurrent(was);
        return false;
    }
    if (!was.isEmpty() && m_book.find(was))
        m_held.insert(was, programJar().everyCookie());
    programJar().clear();
    for (const QNetworkCookie& cookie : next)
        programJar().insertCookie(cookie);
    m_held.remove(folder);
    return true;
}

bool ShopLogins::loggedIn(const QString& folder, const ShopSession& session)
{
    bool tookCurrent = false;
    if (const shopbook::KnownShop* twin = m_book.findByNick(session.nick); twin && twin->folder != folder) {
        const bool twinWasCurrent = isCurrent(twin->folder);
        remove(twin->folder);
        tookCurrent = twinWasCurrent && makeCurrent(folder);
    }
    setCheck(folder,
             {session.hasShop() ? login::LoginState::LoggedIn : login::LoginState::NoShop, session, {}});
    m_book.learn(folder, session);
    QString error;
    if (!m_book.save(&error))
        qCWarning(lcShops).noquote() << "shop list not saved:" << error;
    return tookCurrent;
}

void ShopLogins::setCheck(const QString& folder, const login::LoginCheck& check)
{
    login::LoginCheck kept = check;
    kept.cookies.clear(); // they live in the jars, not twice
    m_checks.insert(folder, kept);
}

void ShopLogins::checkNow(const QStringList& folders, const std::atomic_bool* cancel)
{
    QList<login::LoginCheck> known;
    for (const QString& folder : folders)
        known.append({login::LoginState::Unchecked, m_checks.value(folder).session, cookies(folder)});
    const QList<login::LoginCheck> checks = login::checkLogins(known, cancel);
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const login::LoginCheck& check = checks.at(i);
        if (check.state == login::LoginState::Unchecked)
            continue;
        keep(folders.at(i), check.cookies);
        setCheck(folders.at(i), check);
        if (check.state == login::LoginState::LoggedIn)
            m_book.learn(folders.at(i), check.session);
    }
    m_book.save();
}

bool ShopLogins::remove(QString folder, QString* error)
{
    const bool wasCurrent = isCurrent(folder);
    if (!m_book.remove(folder, error))
        return false;
    m_held.remove(folder);
    m_checks.remove(folder);
    // The program's jar held the removed shop's login: it must not stay behind unnamed.
    if (wasCurrent)
        programJar().clear();
    return true;
}

} // namespace shops
