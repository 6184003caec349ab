/*
 * Previews a template across shops without writing to any of them. start hands ShopsRun a factory
 * that, for each shop index, copies the edition's template, the parts and the demo shop address
 * into a Work. previewShop runs on the worker: it checks for a refusal, reads the shop, plans the
 * changes and ends the row. A successful read returns a callback that stores the preview at its
 * index in m_previews, which is sized to the shop count at construction.
 */
#include "shops/batchpreview.h"

#include "backup/reader.h"
#include "site/steps.h"
#include "toolkit/settings.h"

using namespace Qt::StringLiterals;

namespace shops {

namespace {

// What one worker takes: copies only.
struct Work
{
    BatchTemplate chosen;
    decoration::Parts parts;
    QString demoShopAddress;
};

// One shop's preview, on its worker: the row says what it would change; the read and its plan
// when there is one.
std::optional<ShopPreview> previewShop(const Work& work, ShopTurn& turn)
{
    // This ends the row and yields nullopt, so each early exit takes one return.
    const auto end = [&turn](Outcome outcome, const QString& step, const QString& why) {
        turn.end(outcome, step, why);
        return std::nullopt;
    };
    if (const std::optional<QString> refusal = refusalFor(turn.shop, work.chosen))
        return end(Outcome::Skipped, QString(), *refusal);

    turn.show(backup::kReadingShopText.toString());
    const backup::ShopRead read = backup::readShop(turn.shop, &turn.cancel);
    // The layout page is read first; what follows it is read together.
    const QString readStep = site::stepName(site::Step::SwitchCheck);
    // A stop during the read or just after it counts as failed at the read step, not as skipped.
    if (read.failure == site::StepFailure::Cancelled || turn.cancelled())
        return end(Outcome::Failed, readStep, kPreviewStoppedText.toString());
    if (read.failure == site::StepFailure::LoginExpired)
        return end(Outcome::Skipped, QString(), kNeedsLoginText.toString());
    if (!read.backup)
        return end(Outcome::Failed, readStep, backup::kShopUnreadText.toString());

    ShopPreview preview{*read.backup,
                        backup::planForTemplate(*read.backup, work.chosen.detail, turn.shop,
                                                turn.shop.edition, work.demoShopAddress, turn.shop.shopUrl)};
    // An empty list means applying the template would leave the shop as it is.
    const QString changed = backup::changedParts(preview.plan, work.parts).join(u"、"_s);
    QString says = changed.isEmpty() ? kNothingChangesText.toString() : kWouldChangeText.arg(changed);
    if (preview.plan.switchDue)
        says.prepend(kSwitchFirstText);
    turn.end(Outcome::Done, QString(), says);
    return preview;
}

} // namespace

BatchPreview::BatchPreview(QList<ShopJob> jobs, QList<BatchTemplate> templates, QObject* parent)
    : ShopsRun(std::move(jobs), Report::None, Access::Reads, "preview", parent),
      m_templates(std::move(templates)), m_previews(shopCount())
{}

bool BatchPreview::start()
{
    if (!m_parts.any() || m_templates.isEmpty())
        return false;
    const QString demoShopAddress = toolkit::settings().demoShopAddress;
    return startWith([this, demoShopAddress](int index) -> ShopWork {
        // The template is chosen for each shop by its edition, and everything the worker uses is
        // copied into Work.
        const Work work{templateFor(m_templates, jobs().at(index).session.edition), m_parts, demoShopAddress};
        return [this, index, work](ShopTurn& turn) -> AtEnd {
            std::optional<ShopPreview> preview = previewShop(work, turn);
            if (!preview)
                return {};
            // The write to m_previews is put off into the returned callback instead of being made
            // inside the worker's function.
            return [this, index, preview = std::move(*preview)] { m_previews[index] = preview; };
        };
    });
}

} // namespace shops
