#include "shops/batchrestore.h"

#include "backup/restoreflow.h"
#include "shops/batchrun.h"
#include "site/steps.h"

using namespace Qt::StringLiterals;

namespace shops {

namespace {

using backup::RestoreEnd;

void restoreShop(const Row& runRow, const backup::Store& store, const std::optional<decoration::Parts>& given,
                 ShopTurn& turn)
{
    const auto end = [&turn](Outcome outcome, const QString& step, const QString& why) {
        turn.end(outcome, step, why);
    };
    // A shop the run skipped or never reached was not written to; its backup (one without the
    // layout page, say) is not one to go back to.
    if (runRow.outcome == Outcome::Skipped || runRow.outcome == Outcome::NotStarted)
        return end(Outcome::Skipped, QString(), kNotDecoratedText.toString());
    if (runRow.backupFile.isEmpty())
        return end(Outcome::Skipped, QString(), kNoRunBackupText.toString());
    if (turn.sameShopEarlier)
        return end(Outcome::Skipped, QString(), kSameShopTwiceText.toString());
    QString problem;
    const std::optional<backup::Backup> target = backup::Store::read(runRow.backupFile, &problem);
    if (!target)
        return end(Outcome::Skipped, QString(), kBackupUnreadableText.arg(problem));

    // The parts the run wrote, unless it moved the shop to the new template system, which
    // replaced them all.
    decoration::Parts parts = backup::part::partsOf(target->appliedParts);
    if (target->oldTemplateSystem || !parts.any())
        parts = decoration::Parts();
    if (given)
        parts = *given;
    // Where the one-shop restore asks, the answer that risks nothing: without a backup of the
    // shop as it is now nothing is written; what cannot go back whole is left out.
    const backup::RestoreAnswers safeAnswers{
        [] { return false; },
        [](const QList<backup::Shortfall>&) { return true; },
    };
    turn.show(backup::kRestoringText.toString());
    const backup::RestoreRun run = backup::restoreAnswered(
        store, turn.shop, *target, safeAnswers, [](const QString&) {}, &turn.cancel, parts);
    turn.row.backupFile = run.backupBefore;
    decoration::noteDraftEnd(turn.shop, backup::draftEndOf(run.end));
    const QString failedStep = run.wrote ? site::stepName(run.result.step) : QString();
    switch (run.end) {
    case RestoreEnd::Restored:
        return end(Outcome::Done, QString(), QString());
    case RestoreEnd::PartlyRestored:
        return end(Outcome::Done, QString(), run.text);
    case RestoreEnd::Failed:
        return end(Outcome::Failed, failedStep,
                   run.result.failure == site::StepFailure::LoginExpired ? kNeedsLoginText.toString()
                                                                         : run.text);
    case RestoreEnd::LoginExpired:
        return end(Outcome::Skipped, QString(), kNeedsLoginText.toString());
    case RestoreEnd::Declined: // the only question answered no: no backup of the shop first
        return end(Outcome::Skipped, QString(), kNoBackupText.toString());
    case RestoreEnd::Cancelled:
        return end(Outcome::Failed, run.wrote ? failedStep : site::stepName(site::Step::SwitchCheck),
                   kStoppedText.toString());
    case RestoreEnd::OtherShop:
        return end(Outcome::Skipped, QString(), backup::kOtherShopText.arg(target->nick, turn.shop.nick));
    }
}

} // namespace

BatchRestore::BatchRestore(QList<ShopJob> jobs, QList<Row> runRows, backup::Store store, QObject* parent)
    : ShopsRun(std::move(jobs), Report::Saved, Access::Writes, "restore", parent),
      m_runRows(std::move(runRows)), m_store(std::move(store))
{}

bool BatchRestore::start()
{
    if (m_runRows.size() != jobs().size())
        return false;
    return startWith([this](int index) -> ShopWork {
        return [runRow = m_runRows.at(index), store = m_store, parts = m_parts](ShopTurn& turn) -> AtEnd {
            restoreShop(runRow, store, parts, turn);
            return {};
        };
    });
}

} // namespace shops
