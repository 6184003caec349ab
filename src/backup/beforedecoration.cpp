#include "backup/beforedecoration.h"

#include "backup/reader.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"

using namespace Qt::StringLiterals;

namespace backup {

using namespace site;

decoration::BeforeWritesOutcome backUpBeforeDecoration(QWidget* dialogParent, const Store& store,
                                                       const ShopSession& shop,
                                                       const decoration::RunInputs& inputs,
                                                       const QString& templateName,
                                                       const decoration::ProgressFn& progress)
{
    progress(kBackingUpText.toString());
    ShopRead read = readShop(shop, inputs.cancel);
    if (read.failure == site::StepFailure::Cancelled || (inputs.cancel && *inputs.cancel))
        return {false, {}, {}};
    QString written;
    if (read.backup) {
        read.backup->templateId = inputs.templateId;
        read.backup->templateName = templateName;
        read.backup->reason = u"decoration"_s;
        read.backup->appliedParts = part::namesOf(inputs.parts);
        written = store.write(*read.backup);
    }
    // The file is written once, before the run; how the run ended is noted beside it.
    const auto whenDone = [&store, written](bool carriedOut) {
        if (!carriedOut)
            store.markUnfinished(written);
    };
    // Without the layout page the backup holds only what needs no module link: the seller is
    // asked as when none can be taken, and told which parts it lacks.
    const bool withoutLayout = !written.isEmpty() && read.backup->missing.contains(QString(part::kLayout));
    if (!written.isEmpty() && !withoutLayout)
        return {true, kRestoreNote.toString(), whenDone};

    QString question = kNoBackupQuestion.toString();
    if (withoutLayout) {
        QStringList names;
        for (const QString& missing : std::as_const(read.backup->missing))
            if (const QString name = part::displayName(missing); !names.contains(name))
                names << name;
        question += kNotBackedUpLine.arg(names.join(u"、"_s));
    }
    qCWarning(lcBackup).noquote() << "asked:" << question;
    const auto answer = toolkit::MessageBox::show(
        dialogParent, question, u"提醒"_s, toolkit::MessageBox::Warning, toolkit::MessageBox::YesNoDefaultNo);
    if (answer != toolkit::MessageBox::AnswerYes) {
        progress(u"未装修,店铺没有改动。"_s);
        return {false, {}, {}};
    }
    return {true, {}, written.isEmpty() ? std::function<void(bool)>() : whenDone};
}

} // namespace backup
