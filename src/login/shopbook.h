#pragma once

#include "login/edition.h"
#include "login/shopsession.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The shops this program knows, for sellers and agencies with more than one: who each shop is
// and where its login lives. Every shop has a folder of its own under <data>/shops/ holding its
// browser profile and its cookie file, so that a login of one shop never touches another's.
// The book is one JSON file (<data>/shops.json), written whole or not at all, readable by the
// owner only; a file that does not read is kept aside, never written over.
namespace shopbook {

struct KnownShop
{
    // The shop's folder under <data>/shops/: "s" and 8 hex digits, made by the book, never
    // taken from anything a page or a file could choose.
    QString folder;
    QString nick;
    QString shopId;
    QString shopUrl;
    Edition edition = Edition::None;
    // The last decoration this program ran on the shop: when (UTC), which template, and what
    // came of it as the seller read it ("站点发布完成!", a failure text). Empty: none yet.
    QDateTime lastDecorationAt;
    QString lastTemplate;
    QString lastOutcome;
    bool operator==(const KnownShop&) const = default;
};

class ShopBook
{
public:
    static constexpr int kFormatVersion = 1;

    // `dataFolder`: the program's data folder (toolkit::userDataFolder() in the program).
    explicit ShopBook(QString dataFolder);

    enum class LoadEnd
    {
        NoFile, // nothing known yet: an empty book
        Read,
        KeptAside, // the file did not read: moved to keptAsidePath(), the book starts empty
    };
    // Reads the file; `problem` says why a file kept aside did not read.
    LoadEnd load(QString* problem = nullptr);
    // Where the last load() put a file it could not read.
    QString keptAsidePath() const { return m_keptAside; }
    // The whole book, written under a new name and then put in place.
    bool save(QString* error = nullptr) const;

    QString filePath() const;
    const QList<KnownShop>& shops() const { return m_shops; }
    const KnownShop* find(const QString& folder) const;
    const KnownShop* findByNick(const QString& nick) const;
    // The shop the main window works on; empty: none chosen.
    QString current() const { return m_current; }
    void setCurrent(const QString& folder);

    // A new shop with a folder of its own, made on disk (owner-only), for a login to come;
    // nothing when the folder cannot be made.
    std::optional<KnownShop> add();
    // The login of the time before the book (<data>/browser, with its cookie file) becomes a
    // shop of the book, moved into the shop's folder, and the current shop: the seller who
    // logged in before keeps that login. Nothing when there is no such login, or the book
    // already knows shops; the shop's nick stays empty until its next login or check.
    std::optional<KnownShop> adoptSingleLogin();
    // What a login (or a run) learned of a shop already in the book.
    bool update(const KnownShop& shop);
    // Who the shop is, as a login or a check of it read it: nick, shop id, address, edition.
    // False when the book does not hold the shop.
    bool learn(const QString& folder, const ShopSession& session);
    // The last decoration this program ran on the shop.
    bool noteDecoration(const QString& folder, const QDateTime& at, const QString& templateName,
                        const QString& outcome);
    // Takes the shop out of the book and deletes its folder (its login: browser profile and
    // cookies). Its backups, kept elsewhere by nick, stay.
    // By value: a caller may name the folder through the entry it removes.
    bool remove(QString folder, QString* error = nullptr);

    QString shopFolder(const QString& folder) const;
    QString profileFolder(const KnownShop& shop) const; // the login window's browser profile
    QString cookieFile(const KnownShop& shop) const;    // the shop's lasting cookies

    static bool isFolderName(const QString& folder);

private:
    QString m_data;
    QList<KnownShop> m_shops;
    QString m_current;
    QString m_keptAside;
};

} // namespace shopbook
