/*
 * ShopBook keeps the seller's known shops in a versioned JSON file under the data folder, each
 * shop under a random folder that holds its browser profile and cookie file. load replaces the
 * in-memory list from the file and moves an unreadable file aside instead of letting the next save
 * overwrite it. add, learn, noteDecoration, update and setCurrent change only memory, so a caller
 * must save afterwards; adoptSingleLogin and remove save by themselves and undo their changes when
 * that fails. The current folder is left either empty or naming a listed shop by load, setCurrent
 * and remove.
 */
#include "login/shopbook.h"

#include "toolkit/log.h"
#include "toolkit/ownerfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace shopbook {

namespace {

// Written into every saved book and checked together with kFormatVersion when the file is read.
constexpr auto kFormatName = "ordalo-shop-book"_L1;
// A book of a few hundred shops is some tens of KiB; a larger file is not ours.
constexpr qint64 kMaxFileBytes = 4LL << 20;
using toolkit::kOwnerFolder;

QJsonObject toJson(const KnownShop& s)
{
    QJsonObject o{{u"folder"_s, s.folder},
                  {u"nick"_s, s.nick},
                  {u"shopId"_s, s.shopId},
                  {u"shopUrl"_s, s.shopUrl},
                  {u"edition"_s, editionName(s.edition)}};
    // The lastDecoration object appears only when a decoration time is set, and the time is
    // written in UTC with milliseconds so that fromJson reads it back with the same format.
    if (s.lastDecorationAt.isValid())
        o.insert(u"lastDecoration"_s,
                 QJsonObject{{u"at"_s, s.lastDecorationAt.toUTC().toString(Qt::ISODateWithMs)},
                             {u"template"_s, s.lastTemplate},
                             {u"outcome"_s, s.lastOutcome}});
    return o;
}

std::optional<KnownShop> fromJson(const QJsonValue& v, QString* problem)
{
    // A value that is no object gives an empty object, hence an empty folder, which the check
    // below refuses.
    const QJsonObject o = v.toObject();
    KnownShop s;
    s.folder = o.value("folder"_L1).toString();
    if (!v.isObject() || !ShopBook::isFolderName(s.folder)) {
        *problem = u"a shop without a folder of its own"_s;
        return std::nullopt;
    }
    // Only the folder is required: a missing field becomes an empty string, and a missing
    // lastDecoration leaves an invalid time.
    s.nick = o.value("nick"_L1).toString();
    s.shopId = o.value("shopId"_L1).toString();
    s.shopUrl = o.value("shopUrl"_L1).toString();
    s.edition = editionFromName(o.value("edition"_L1).toString());
    const QJsonObject last = o.value("lastDecoration"_L1).toObject();
    s.lastDecorationAt = QDateTime::fromString(last.value("at"_L1).toString(), Qt::ISODateWithMs);
    s.lastTemplate = last.value("template"_L1).toString();
    s.lastOutcome = last.value("outcome"_L1).toString();
    return s;
}

} // namespace

ShopBook::ShopBook(QString dataFolder) : m_data(std::move(dataFolder)) {}

QString ShopBook::filePath() const
{
    return m_data + "/shops.json"_L1;
}

bool ShopBook::isFolderName(const QString& folder)
{
    // \A and \z anchor the whole string, so only "s" plus exactly eight lowercase hex digits
    // passes: "s0000003f" does, while "s0000003F" or "s0000003f/.." does not, which keeps every
    // shop path directly under shops/.
    static const QRegularExpression pattern(u"\\As[0-9a-f]{8}\\z"_s);
    return pattern.match(folder).hasMatch();
}

QString ShopBook::shopFolder(const QString& folder) const
{
    return m_data + "/shops/"_L1 + folder;
}

QString ShopBook::profileFolder(const KnownShop& shop) const
{
    return shopFolder(shop.folder) + "/browser"_L1;
}

QString ShopBook::cookieFile(const KnownShop& shop) const
{
    return shopFolder(shop.folder) + "/cookies.txt"_L1;
}

