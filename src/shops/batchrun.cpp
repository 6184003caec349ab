#include "shops/batchrun.h"

#include "backup/beforedecoration.h"
#include "decoration/checks.h"
#include "site/steps.h"

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace shops {

namespace {

using site::Step;
using site::StepFailure;

// What one worker takes: copies, so that it shares nothing with the UI thread but the cancel
// flag (and the backups folder, where each shop writes only its own folder).
struct Work
{
    BatchTemplate chosen;
    decoration::Parts parts;
    backup::Store store;
};

// One shop's run from its checks to its use report, on the worker's thread; the row says how
// far it got. As the main window's run with the template switch followed by the decoration,
// except that nothing is asked: where the window would ask, the shop is skipped.
class ShopRun
{
public:
    ShopRun(const Work& work, ShopTurn& turn) : m_work(work), m_turn(turn), m_shop(turn.shop), m_row(turn.row)
    {
        m_inputs.edition = m_shop.edition;
        m_inputs.detail = work.chosen.detail;
        m_inputs.templateId = work.chosen.id;
        m_inputs.parts = work.parts;
        m_inputs.cancel = &turn.cancel;
    }

    // Whether the template service heard of the shop's published decoration.
    bool run()
    {
        if (m_turn.sameShopEarlier)
            return skip(kSameShopTwiceText.toString());
        if (const std::optional<QString> refusal = refusalFor(m_shop, m_work.chosen))
            return skip(*refusal);

        if (m_shop.edition == Edition::Professional && !switchIfOffered())
            return false;
        if (m_backup.path.isEmpty() && !backUp())
            return false;
        if (cancelled())
            return stopped(QString());

        decoration::StepResult failed;
        bool useReported = false;
        QString lastText;
        const bool published = decoration::runDecorationSequence(
            m_shop, m_inputs,
            [this, &lastText](const QString& text) {
                lastText = text;
                show(text);
            },
            &failed, &useReported);
        decoration::noteDraftEnd(m_shop, published ? decoration::DraftEnd::Published
                                                   : decoration::draftEndOfStop(m_inputs.parts, failed));
        if (published) {
            m_turn.end(Outcome::Done, QString(), m_row.reason);
            return useReported;
        }
        m_work.store.markUnfinished(m_backup.path);
        if (failed.failure == StepFailure::Cancelled)
            return stopped(site::stepName(failed.step));
        // The sequence's last text is its failure text, with the note on categories already live.
        return fail(site::stepName(failed.failed() ? failed.step : Step::Publication), lastText);
    }

private:
    bool cancelled() const { return m_turn.cancelled(); }
    void show(const QString& stepText) { m_turn.show(stepText); }

    bool skip(const QString& why)
    {
        m_turn.end(Outcome::Skipped, QString(), why);
        return false;
    }

    bool fail(const QString& step, const QString& why)
    {
        m_turn.end(Outcome::Failed, step, why);
        return false;
    }

    bool stopped(const QString& step)
    {
        return fail(step.isEmpty() ? m_row.step : step, kStoppedText.toString());
    }

    // The backup before the first write. False when nothing may be written; the row says why.
    bool backUp()
    {
        show(backup::kBackingUpText.toString());
        m_backup = backup::takeBackup(m_work.store, m_shop, m_inputs, m_work.chosen.name);
        m_row.backupFile = m_backup.path;
        if (m_backup.cancelled || cancelled())
            return stopped(QString());
        if (m_backup.usable())
            return true;
        if (m_backup.readFailure == StepFailure::LoginExpired)
            return skip(kNeedsLoginText.toString());
        if (m_backup.withoutLayout)
            return skip(kPartialBackupText.arg(m_backup.missingParts.join(u"、"_s)));
        return skip(kNoBackupText.toString());
    }

    // A professional shop still on the old template system moves to the new one, backed up
    // first; the decoration then goes on in the same run. False when the shop goes no further.
    bool switchIfOffered()
    {
        show(site::progressText(Step::SwitchCheck));
        bool backupTried = false;
        decoration::StepResult step;
        const decoration::SwitchOutcome outcome =
            decoration::switchTemplateIfOffered(m_shop, &step, &m_turn.cancel, [this, &backupTried] {
                backupTried = true;
                if (!backUp())
                    return false;
                show(site::progressText(Step::Switch));
                return !cancelled();
            });
        const bool backedUp = backupTried && m_backup.usable();
        switch (outcome) {
        case decoration::SwitchOutcome::NotDue:
        case decoration::SwitchOutcome::Switched:
            return true;
        case decoration::SwitchOutcome::Declined:
            // backUp() has said why, unless the stop came right after it.
            return cancelled() && m_row.outcome == Outcome::Running ? stopped(QString()) : false;
        case decoration::SwitchOutcome::Failed:
            m_work.store.markUnfinished(m_backup.path);
            return fail(site::stepName(Step::Switch), kSwitchFailedText.toString());
        case decoration::SwitchOutcome::StepFailed:
            break;
        }
        if (backedUp)
            m_work.store.markUnfinished(m_backup.path);
        if (step.failure == StepFailure::Cancelled)
            return stopped(site::stepName(step.step));
        // The first read of the shop: an expired login is known before anything is written.
        if (step.step == Step::SwitchCheck && step.failure == StepFailure::LoginExpired)
            return skip(kNeedsLoginText.toString());
        return fail(site::stepName(step.step), site::failureText(step.step, step.failure));
    }

    const Work& m_work;
    ShopTurn& m_turn;
    ShopSession& m_shop;
    Row& m_row;
    decoration::RunInputs m_inputs;
    backup::TakenBackup m_backup;
};

} // namespace

BatchTemplate templateFor(const QList<BatchTemplate>& templates, Edition edition)
{
    for (const BatchTemplate& t : templates)
        if (t.detail.shopversion == editionCaption(edition))
            return t;
    return templates.value(0);
}

std::optional<QString> refusalFor(const ShopSession& shop, const BatchTemplate& chosen)
{
    const decoration::CheckInputs check{
        shop.nick, shop.shopUrl, shop.edition, true, chosen.detail.shopversion, false};
    if (const std::optional<decoration::Refusal> refusal = decoration::refusalFor(check))
        return refusal->message;
    return std::nullopt;
}

BatchRun::BatchRun(QList<ShopJob> jobs, QList<BatchTemplate> templates, backup::Store store, QObject* parent)
    : ShopsRun(std::move(jobs), Report::Saved, Access::Writes, "decoration", parent),
      m_templates(std::move(templates)), m_store(std::move(store))
{}

bool BatchRun::start()
{
    if (!m_parts.any() || m_templates.isEmpty())
        return false;
    return startWith([this](int index) -> ShopWork {
        const Work work{templateFor(m_templates, jobs().at(index).session.edition), m_parts, m_store};
        return [this, work](ShopTurn& turn) -> AtEnd {
            if (!ShopRun(work, turn).run())
                return {};
            return [this, id = work.chosen.id] { emit templateUseReported(id); };
        };
    });
}

} // namespace shops
