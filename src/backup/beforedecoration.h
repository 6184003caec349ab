#pragma once

#include "backup/store.h"
#include "decoration/sequence.h"

#include <QStringList>

class QWidget;

// The backup that "开始装修" takes right before its first write.
namespace backup {

// A backup taken before a run's first write, without asking anything.
struct TakenBackup
{
    QString path;                                            // empty: no file written
    site::StepFailure readFailure = site::StepFailure::None; // of the layout page's read
    bool cancelled = false;
    // The display names of the parts the file lacks, once without its layout page.
    QStringList missingParts;
    bool withoutLayout = false;
    // A file that holds the layout: the run may write.
    bool usable() const { return !path.isEmpty() && !withoutLayout; }
};
// Reads the shop and writes its backup, with the reason "decoration", for a run that writes
// these parts of this template.
TakenBackup takeBackup(const Store& store, const ShopSession& shop, const decoration::RunInputs& inputs,
                       const QString& templateName);

// Reads the shop and writes the backup file, showing "正在备份当前装修". When no backup can be
// taken it asks once whether to decorate all the same (default no); on no, nothing is written.
decoration::BeforeWritesOutcome backUpBeforeDecoration(QWidget* dialogParent, const Store& store,
                                                       const ShopSession& shop,
                                                       const decoration::RunInputs& inputs,
                                                       const QString& templateName,
                                                       const decoration::ProgressFn& progress);

inline constexpr auto kBackingUpText = QStringView(u"正在备份当前装修");
inline constexpr auto kNoBackupQuestion = QStringView(u"无法备份当前装修，仍要继续装修吗？");
// After the question when only some parts could be backed up; %1: the parts missing.
inline constexpr auto kNotBackedUpLine = QStringView(u"\n未能备份：%1。");
inline constexpr auto kRestoreNote = QStringView(u" 装修前的店铺已备份,可在“装修备份”中还原。");

} // namespace backup
