/*
 * Takes the backup that guards a decoration run and decides whether the run may go on. takeBackup
 * reads the shop through readShop, stamps the read backup with the template, the reason
 * "decoration" and the ticked parts, and writes it through the store. backUpBeforeDecoration wraps
 * that with progress text and asks a yes/no question when no usable backup exists. It also returns
 * a completion callback that marks the written file unfinished when the run is not carried out.
 */
#include "backup/beforedecoration.h"

#include "backup/reader.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"

using namespace Qt::StringLiterals;

namespace backup {

using namespace site;

TakenBackup takeBackup(const Store& store, const ShopSession& shop, const decoration::RunInputs& inputs,
                       const QString& templateName)
{
    TakenBackup taken;
    ShopRead read = readShop(shop, inputs.cancel);
    taken.readFailure = read.failure;
    // The flag itself is checked as well as the read's failure, so a cancel raised after the read
    // returned still stops before any file is written.
    if (read.failure == site::StepFailure::Cancelled || (inputs.cancel && *inputs.cancel)) {
        taken.cancelled = true;
        return taken;
    }
    // A read that gave no backup leaves the path empty, so usable() is false and the caller asks
    // whether to go on.
    if (!read.backup)
        return taken;
    read.backup->templateId = inputs.templateId;
    read.backup->templateName = templateName;
    read.backup->reason = u"decoration"_s;
    read.backup->appliedParts = part::namesOf(inputs.parts);
    // An empty path means no file was written; withoutLayout then stays false even if the layout
    // was not read.
    taken.path = store.write(*read.backup);
    // Without the layout page the backup holds only what needs no module link.
    taken.withoutLayout = !taken.path.isEmpty() && read.backup->missing.contains(QString(part::kLayout));
    if (taken.withoutLayout)
        taken.missingParts = part::displayNames(read.backup->missing);
    return taken;
}

decoration::BeforeWritesOutcome backUpBeforeDecoration(QWidget* dialogParent, const Store& store,
                                                       const ShopSession& shop,
                                                       const decoration::RunInputs& inputs,
                                                       const QString& templateName,
                                                       const decoration::ProgressFn& progress)
{
    progress(kBackingUpText.toString());
    const TakenBackup taken = takeBackup(store, shop, inputs, templateName);
    if (taken.cancelled)
        return {false, {}, {}};
    const QString written = taken.path;
    // The file is written once, before the run; how the run ended is noted beside it.
    const auto whenDone = [&store, written](bool carriedOut) {
        if (!carriedOut)
            store.markUnfinished(written);
    };
    if (taken.usable())
        return {true, kRestoreNote.toString(), whenDone};

    // A backup without the layout is asked about as when none can be taken, naming what it lacks.
    QString question = kNoBackupQuestion.toString();
    if (taken.withoutLayout)
        question += kNotBackedUpLine.arg(taken.missingParts.join(u"、"_s));
    qCWarning(lcBackup).noquote() << "asked:" << question;
    const auto answer = toolkit::MessageBox::show(
        dialogParent, question, u"提醒"_s, toolkit::MessageBox::Warning, toolkit::MessageBox::YesNoDefaultNo);
    if (answer != toolkit::MessageBox::AnswerYes) {
        progress(u"未装修,店铺没有改动。"_s);
        return {false, {}, {}};
    }
    // Going on without a usable backup gives no restore note. The callback is passed only when a
    // file was written (one without the layout), so an unfinished run is still marked on it.
    return {true, {}, written.isEmpty() ? std::function<void(bool)>() : whenDone};
}

} // namespace backup
