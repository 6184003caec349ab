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

void ShopLogins::setCheck(const QString& folder, const login::LoginCheck& check)
{
    login::LoginCheck kept = check;
    kept.cookies.clear(); // they live in the jars, not twice
    m_checks.insert(folder, kept);
}

void ShopLogins::checkNow(const QStringList& folders, const std::atomic_bool* cancel)
{
    QList<QList<QNetworkCookie>> jars;
    for (const QString& folder : folders)
        jars.append(cookies(folder));
    const QList<login::LoginCheck> checks = login::checkLogins(jars, cancel);
    for (qsizetype i = 0; i < checks.size(); ++i) {
        if (checks.at(i).state == login::LoginState::Unchecked)
            continue;
        keep(folders.at(i), checks.at(i).cookies);
        // A fresh read of the shop does not know what this program left in its draft.
        login::LoginCheck check = checks.at(i);
        const ShopSession before = m_checks.value(folders.at(i)).session;
        if (check.session.nick == before.nick && check.session.shopId == before.shopId)
            check.session.unpublishedDraft = before.unpublishedDraft;
        setCheck(folders.at(i), check);
    }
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
