#include "backup/restore.h"

#include "net/textutil.h"
#include "site/gate.h"
#include "site/pages.h"
#include "site/requests.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

using namespace Qt::StringLiterals;
using site::Step;
using site::StepFailure;

namespace backup {

using namespace site;

namespace {

QString hexDigits(const QString& colour)
{
    return colour.startsWith(u'#') ? colour.mid(1) : colour;
}

} // namespace

RestoreResult restoreBackup(const ShopSession& shop, const Backup& b, const std::atomic_bool* cancel,
                            const decoration::Parts& parts)
{
    const toolkit::Endpoint host = toolkit::settings().shopAdmin();
    site::Gate requests(shop, cancel);
    bool categoriesWritten = false;

    // The layout first: the modules it makes are the ones the values go into. A backup whose
    // layout page did not read has none to put back.
    if (parts.layout && !b.missing.contains(QString(part::kLayout))) {
        requests.write(
            Step::Layout,
            site::layoutUrlFor(host, shop, pageJsonOf(b.layout, shop.HeaderWidgetId, shop.FooterWidgetId)));
    }

    if (parts.colours && b.colours && !requests.failed()) {
        requests.write(Step::Style, site::styleUrlFor(host, shop, hexDigits(b.colours->header),
                                                      hexDigits(b.colours->body), b.colours->skin));
    }

    // The n-th custom content of the backup goes into the n-th custom content module now.
    std::optional<PageLayout> now;
    if ((parts.shopSign || parts.customContent) && !requests.failed()) {
        now = readLayoutPage(requests.get(Step::WidgetIds, site::LayoutPageUrl(host, shop)));
        if (!requests.failed() && !now)
            requests.refuse(Step::WidgetIds);
    }
    QString signId;
    QStringList customIds;
    QList<Shortfall> leftOut;
    if (now) {
        // A module without its id cannot take a save; as the shop is now (the layout, when
        // written, is already in place), what has no module is left out and named.
        for (const LayoutModule& m : now->modules()) {
            if (m.widgetId.isEmpty())
                continue;
            if (m.pid == kShopSignPid && signId.isEmpty())
                signId = m.widgetId;
            else if (m.pid == kCustomContentPid)
                customIds << m.widgetId;
        }
        decoration::Parts placed = parts;
        placed.layout = false;
        leftOut = shortfallsOf(b, *now, placed);
        for (const Shortfall& s : std::as_const(leftOut))
            qCWarning(lcBackup).noquote() << "restore leaves out:" << s.text;
    }

    if (parts.shopSign && b.sign && !signId.isEmpty() && !requests.failed()) {
        requests.post(
            Step::ShopSign, site::kShopSignPath.toString(),
            site::shopSignBodyFor(shop, b.sign->picture, signId, b.sign->contentHeight, b.sign->navHeight));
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
            requests.post(Step::CustomContent, site::moduleSavePath(shop, target),
                          site::moduleSaveBody(UrlEncodeGbk(c.content)));
        }
    }

    if (parts.categories && b.categories && !requests.failed()) {
        const QString list = requests.categoryList(Step::Categories);
        // Without the current list they would stay beside the restored ones.
        if (!requests.failed() && !readCategories(list))
            requests.refuse(Step::Categories);
        requests.post(
            Step::Categories, site::kCategorySavePath.toString(),
            site::categorySaveBody(shop.TbToken, shopClassInfoOf(*b.categories), site::catsDelList(list)));
        categoriesWritten = !requests.failed();
    }

    const QString release = requests.get(Step::Publication, site::ReleaseSiteUrl(host, shop));
    if (requests.failed()) {
        qCWarning(lcBackup).noquote() << "restore stopped at" << site::stepName(requests.failedStep());
        return {false, requests.failedStep(), requests.failure(), categoriesWritten, leftOut};
    }
    if (!site::publicationSucceeded(release)) {
        qCWarning(lcBackup) << "restore not published: the release answer holds no success marker";
        return {false, Step::Publication, StepFailure::ErrorStatus, categoriesWritten, leftOut};
    }
    return {true, Step::Publication, StepFailure::None, categoriesWritten, leftOut};
}

} // namespace backup
