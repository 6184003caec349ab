#pragma once

#include "login/logincheck.h"
#include "login/shopbook.h"
#include "shops/shopsrun.h"

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <atomic>
#include <optional>

// The logins of the shops the program knows, for this run of the program. The current shop's
// cookies are the program's jar, so that the main window's requests carry them as they always
// have; every other shop's are held here, read from its cookie file at first use and written
// back (the lasting ones) whenever they change. A shop's cookies never reach another's jar.
namespace shops {

inline constexpr auto kUncheckedText = QStringView(u"无法检查登录状态，请稍后再试");

class ShopLogins
{
public:
    explicit ShopLogins(shopbook::ShopBook& book) : m_book(book) {}

    shopbook::ShopBook& book() { return m_book; }
    const shopbook::ShopBook& book() const { return m_book; }

    QList<QNetworkCookie> cookies(const QString& folder);
    // The shop's cookies as a login, a check or a run left them; the lasting ones go to its file.
    void keep(const QString& folder, const QList<QNetworkCookie>& cookies);
    // The program's jar gets the shop's cookies; the shop that was current keeps its own here.
    // The book's current shop changes and the book is saved.
    bool makeCurrent(const QString& folder, QString* error = nullptr);

    // What a login window gave for the shop: the list learns who it is and that its login holds,
    // and is saved. Another entry of the same shop is an older login of it and goes; when that
    // one was current, this one is now (true).
    bool loggedIn(const QString& folder, const ShopSession& session);

    // What the last check (or login) found; Unchecked when there was none this run.
    login::LoginCheck check(const QString& folder) const { return m_checks.value(folder); }
    void setCheck(const QString& folder, const login::LoginCheck& check);
    // One read per shop, at the same time (window events run meanwhile); the cookies the site
    // sent back are kept, the results too, and the list learns who each shop that holds is.
    void checkNow(const QStringList& folders, const std::atomic_bool* cancel = nullptr);

    // A job for each shop, from its last check: a shop whose login did not hold then is skipped
    // with the reason, and goes in under the nick and edition the list knows.
    QList<ShopJob> jobsFor(const QStringList& folders);
    // What a finished run left for each shop that it reached (`folders`: the folder of each of
    // its rows): the cookies, the session (a new sid after a switch, the draft note) and, when
    // it was a decoration with the template `decoratedWith`, the shop's last decoration. The
    // book is saved. The folders whose session changed.
    QStringList keepRunEnds(const QStringList& folders, const ShopsRun& run,
                            const std::optional<QString>& decoratedWith = std::nullopt);

    // The shop's entry and held login go; its folder is deleted by the book.
    bool remove(QString folder, QString* error = nullptr);

private:
    bool isCurrent(const QString& folder) const { return !folder.isEmpty() && folder == m_book.current(); }

    shopbook::ShopBook& m_book;
    QHash<QString, QList<QNetworkCookie>> m_held;
    QHash<QString, login::LoginCheck> m_checks;
};

} // namespace shops
