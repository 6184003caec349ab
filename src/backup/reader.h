#pragma once

#include "backup/backupfile.h"
#include "decoration/steps.h"
#include "login/shopcontext.h"
#include "net/http.h"

#include <QList>
#include <QString>
#include <atomic>
#include <optional>

// Reading what a decoration would overwrite, with read-only requests sent as the logged-in
// seller (docs/backup.md lists them). The layout page goes first; the reads it leads to and
// those that need nothing from it (the style form, the category list) then go out together.
namespace backup {

struct ReadAnswer
{
    QString text;
    HttpOutcome outcome;
};

// GETs sent at the same time, each on a thread of its own with the program's cookies for its
// address; window events keep running while they wait. Answers in the order asked; pages
// are decoded from GBK, the addresses in `utf8` from UTF-8.
QList<ReadAnswer> getTogether(const QStringList& addresses, const QList<bool>& utf8,
                              const std::atomic_bool* cancel = nullptr);

// Who the shop is, from the main window's captions.
struct ShopIdentity
{
    QString nick;    // TbName
    QString shopUrl; // ShopUrl
    Edition edition = Edition::None;
};
// The shop id in a shop address ("…/shop12345.htm", "shop12345.taobao.com"); empty when none.
QString shopIdFrom(const QString& shopUrl);

struct ReadResult
{
    // Nothing when no backup can be taken: the layout page could not be read, or the site
    // sent the login page. Otherwise every part that was read, the rest listed as missing.
    std::optional<Backup> backup;
    decoration::StepFailure failure = decoration::StepFailure::None;
};
ReadResult readShop(const ShopContext& shop, const ShopIdentity& who,
                    const std::atomic_bool* cancel = nullptr);

} // namespace backup
