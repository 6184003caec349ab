#include "backup/restore.h"

#include "backup/pages.h"
#include "decoration/requests.h"
#include "net/http.h"
#include "net/textutil.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

using namespace Qt::StringLiterals;
using decoration::Step;
using decoration::StepFailure;

namespace backup {

namespace {

// The requests of one restore; the first failure is kept and every later request refused.
class Requests
{
public:
    explicit Requests(const std::atomic_bool* cancel) : m_cancel(cancel) {}

    QString get(Step step, const QString& address)
    {
        if (failed())
            return {};
        HttpOutcome outcome;
        outcome.cancel = m_cancel;
        QString text = HttpGetText(address, QString(), &outcome);
        judge(step, outcome);
        return text;
    }

    QString post(Step step, const QString& path, const QString& body)
    {
        if (failed())
            return {};
        HttpOutcome outcome;
        outcome.cancel = m_cancel;
        QString text = HttpPostForm(toolkit::settings().shopAdminBase(), path,
                                    decoration::kFormContentType.toString(), body, false, &outcome);
        judge(step, outcome);
        return text;
    }

    // A site that answers but refuses the change has not made it.
    void refuse(Step step)
    {
        if (!failed())
            m_result = {false, step, StepFailure::ErrorStatus};
    }

    bool failed() const { return m_result.failure != StepFailure::None; }
    const RestoreResult& result() const { return m_result; }

private:
    void judge(Step step, const HttpOutcome& outcome)
    {
        const StepFailure f = decoration::judge(outcome, toolkit::settings().loginHost);
        if (f != StepFailure::None)
            m_result = {false, step, f};
    }

    const std::atomic_bool* m_cancel;
    RestoreResult m_result;
};

bool refused(const QString& answer)
{
    return answer.contains("\"success\":false"_L1);
}

QString hexDigits(const QString& colour)
{
    return colour.startsWith(u'#') ? colour.mid(1) : colour;
}

} // namespace

RestoreResult restoreBackup(const ShopContext& shop, const QString& nick, const Backup& b,
                            const std::atomic_bool* cancel, const decoration::Parts& parts)
{
    const toolkit::Settings& settings = toolkit::settings();
    const QString host = settings.shopAdminBase();
    Requests requests(cancel);

    // The layout first: the modules it makes are the ones the values go into.
    if (parts.layout) {
        const QString layoutAnswer = requests.get(
            Step::Layout, decoration::layoutUrlFor(
                              host, shop, pageJsonOf(b.layout, shop.HeaderWidgetId, shop.FooterWidgetId)));
        if (!requests.failed() && refused(layoutAnswer))
            requests.refuse(Step::Layout);
    }

    if (parts.colours && b.colours && !requests.failed()) {
        const QString answer =
            requests.get(Step::Style, decoration::styleUrlFor(host, shop, hexDigits(b.colours->header),
                                                              hexDigits(b.colours->body), b.colours->skin));
        if (!requests.failed() && refused(answer))
            requests.refuse(Step::Style);
    }

    // The n-th custom content of the backup goes into the n-th custom content module now.
    std::optional<PageLayout> now;
    if ((parts.shopSign || parts.customContent) && !requests.failed()) {
        now = readLayoutPage(requests.get(Step::WidgetIds, decoration::LayoutPageUrl(host, shop)));
        if (!requests.failed() && !now)
            requests.refuse(Step::WidgetIds);
    }
    QString signId;
    QStringList customIds;
    if (now)
        for (const LayoutModule& m : now->modules()) {
            if (m.pid == kShopSignPid && signId.isEmpty())
                signId = m.widgetId;
            else if (m.pid == kCustomContentPid)
                customIds << m.widgetId;
        }

    if (parts.shopSign && b.sign && !requests.failed()) {
        const QString answer =
            requests.post(Step::ShopSign, decoration::kShopSignPath.toString(),
                          decoration::shopSignBodyFor(shop, b.sign->picture, signId, b.sign->contentHeight,
                                                      b.sign->navHeight));
        if (!requests.failed() && refused(answer))
            requests.refuse(Step::ShopSign);
    }

    int index = 0;
    for (const LayoutModule& m : b.layout.modules()) {
        if (m.pid != kCustomContentPid || !parts.customContent)
            continue;
        const QString target = customIds.value(index++);
        for (const CustomContent& c : b.customContents) {
            if (c.widgetId != m.widgetId || target.isEmpty() || requests.failed())
                continue;
            // The content is the module's HTML as text; the save takes it form-encoded.
            const QString answer =
                requests.post(Step::CustomContent, decoration::moduleSavePath(shop, target),
                              decoration::moduleSaveBody(UrlEncodeGbk(c.content)));
            if (!requests.failed() && refused(answer))
                requests.refuse(Step::CustomContent);
        }
    }

    if (parts.categories && b.categories && !requests.failed()) {
        const QString timestamp = decoration::openApiTimestamp(toolkit::currentDateTime());
        const QString signature = decoration::openApiSignature(
            decoration::signingText(settings.appKey, settings.appSecret, nick, timestamp));
        const QString list =
            requests.get(Step::Categories, decoration::openApiUrl(settings.openApiBase(), settings.appKey,
                                                                  nick, timestamp, signature));
        // Without the current list they would stay beside the restored ones.
        if (!requests.failed() && !readCategories(list))
            requests.refuse(Step::Categories);
        const QString answer =
            requests.post(Step::Categories, decoration::kCategorySavePath.toString(),
                          decoration::categorySaveBody(shop.TbToken, shopClassInfoOf(*b.categories),
                                                       decoration::catsDelList(list)));
        if (!requests.failed() && refused(answer))
            requests.refuse(Step::Categories);
    }

    const QString release = requests.get(Step::Publication, decoration::ReleaseSiteUrl(host, shop));
    if (requests.failed()) {
        qCWarning(lcBackup).noquote() << "restore stopped at" << decoration::stepName(requests.result().step);
        return requests.result();
    }
    if (!decoration::publicationSucceeded(release)) {
        qCWarning(lcBackup) << "restore not published: the release answer holds no success marker";
        return {false, Step::Publication, StepFailure::ErrorStatus};
    }
    return {true, Step::Publication, StepFailure::None};
}

} // namespace backup
