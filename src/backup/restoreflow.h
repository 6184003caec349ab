#pragma once

#include "backup/reader.h"
#include "backup/restore.h"
#include "backup/store.h"
#include "decoration/sequence.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

// One click on "还原", after the seller has confirmed it: the shop as it is now backed up
// (asking once when that cannot be done), then the chosen backup written and published.
namespace backup {

enum class RestoreEnd
{
    Restored,
    PartlyRestored, // published, with the parts the shop had no module for left out and named
    Failed,         // stopped at a step or not published: "还原失败,请重试!"
    LoginExpired,   // nothing written; the seller is asked to log in again
    // No backup of the current state, or a part that cannot go back whole, and the seller
    // chose not to go on: nothing written.
    Declined,
    Cancelled, // the window is closing
    OtherShop, // the backup is another shop's: nothing read or written
};

inline constexpr auto kRestoringText = QStringView(u"正在还原…");
inline constexpr auto kRestoredText = QStringView(u"还原完成!");
inline constexpr auto kRestoreFailedText = QStringView(u"还原失败,请重试!");
inline constexpr auto kRestoreLoginText = QStringView(u"登录已过期,请重新登录淘宝帐号后再还原!");
inline constexpr auto kNoBackupBeforeRestoreQuestion = QStringView(u"无法备份当前装修，仍要继续还原吗？");
// Asked before anything is written; %1: what cannot go back, a line each.
inline constexpr auto kShortfallQuestion = QStringView(u"以下部分无法完整还原：\n%1\n仍要还原其余部分吗？");
// %1: what was left out, joined by "；".
inline constexpr auto kRestoredExceptText = QStringView(u"还原完成,但有部分未还原：%1。");
// %1: the backup's shop, %2: the shop logged in.
inline constexpr auto kOtherShopText = QStringView(u"此备份属于店铺“%1”，不是现在登录的店铺“%2”，不能还原。");

// Whether the backup was taken of this shop: by the shop id when both know it, else by nick.
bool isBackupOf(const Backup& backup, const ShopSession& shop);

// What a restore that ended so left in the shop's draft. A failed one may have written some
// parts before it stopped.
constexpr decoration::DraftEnd draftEndOf(RestoreEnd end)
{
    switch (end) {
    case RestoreEnd::Restored:
    case RestoreEnd::PartlyRestored:
        return decoration::DraftEnd::Published;
    case RestoreEnd::Failed:
    case RestoreEnd::Cancelled:
        return decoration::DraftEnd::Unpublished;
    case RestoreEnd::LoginExpired:
    case RestoreEnd::Declined:
    case RestoreEnd::OtherShop:
        break;
    }
    return decoration::DraftEnd::Unchanged;
}

// The two questions a restore may have before it writes. The seller answers them in the
// one-shop flow; a run over several shops gives the safe answers itself.
struct RestoreAnswers
{
    // The shop as it is now could not be backed up: restore all the same?
    std::function<bool()> withoutBackup;
    // These parts of the backup cannot go back whole into the shop as it is: restore the rest?
    std::function<bool(const QList<Shortfall>&)> withShortfalls;
};

struct RestoreRun
{
    RestoreEnd end = RestoreEnd::Failed;
    QString backupBefore; // the backup of the state it replaced; empty: none written
    bool wrote = false;   // the restore's requests went out: `result` holds their outcome
    RestoreResult result;
    QString text; // what the seller reads of the end, as the progress last showed it
};

// The restore as "还原" makes it, with no window: the backup checked to be this shop's, the
// shop read and backed up, the questions, then the writes and publication. What the seller is
// told in a message box (another shop's backup, an expired login) is left to the caller.
RestoreRun restoreAnswered(const Store& store, const ShopSession& shop, const Backup& target,
                           const RestoreAnswers& answers, const decoration::ProgressFn& progress,
                           const std::atomic_bool* cancel,
                           const decoration::Parts& parts = decoration::Parts());

RestoreEnd restoreWithBackupFirst(QWidget* dialogParent, const Store& store, const ShopSession& shop,
                                  const Backup& target, const decoration::ProgressFn& progress,
                                  const std::atomic_bool* cancel,
                                  const decoration::Parts& parts = decoration::Parts());

} // namespace backup
