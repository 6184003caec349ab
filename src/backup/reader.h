#pragma once

#include "backup/backupfile.h"
#include "login/shopsession.h"
#include "site/steps.h"

#include <QString>
#include <atomic>
#include <optional>

// Reading what a decoration would overwrite, with read-only requests sent as the logged-in
// seller (docs/backup.md lists them). The layout page goes first; the reads it leads to and
// those that need nothing from it (the style form, the category list) then go out together.
namespace backup {

// The shop id in a shop address ("…/shop12345.htm", "shop12345.taobao.com"); empty when none.
QString shopIdFrom(const QString& shopUrl);
// The session's shop id: as its page gave it, else from its address.
QString shopIdOf(const ShopSession& shop);

struct ShopRead
{
    // Nothing when no backup can be taken: the layout page could not be read, or the site
    // sent the login page. Otherwise every part that was read, the rest listed as missing.
    std::optional<Backup> backup;
    site::StepFailure failure = site::StepFailure::None;
};
ShopRead readShop(const ShopSession& shop, const std::atomic_bool* cancel = nullptr);

// What a preview says while it reads the shop, and when it could not.
inline constexpr auto kReadingShopText = QStringView(u"正在读取店铺现在的装修…");
inline constexpr auto kShopUnreadText = QStringView(u"无法读取店铺现在的装修，请稍后再试。");

} // namespace backup
