#include "decoration/sequence.h"

#include "catalogue/templateservice.h"
#include "decoration/requests.h"
#include "net/http.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

using namespace Qt::StringLiterals;

namespace decoration {

namespace {

// With its scheme, so that requests and form posts alike go over https where it is set.
QString adminHost()
{
    return toolkit::settings().shopAdminBase();
}

// The requests of one run, each judged by how it went; the first failure is kept and every
// later request is refused before it goes out.
class Requests
{
public:
    explicit Requests(const std::atomic_bool* cancel) : m_cancel(cancel) {}

    // The answer's text; check failed() before using it.
    QString get(const QString& address)
    {
        if (failed())
            return {};
        HttpOutcome outcome;
        outcome.cancel = m_cancel;
        QString text = HttpGetText(address, QString(), &outcome);
        m_failure = judge(outcome, toolkit::settings().loginHost);
        return text;
    }

    // The answers of the admin site's forms are not read; they are decoded as its pages are, GBK.
    void postToAdmin(const QString& path, const QString& body)
    {
        if (failed())
            return;
        HttpOutcome outcome;
        outcome.cancel = m_cancel;
        HttpPostForm(adminHost(), path, kFormContentType.toString(), body, false, &outcome);
        m_failure = judge(outcome, toolkit::settings().loginHost);
    }

    bool failed() const { return m_failure != StepFailure::None; }
    StepFailure failure() const { return m_failure; }

private:
    // A run given up sends nothing more: the transfer sees the flag before it connects, and
    // judge() names the request cancelled.
    const std::atomic_bool* m_cancel;
    StepFailure m_failure = StepFailure::None;
};

SwitchOutcome stepFailed(Step step, const Requests& requests, StepResult* failed)
{
    if (failed)
        *failed = {step, requests.failure()};
    return SwitchOutcome::StepFailed;
}

// Reads the seller's categories through the signed open API and saves the template's in their
// place; a failed read saves nothing.
void syncCategories(const ShopContext& shop, const RunInputs& inputs, Requests& requests)
{
    const toolkit::Settings& settings = toolkit::settings();
    const QString timestamp = openApiTimestamp(toolkit::currentDateTime());
    // Without a secret the gateway refuses the request; the refusal holds no categories and
    // the template's categories are still saved, as after any read whose answer lists none.
    const QString signature =
        openApiSignature(signingText(settings.appKey, settings.appSecret, inputs.tbName, timestamp));
    const QString answer = requests.get(
        openApiUrl(settings.openApiBase(), settings.appKey, inputs.tbName, timestamp, signature));
    // Without the list the old categories would stay beside the new ones.
    if (requests.failed())
        return;
    requests.postToAdmin(kCategorySavePath.toString(),
                         categorySaveBody(shop.TbToken, inputs.detail.shopclassinfo, catsDelList(answer)));
}

} // namespace

SwitchOutcome switchTemplateIfOffered(ShopContext& shop, const QString& shopUrl, StepResult* failed,
                                      const std::atomic_bool* cancel,
                                      const std::function<bool()>& beforeSwitch)
{
    const QString host = adminHost();
    Requests requests(cancel);
    const QString layoutPage = requests.get(LayoutPageUrl(host, shop));
    if (requests.failed())
        return stepFailed(Step::SwitchCheck, requests, failed);
    if (!offersTemplateSwitch(layoutPage))
        return SwitchOutcome::NotDue;
    if (beforeSwitch && !beforeSwitch())
        return SwitchOutcome::Declined;

    const QString newSid = newSidFrom(requests.get(switchUrl(host, shop)));
    if (requests.failed())
        return stepFailed(Step::Switch, requests, failed);
    // Without a new sid every later request would carry an empty one; the old sid still
    // names the shop's session, so it is kept and the seller is told to try again.
    if (newSid.isEmpty())
        return SwitchOutcome::Failed;
    shop.Sid = newSid;
    return finishTemplateSwitch(shop, shopUrl, failed, cancel);
}

SwitchOutcome finishTemplateSwitch(ShopContext& shop, const QString& shopUrl, StepResult* failed,
                                   const std::atomic_bool* cancel)
{
    Requests requests(cancel);
    // Publishing puts the switched shop's new site in front; the header and footer ids that
    // decorating needs are read from that front page next.
    requests.get(ReleaseSiteUrl(adminHost(), shop));
    if (requests.failed())
        return stepFailed(Step::SwitchRelease, requests, failed);
    const QString frontPage = requests.get(shopUrl);
    if (requests.failed())
        return stepFailed(Step::FrontPage, requests, failed);
    shop.HeaderWidgetId = headerWidgetIdFrom(frontPage);
    shop.FooterWidgetId = footerWidgetIdFrom(frontPage);
    return SwitchOutcome::Switched;
}

bool runDecorationSequence(const ShopContext& shop, const RunInputs& inputs, const ProgressFn& progress,
                           StepResult* failed)
{
    const QString host = adminHost();
    const Edition edition = inputs.edition;
    const TemplateDetail& detail = inputs.detail;
    Requests requests(inputs.cancel);

    // Shows the step as it starts; false once an earlier step has failed.
    Step current = Step::Layout;
    const auto begin = [&](Step step) {
        if (requests.failed())
            return false;
        current = step;
        progress(progressText(step));
        return true;
    };
    const auto stop = [&] {
        if (failed)
            *failed = {current, requests.failure()};
        if (const QString text = failureText(current, requests.failure()); !text.isEmpty()) {
            qCWarning(lcDecoration) << "decoration stopped:" << text;
            progress(text);
        }
        return false;
    };

    const Parts& parts = inputs.parts;
    if (parts.layout && begin(Step::Layout))
        requests.get(layoutUrl(host, shop, edition));

    if (parts.colours && begin(Step::Style)) {
        const QString style = styleUrl(host, shop, detail.skincolor, detail.backgroundcolor);
        // Sent twice, as the admin site has always received it from us: whether one save is
        // enough has never been tried on the live site, so the pair stays (the sandbox takes both).
        requests.get(style);
        requests.get(style);
    }

    WidgetIds ids;
    if ((parts.shopSign || parts.customContent) && begin(Step::WidgetIds))
        ids = readWidgetIds(requests.get(LayoutPageUrl(host, shop)));

    if (parts.shopSign && begin(Step::ShopSign))
        requests.postToAdmin(kShopSignPath.toString(), shopSignBody(shop, detail.shopbanner, ids.banner));

    if (parts.customContent && begin(Step::CustomContent)) {
        const QList<PostRequest> saves =
            moduleSaves(edition, shop, ids, detail, toolkit::settings().demoShopAddress, inputs.shopUrl);
        for (const PostRequest& save : saves)
            requests.postToAdmin(save.path, save.body);
    }

    if (parts.categories && begin(Step::Categories))
        syncCategories(shop, inputs, requests);

    QString releaseAnswer;
    if (begin(Step::Publication))
        releaseAnswer = requests.get(ReleaseSiteUrl(host, shop));
    if (requests.failed())
        return stop();

    if (!publicationSucceeded(releaseAnswer)) {
        qCWarning(lcDecoration) << "publishing failed: the release answer holds no success marker";
        progress(u"站点发布失败,请重试!"_s);
        return false;
    }
    progress(u"站点发布完成!"_s);
    SendTemplateFeedback(inputs.templateId);
    return true;
}

} // namespace decoration