ShopBook::LoadEnd ShopBook::load(QString* problem)
{
    // Cleared first, so a failed read leaves an empty book rather than a stale one.
    m_shops.clear();
    m_current.clear();
    m_keptAside.clear();
    if (!QFile::exists(filePath()))
        return LoadEnd::NoFile;

    QString why;
    QList<KnownShop> shops;
    const QJsonObject root =
        toolkit::readVersionedJson(filePath(), kFormatName, kFormatVersion, kMaxFileBytes, &why);
    // Any problem rejects the whole file: a read error leaves an empty array, and the first bad
    // entry or repeated folder stops the loop.
    for (const QJsonValue& v : root.value("shops"_L1).toArray()) {
        if (!why.isEmpty())
            break;
        const std::optional<KnownShop> s = fromJson(v, &why);
        if (s && std::any_of(shops.cbegin(), shops.cend(),
                             [&s](const KnownShop& k) { return k.folder == s->folder; }))
            why = u"two shops share the folder %1"_s.arg(s->folder);
        else if (s)
            shops << *s;
    }
    // A current folder that names no listed shop is dropped.
    const QString current = root.value("current"_L1).toString();
    if (why.isEmpty()) {
        m_shops = shops;
        m_current = std::any_of(shops.cbegin(), shops.cend(),
                                [&current](const KnownShop& k) { return k.folder == current; })
                        ? current
                        : QString();
        return LoadEnd::Read;
    }

    // Kept for the seller (or whoever helps): the next save must not put an empty book in
    // its place.
    m_keptAside = toolkit::keepAside(filePath());
    if (m_keptAside.isEmpty())
        qCWarning(lcLogin).noquote() << "shop book unreadable and not moved aside";
    qCWarning(lcLogin).noquote() << "shop book unreadable:" << why << "- kept as" << m_keptAside;
    if (problem)
        *problem = why;
    return LoadEnd::KeptAside;
}

