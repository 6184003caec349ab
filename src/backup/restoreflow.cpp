#include "backup/restoreflow.h"

#include "backup/restore.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

namespace backup {

using namespace site;

RestoreEnd restoreWithBackupFirst(QWidget* dialogParent, const Store& store, const ShopSession& shop,
                                  const Backup& target, const decoration::ProgressFn& progress,
                                  const std::atomic_bool* cancel, const decoration::Parts& parts)
{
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
    QString written;
    if (read.backup) {
        read.backup->reason = u"restore"_s;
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
    progress(kRestoredText.toString());
    return RestoreEnd::Restored;
}

} // namespace backup
