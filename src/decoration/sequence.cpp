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

QString adminHost()
{
    return toolkit::settings().shopAdminHost;
}

// The answers of the admin site's forms are not read; they are decoded as its pages are, GBK.
void postToAdmin(const QString& path, const QString& body)
{
    HttpPostForm(adminHost(), path, kFormContentType.toString(), body, false);
}

} // namespace

SwitchOutcome switchTemplateIfOffered(ShopContext& shop, const QString& shopUrl)
{
    const QString host = adminHost();
    if (!offersTemplateSwitch(HttpGetText(LayoutPageUrl(host, shop))))
        return SwitchOutcome::NotDue;

    const QString newSid = newSidFrom(HttpGetText(switchUrl(host, shop)));
    // Without a new sid every later request would carry an empty one; the old sid still
    // names the shop's session, so it is kept and the seller is told to try again.
    if (newSid.isEmpty())
        return SwitchOutcome::Failed;
    shop.Sid = newSid;
    // Publishing puts the switched shop's new site in front; the header and footer ids that
    // decorating needs are read from that front page next.
    HttpGetText(ReleaseSiteUrl(host, shop));
    const QString frontPage = HttpGetText(shopUrl);
    shop.HeaderWidgetId = headerWidgetIdFrom(frontPage);
    shop.FooterWidgetId = footerWidgetIdFrom(frontPage);
    return SwitchOutcome::Switched;
}

void syncSellerCategories(const ShopContext& shop, const RunInputs& inputs)
{
    const toolkit::Settings& settings = toolkit::settings();
    const QString timestamp = openApiTimestamp(toolkit::currentDateTime());
    // Without a secret the gateway refuses the request; the refusal holds no categories and
    // the template's categories are still saved, as after any failed read.
    const QString signature =
        openApiSignature(signingText(settings.appKey, settings.appSecret, inputs.tbName, timestamp));
    const QString answer =
        HttpGetText(openApiUrl(settings.openApiHost, settings.appKey, inputs.tbName, timestamp, signature));
    postToAdmin(kCategorySavePath.toString(),
                categorySaveBody(shop.TbToken, inputs.detail.shopclassinfo, catsDelList(answer)));
}

bool runDecorationSequence(const ShopContext& shop, const RunInputs& inputs, const ProgressFn& progress)
{
    const QString host = adminHost();
    const Edition edition = inputs.edition;
    const TemplateDetail& detail = inputs.detail;

    HttpGetText(layoutUrl(host, shop, edition));
    progress(u"正在设置页面布局"_s);

    const QString style = styleUrl(host, shop, detail.skincolor, detail.backgroundcolor);
    // Sent twice, as the admin site has always received it from us: whether one save is
    // enough has never been tried on the live site, so the pair stays (the sandbox takes both).
    HttpGetText(style);
    HttpGetText(style);
    progress(u"正在设置页面样式配色"_s);

    const WidgetIds ids = readWidgetIds(HttpGetText(LayoutPageUrl(host, shop)));
    progress(u"正在获取各部件编号"_s);

    postToAdmin(kShopSignPath.toString(), shopSignBody(shop, detail.shopbanner, ids.banner));
    progress(u"正在装修店招"_s);

    const QList<PostRequest> saves =
        moduleSaves(edition, shop, ids, detail, toolkit::settings().demoShopAddress, inputs.shopUrl);
    for (const PostRequest& save : saves)
        postToAdmin(save.path, save.body);
    progress(u"正在装修自定义模板"_s);

    syncSellerCategories(shop, inputs);
    progress(u"正在配置宝贝分类信息"_s);

    if (!publicationSucceeded(HttpGetText(ReleaseSiteUrl(host, shop)))) {
        qCWarning(lcDecoration) << "publishing failed: the release answer holds no success marker";
        progress(u"站点发布失败,请重试!"_s);
        return false;
    }
    progress(u"站点发布完成!"_s);
    SendTemplateFeedback(inputs.templateId);
    return true;
}

} // namespace decoration