bool ShopBook::save(QString* error) const
{
    QJsonArray shops;
    for (const KnownShop& s : m_shops)
        shops.append(toJson(s));
    const QJsonObject root{{u"format"_s, kFormatName},
                           {u"version"_s, kFormatVersion},
                           {u"current"_s, m_current},
                           {u"shops"_s, shops}};
    // Creates the data folder on the first save, since writeOwnerFile is given only the file path.
    QDir().mkpath(m_data);
    QString why;
    if (!toolkit::writeOwnerFile(filePath(), QJsonDocument(root).toJson(), &why)) {
        qCWarning(lcLogin).noquote() << "shop book not saved:" << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

const KnownShop* ShopBook::find(const QString& folder) const
{
    for (const KnownShop& s : m_shops)
        if (s.folder == folder)
            return &s;
    return nullptr;
}

const KnownShop* ShopBook::findByNick(const QString& nick) const
{
    // An empty nick never matches, not even a shop whose nick was never learned.
    for (const KnownShop& s : m_shops)
        if (!nick.isEmpty() && s.nick == nick)
            return &s;
    return nullptr;
}

void ShopBook::setCurrent(const QString& folder)
{
    // An unknown folder is ignored; an empty one clears the choice.
    if (folder.isEmpty() || find(folder))
        m_current = folder;
}

std::optional<KnownShop> ShopBook::add()
{
    KnownShop shop;
    // Random, so that a folder left by a shop removed long ago is never taken for a new one.
    for (int tries = 0; tries < 16 && shop.folder.isEmpty(); ++tries) {
        // The value is padded to eight hex digits, so 0x3f gives "s0000003f", a name that
        // isFolderName accepts.
        const QString name = u"s%1"_s.arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
        // A name is taken only if neither the book nor the disk already has it.
        if (!find(name) && !QFileInfo::exists(shopFolder(name)))
            shop.folder = name;
    }
    const QString profile = shopFolder(shop.folder) + "/browser"_L1;
    // Sixteen failed tries leave the folder empty, and no shop is added.
    if (shop.folder.isEmpty() || !QDir().mkpath(profile)) {
        qCWarning(lcLogin) << "no folder for a new shop";
        return std::nullopt;
    }
    // The folders hold the seller's login: no one else on the machine may read them.
    QFile::setPermissions(m_data + "/shops"_L1, kOwnerFolder);
    QFile::setPermissions(shopFolder(shop.folder), kOwnerFolder);
    QFile::setPermissions(profile, kOwnerFolder);
    // In memory only: the caller saves the book.
    m_shops << shop;
    return shop;
}

// Turns the single profile kept at data/browser, from before there was a list, into the first
// shop; it runs only while the book is empty.
std::optional<KnownShop> ShopBook::adoptSingleLogin()
{
    const QString oldProfile = m_data + "/browser"_L1;
    if (!m_shops.isEmpty() || !QFileInfo(oldProfile).isDir())
        return std::nullopt;
    std::optional<KnownShop> shop = add();
    if (!shop)
        return std::nullopt;
    const QString profile = profileFolder(*shop);
    // add() made an empty profile folder; the old one takes its place whole.
    QDir(profile).removeRecursively();
    if (!QDir().rename(oldProfile, profile)) {
        qCWarning(lcLogin) << "the earlier login could not be moved into the shop list";
        m_shops.removeLast();
        QDir(shopFolder(shop->folder)).removeRecursively();
        return std::nullopt;
    }
    // The saved cookies move from the name the login module writes inside the profile to the
    // book's cookie file.
    QFile::rename(profile + "/ordalo-cookies.txt"_L1, cookieFile(*shop));
    m_current = shop->folder;
    if (!save()) {
        // Back as it was, so that the next start tries again.
        QFile::rename(cookieFile(*shop), profile + "/ordalo-cookies.txt"_L1);
        QDir().rename(profile, oldProfile);
        m_shops.removeLast();
        m_current.clear();
        QDir(shopFolder(shop->folder)).removeRecursively();
        return std::nullopt;
    }
    qCInfo(lcLogin) << "the earlier login is now a shop of the list";
    return shop;
}

bool ShopBook::update(const KnownShop& shop)
{
    for (KnownShop& s : m_shops)
        if (s.folder == shop.folder) {
            s = shop;
            return true;
        }
    return false;
}

bool ShopBook::learn(const QString& folder, const ShopSession& session)
{
    const KnownShop* known = find(folder);
    if (!known)
        return false;
    // Copies the session's identity fields into the shop while keeping its folder and last
    // decoration; nothing is saved here.
    KnownShop shop = *known;
    shop.nick = session.nick;
    shop.shopId = session.shopId;
    shop.shopUrl = session.shopUrl;
    shop.edition = session.edition;
    return update(shop);
}

bool ShopBook::noteDecoration(const QString& folder, const QDateTime& at, const QString& templateName,
                              const QString& outcome)
{
    const KnownShop* known = find(folder);
    if (!known)
        return false;
    KnownShop shop = *known;
    // Stored in UTC, matching what toJson writes.
    shop.lastDecorationAt = at.toUTC();
    shop.lastTemplate = templateName;
    shop.lastOutcome = outcome;
    return update(shop);
}

bool ShopBook::remove(QString folder, QString* error)
{
    const qsizetype at = [&] {
        for (qsizetype i = 0; i < m_shops.size(); ++i)
            if (m_shops[i].folder == folder)
                return i;
        return qsizetype(-1);
    }();
    // The name check also guards the recursive delete below against a folder that could reach
    // outside shops/.
    if (at < 0 || !isFolderName(folder)) {
        if (error)
            *error = u"no such shop"_s;
        return false;
    }
    const KnownShop removed = m_shops.takeAt(at);
    const QString wasCurrent = m_current;
    if (m_current == folder)
        m_current.clear();
    // Out of the book first: a folder deleted while the book still named it would leave a shop
    // that cannot log in.
    if (!save(error)) {
        // Put back at its old index, so a failed remove leaves the list order unchanged.
        m_shops.insert(at, removed);
        m_current = wasCurrent;
        return false;
    }
    // By now the book no longer names the folder, so leftover files only cost space.
    if (!QDir(shopFolder(folder)).removeRecursively())
        qCWarning(lcLogin).noquote() << "the login data of a removed shop was not all deleted:" << folder;
    return true;
}

} // namespace shopbook
