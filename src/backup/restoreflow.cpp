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
    if (!b.shopId.isEmpty() && !id.isEmpty())
        return b.shopId == id;
    return !b.nick.isEmpty() && b.nick == shop.nick;
}

RestoreEnd restoreWithBackupFirst(QWidget* dialogParent, const Store& store, const ShopSession& shop,
                                  const Backup& target, const decoration::ProgressFn& progress,
                                  const std::atomic_bool* cancel, const decoration::Parts& parts)
{
    // A folder of one shop may hold another's file (copied, or named alike on a file system
    // that ignores letter case): writing it would put that shop's decoration here.
    if (!isBackupOf(target, shop)) {
        const QString text = kOtherShopText.arg(target.nick, shop.nick);
        qCWarning(lcBackup).noquote() << "restore refused:" << text;
        MessageBox::show(dialogParent, text, u"提醒"_s, MessageBox::Warning);
        return RestoreEnd::OtherShop;
    }
    progress(kRestoringText.toString());
    // The state being replaced is backed up first, so a restore can itself be undone.
    ShopRead read = readShop(shop, cancel);
    if (read.failure == site::StepFailure::Cancelled || (cancel && *cancel))
        return RestoreEnd::Cancelled;
    if (read.failure == site::StepFailure::LoginExpired) {
        qCWarning(lcBackup).noquote() << "restore refused:" << kRestoreLoginText;
        progress(QString());
        MessageBox::show(dialogParent, kRestoreLoginText.toString(), u"提醒"_s, MessageBox::Warning);
        return RestoreEnd::LoginExpired;
    }
    // The shop's layout as it is now is known from that read: a part of the backup that it
    // has no module for is named before anything is written, and the seller decides.
    if (read.backup && !read.backup->missing.contains(QString(part::kLayout))) {
        if (const QList<Shortfall> shortfalls = shortfallsOf(target, read.backup->layout, parts);
            !shortfalls.isEmpty()) {
            const QString question = kShortfallQuestion.arg(shortfallLines(shortfalls));
            qCWarning(lcBackup).noquote() << "asked:" << question;
            if (MessageBox::show(dialogParent, question, u"提醒"_s, MessageBox::Warning,
                                 MessageBox::YesNoDefaultNo) != MessageBox::AnswerYes) {
                progress(QString());
                return RestoreEnd::Declined;
            }
        }
    }
    QString written;
    if (read.backup) {
        read.backup->reason = u"restore"_s;
        read.backup->appliedParts = part::namesOf(parts);
        read.backup->templateName =
            u"还原 %1 的备份"_s.arg(target.takenAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
        written = store.write(*read.backup);
    }
    if (written.isEmpty() &&
        MessageBox::show(dialogParent, kNoBackupBeforeRestoreQuestion.toString(), u"提醒"_s,
                         MessageBox::Warning, MessageBox::YesNoDefaultNo) != MessageBox::AnswerYes) {
        progress(QString());
        return RestoreEnd::Declined;
    }

    const RestoreResult result = restoreBackup(shop, target, cancel, parts);
    if (!result.published && !written.isEmpty())
        store.markUnfinished(written);
    if (result.failure == site::StepFailure::Cancelled)
        return RestoreEnd::Cancelled;
    if (result.failure == site::StepFailure::LoginExpired) {
        progress(kRestoreFailedText.toString());
        MessageBox::show(dialogParent, kRestoreLoginText.toString(), u"提醒"_s, MessageBox::Warning);
        return RestoreEnd::Failed;
    }
    if (!result.published) {
        QString text = kRestoreFailedText.toString();
        if (result.categoriesWritten)
            text += decoration::kCategoriesLiveNote;
        qCWarning(lcBackup).noquote() << "restore failed:" << text;
        progress(text);
        return RestoreEnd::Failed;
    }
    if (!result.leftOut.isEmpty()) {
        const QString text = kRestoredExceptText.arg(shortfallLines(result.leftOut, u"；"));
        qCWarning(lcBackup).noquote() << "restore published without some parts:" << text;
        progress(text);
        return RestoreEnd::PartlyRestored;
    }
    progress(kRestoredText.toString());
    return RestoreEnd::Restored;
}

} // namespace backup
