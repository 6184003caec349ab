#include "decoration/sequence.h"

#include "catalogue/templateservice.h"
#include "site/gate.h"
#include "site/requests.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace decoration {

using namespace site;

namespace {

SwitchOutcome stepFailed(const Gate& gate, StepResult* failed)
{
    if (failed)
        *failed = {gate.failedStep(), gate.failure()};
    return SwitchOutcome::StepFailed;
}

toolkit::Endpoint admin()
{
    return toolkit::settings().shopAdmin();
}

// Reads the seller's categories through the signed open API and saves the template's in their
// place; a failed read saves nothing.
void syncCategories(const ShopSession& shop, const RunInputs& inputs, Gate& gate)
{
    // Without a secret the gateway refuses the request; the refusal holds no categories and
    // the template's categories are still saved, as after any read whose answer lists none.
    const QString answer = gate.categoryList(Step::Categories);
    // Without the list the old categories would stay beside the new ones.
    if (gate.failed())
        return;
    gate.post(Step::Categories, kCategorySavePath.toString(),
              categorySaveBody(shop.TbToken, inputs.detail.shopclassinfo, catsDelList(answer)));
}

} // namespace

SwitchOutcome switchTemplateIfOffered(ShopSession& shop, StepResult* failed, const std::atomic_bool* cancel,
                                      const std::function<bool()>& beforeSwitch)
{
    Gate gate(shop, cancel);
    const QString layoutPage = gate.get(Step::SwitchCheck, LayoutPageUrl(admin(), shop));
    if (gate.failed())
        return stepFailed(gate, failed);
    if (!offersTemplateSwitch(layoutPage))
        return SwitchOutcome::NotDue;
    if (beforeSwitch && !beforeSwitch())
        return SwitchOutcome::Declined;

    const QString newSid = newSidFrom(gate.get(Step::Switch, switchUrl(admin(), shop)));
    if (gate.failed())
        return stepFailed(gate, failed);
    // Without a new sid every later request would carry an empty one; the old sid still
    // names the shop's session, so it is kept and the seller is told to try again.
    if (newSid.isEmpty())
        return SwitchOutcome::Failed;
    shop.Sid = newSid;
    return finishTemplateSwitch(shop, failed, cancel);
}

SwitchOutcome finishTemplateSwitch(ShopSession& shop, StepResult* failed, const std::atomic_bool* cancel)
{
    Gate gate(shop, cancel);
    // Publishing puts the switched shop's new site in front; the header and footer ids that
    // decorating needs are read from that front page next.
    gate.get(Step::SwitchRelease, ReleaseSiteUrl(admin(), shop));
    if (gate.failed())
        return stepFailed(gate, failed);
    const QString frontPage = gate.get(Step::FrontPage, shop.shopUrl);
    if (gate.failed())
        return stepFailed(gate, failed);
    shop.HeaderWidgetId = headerWidgetIdFrom(frontPage);
    shop.FooterWidgetId = footerWidgetIdFrom(frontPage);
    return SwitchOutcome::Switched;
}

bool runDecorationSequence(const ShopSession& shop, const RunInputs& inputs, const ProgressFn& progress,
                           StepResult* failed, bool* useReported)
{
    const toolkit::Endpoint host = admin();
    const Edition edition = inputs.edition;
    const TemplateDetail& detail = inputs.detail;
    Gate gate(shop, inputs.cancel);

    bool categoriesSaved = false; // live now, published or not
    // Shows the step as it starts; false once an earlier step has failed.
    const auto begin = [&](Step step) {
        if (gate.failed())
            return false;
        progress(progressText(step));
        return true;
    };
    const auto stop = [&] {
        if (failed)
            *failed = {gate.failedStep(), gate.failure()};
        if (QString text = failureText(gate.failedStep(), gate.failure()); !text.isEmpty()) {
            if (categoriesSaved)
                text += kCategoriesLiveNote;
            qCWarning(lcDecoration) << "decoration stopped:" << text;
            progress(text);
        }
        return false;
    };

    const Parts& parts = inputs.parts;
    if (parts.layout && begin(Step::Layout))
        gate.write(Step::Layout, layoutUrl(host, shop, edition));

    if (parts.colours && begin(Step::Style)) {
        const QString style = styleUrl(host, shop, detail.skincolor, detail.backgroundcolor);
        // Sent twice, as the admin site has always received it from us: whether one save is
        // enough has never been tried on the live site, so the pair stays (the sandbox takes both).
        gate.write(Step::Style, style);
        gate.write(Step::Style, style);
    }

    WidgetIds ids;
    if ((parts.shopSign || parts.customContent) && begin(Step::WidgetIds))
        ids = readWidgetIds(gate.get(Step::WidgetIds, LayoutPageUrl(host, shop)));

    if (parts.shopSign && begin(Step::ShopSign))
        gate.post(Step::ShopSign, kShopSignPath.toString(),
                  shopSignBody(shop, detail.shopbanner, ids.banner));

    if (parts.customContent && begin(Step::CustomContent)) {
        const QList<PostRequest> saves =
            moduleSaves(edition, shop, ids, detail, toolkit::settings().demoShopAddress, shop.shopUrl);
        for (const PostRequest& save : saves)
            gate.post(Step::CustomContent, save.path, save.body);
    }

    if (parts.categories && begin(Step::Categories)) {
        syncCategories(shop, inputs, gate);
        categoriesSaved = !gate.failed();
    }

    QString releaseAnswer;
    if (begin(Step::Publication))
        releaseAnswer = gate.get(Step::Publication, ReleaseSiteUrl(host, shop));
    if (gate.failed())
        return stop();

    if (!publicationSucceeded(releaseAnswer)) {
        qCWarning(lcDecoration) << "publishing failed: the release answer holds no success marker";
        progress(u"站点发布失败,请重试!"_s + (categoriesSaved ? kCategoriesLiveNote.toString() : QString()));
        return false;
    }
    progress(u"站点发布完成!"_s);
    const bool reported = SendTemplateFeedback(inputs.templateId);
    if (useReported)
        *useReported = reported;
    return true;
}

void noteDraftEnd(ShopSession& shop, DraftEnd end)
{
    if (end != DraftEnd::Unchanged)
        shop.unpublishedDraft = end == DraftEnd::Unpublished;
}

DraftEnd draftEndOfStop(const Parts& parts, const StepResult& stop)
{
    const Step at = stop.failed() ? stop.step : Step::Publication;
    const std::pair<bool, Step> writes[] = {{parts.layout, Step::Layout},
                                            {parts.colours, Step::Style},
                                            {parts.shopSign, Step::ShopSign},
                                            {parts.customContent, Step::CustomContent}};
    for (const auto& [ticked, step] : writes) {
        // An untrusted peer got nothing: the failing request never left.
        const bool sent = step < at || (step == at && stop.failure != StepFailure::Untrusted);
        if (ticked && sent)
            return DraftEnd::Unpublished;
    }
    return DraftEnd::Unchanged;
}

} // namespace decoration
