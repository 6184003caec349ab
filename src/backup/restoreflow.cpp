/*
 * Restores a backup into the logged-in shop in a fixed order. First it checks that the backup
 * belongs to this shop. Then it reads and stores the current decoration, asks the seller about
 * gaps or a missing backup, writes and publishes, and maps the outcome to a RestoreEnd.
 * `restoreAnswered` carries no UI: its two questions come in as callbacks.
 * `restoreWithBackupFirst` wraps it, turning the questions into message boxes and showing warnings
 * for another shop's backup and for an expired login.
 */
#include "backup/restoreflow.h"

#include "backup/restore.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

namespace backup {

using namespace site;

bool isBackupOf(const Backup& b, const ShopSession& shop)
{
    const QString id = shopIdOf(shop);
    // When both sides know an id, only the id decides: backup "12345" against shop "678" is
    // refused even if the nicks match. Two empty nicks never match.
    if (!b.shopId.isEmpty() && !id.isEmpty())
        return b.shopId == id;
    return !b.nick.isEmpty() && b.nick == shop.nick;
}

RestoreRun restoreAnswered(const Store& store, const ShopSession& shop, const Backup& target,
                           const RestoreAnswers& answers, const decoration::ProgressFn& progress,
                           const std::atomic_bool* cancel, const decoration::Parts& parts)
{
    RestoreRun run;
    // Records the end and its text, shows the text through `progress`, and returns a copy of the
    // run.
    const auto ended = [&run, &progress](RestoreEnd end, const QString& text) {
        run.end = end;
        run.text = text;
        progress(text);
        return run;
    };
    // A folder of one shop may hold another's file (copied, or named alike on a file system
    // that ignores letter case): writing it would put that shop's decoration here.
    if (!isBackupOf(target, shop)) {
        // Refused before any progress text or request: nothing is read or written.
        qCWarning(lcBackup).noquote() << "restore refused:" << kOtherShopText.arg(target.nick, shop.nick);
        run.end = RestoreEnd::OtherShop;
        return run;
    }
    progress(kRestoringText.toString());
    // The state being replaced is backed up first, so a restore can itself be undone.
    ShopRead read = readShop(shop, cancel);
    // Checking the flag as well catches a cancel that arrives after the read finished without
    // reporting it.
    if (read.failure == site::StepFailure::Cancelled || (cancel && *cancel)) {
        run.end = RestoreEnd::Cancelled;
        return run;
    }
    if (read.failure == site::StepFailure::LoginExpired) {
        qCWarning(lcBackup).noquote() << "restore refused:" << kRestoreLoginText;
        return ended(RestoreEnd::LoginExpired, QString());
    }
    // The shop's layout as it is now is known from that read: a part of the backup that it
    // has no module for is named before anything is written.
    if (read.backup && !read.backup->missing.contains(QString(part::kLayout))) {
        // Gaps are checked only when the current layout was read. If the seller declines, nothing
        // has been written yet.
        if (const QList<Shortfall> shortfalls = shortfallsOf(target, read.backup->layout, parts);
            !shortfalls.isEmpty() && !answers.withShortfalls(shortfalls))
            return ended(RestoreEnd::Declined, QString());
    }
    if (read.backup) {
        read.backup->reason = u"restore"_s;
        read.backup->appliedParts = part::namesOf(parts);
        read.backup->templateName =
            u"还原 %1 的备份"_s.arg(target.takenAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
        // The backup of the current state is labelled as coming from a restore. `backupBefore`
        // stays empty when there was nothing to store or the store gave back no name.
        run.backupBefore = store.write(*read.backup);
    }
    // The seller is asked only when no backup of the current state exists.
    if (run.backupBefore.isEmpty() && !answers.withoutBackup())
        return ended(RestoreEnd::Declined, QString());

    run.result = restoreBackup(shop, target, cancel, parts);
    run.wrote = true;
    const RestoreResult& result = run.result;
    // An unpublished restore may still have written parts, so its backup-before is flagged
    // unfinished.
    if (!result.published && !run.backupBefore.isEmpty())
        store.markUnfinished(run.backupBefore);
    if (result.failure == site::StepFailure::Cancelled) {
        run.end = RestoreEnd::Cancelled;
        return run;
    }
    // Reported as Failed; the caller recognises the expired login from `wrote` and
    // `result.failure`.
    if (result.failure == site::StepFailure::LoginExpired)
        return ended(RestoreEnd::Failed, kRestoreFailedText.toString());
    if (!result.published) {
        QString text = kRestoreFailedText.toString();
        // Saved categories are live even though publication failed, so the seller is told.
        if (result.categoriesWritten)
            text += decoration::kCategoriesLiveNote;
        qCWarning(lcBackup).noquote() << "restore failed:" << text;
        return ended(RestoreEnd::Failed, text);
    }
    if (!result.leftOut.isEmpty()) {
        const QString text = kRestoredExceptText.arg(shortfallLines(result.leftOut, u"；"));
        qCWarning(lcBackup).noquote() << "restore published without some parts:" << text;
        return ended(RestoreEnd::PartlyRestored, text);
    }
    return ended(RestoreEnd::Restored, kRestoredText.toString());
}

RestoreEnd restoreWithBackupFirst(QWidget* dialogParent, const Store& store, const ShopSession& shop,
                                  const Backup& target, const decoration::ProgressFn& progress,
                                  const std::atomic_bool* cancel, const decoration::Parts& parts)
{
    const auto ask = [dialogParent](const QString& question) {
        qCWarning(lcBackup).noquote() << "asked:" << question;
        // The default button is No, so only an explicit Yes lets the restore go on.
        return MessageBox::show(dialogParent, question, u"提醒"_s, MessageBox::Warning,
                                MessageBox::YesNoDefaultNo) == MessageBox::AnswerYes;
    };
    const RestoreAnswers answers{
        [&ask] { return ask(kNoBackupBeforeRestoreQuestion.toString()); },
        [&ask](const QList<Shortfall>& shortfalls) {
            return ask(kShortfallQuestion.arg(shortfallLines(shortfalls)));
        },
    };
    const RestoreRun run = restoreAnswered(store, shop, target, answers, progress, cancel, parts);
    const auto warn = [dialogParent](const QString& text) {
        MessageBox::show(dialogParent, text, u"提醒"_s, MessageBox::Warning);
    };
    if (run.end == RestoreEnd::OtherShop)
        warn(kOtherShopText.arg(target.nick, shop.nick));
    // Covers an expired login both before any write (LoginExpired) and during the writes (Failed
    // with a login failure).
    const bool loginExpired = run.end == RestoreEnd::LoginExpired ||
                              (run.wrote && run.result.failure == site::StepFailure::LoginExpired);
    if (loginExpired)
        warn(kRestoreLoginText.toString());
    return run.end;
}

} // namespace backup
