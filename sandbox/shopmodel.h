#pragma once

#include "sandbox/catalogue.h"
#include "sandbox/model.h"
#include "sandbox/pages.h"
#include "sandbox/sandbox.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <array>

// Everything the peers change: accounts, their sessions and shops, the template
// catalogue with its use counts, and the ids handed out next. Plain data; the dispatcher's
// lock (State::mutex) guards it, so nothing here locks.
namespace sandbox {

// Where each peer listens, and the addresses built from that.
struct Addresses
{
    std::array<int, kServiceCount> ports{};
    std::array<QString, kServiceCount> hosts; // loopback addresses, "127.0.0.2"
    QString scheme = QStringLiteral("http");  // "https" with TLS on

    QString hostAndPort(Service s) const;
    QString baseUrl(Service s) const;
    QString shopAddress(int shopId) const;
    QString loginUrl(const QString& redirect) const; // the mini login form, coming back to redirect
    QString pictureUrl(const QString& name) const;
};

struct SessionData
{
    QString login;
    QByteArray token;
};

struct ShopModel
{
    QMap<int, Shop> shops;
    QList<Account> accounts;
    QHash<QByteArray, SessionData> sessions; // by cookie value
    qint64 nextWidgetId = 2000001;
    qint64 nextSid = 38000001;
    qint64 nextCid = 1001;
    int nextShopId = Sandbox::kBasicShopId;
    QList<TemplateSpec> catalogue;
    QHash<int, int> useCounts;
    int recommendCursor = 0;
    Addresses at; // as the last seed() had them, for the pictures of a shop's own decoration

    // Back to the catalogue and, when asked, the default accounts and shops.
    void seed(const Addresses& at, bool defaultAccounts, int manyShops = 0);
    int addShop(const Account& owner, Edition edition, bool offer, const QString& title, int shopId = 0);
    const Account* account(const QString& loginOrNick) const;
    Shop* shopOfNick(const QString& nick);
    void seedDefaultAccounts(const Addresses& at);
    // The shop a request speaks for, by its session cookie, an open-API nick or a front page's
    // address; 0 when it names none.
    int shopOf(const QByteArray& sessionCookie, const QString& nick, const QByteArray& path) const;
    const TemplateSpec* templateById(qint64 id) const;
    // A template's look as a decorated shop would have it; takes fresh widget ids.
    Site templateSite(const TemplateSpec& t, const Addresses& at);
    ShopView viewOf(const Shop& shop) const;
};

} // namespace sandbox
