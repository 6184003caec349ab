#include "site/requests.h"

#include "net/http.h"
#include "net/textutil.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace site {

namespace {

QString enc(const QString& value)
{
    return encodeUnreserved(value);
}

const QString kWidgetStart = u"moduleForm.htm?widgetId="_s;
const QString kWidgetEnd = u"&sid"_s;

} // namespace

QString LayoutPageUrl(const toolkit::Endpoint& admin, const ShopContext& shop)
{
    return admin.base() + "/layout.htm?sid="_L1 + enc(shop.Sid) + "&pageId="_L1 + enc(shop.PageId);
}

QString ReleaseSiteUrl(const toolkit::Endpoint& admin, const ShopContext& shop)
{
    return admin.base() + "/releaseSite.htm?_input_charset=utf-8&sid="_L1 + enc(shop.Sid) +
           "&_tb_token_="_L1 + enc(shop.TbToken);
}

bool offersTemplateSwitch(const QString& layoutPage)
{
    return layoutPage.contains(u"一键使用新模板"_s);
}

QString switchUrl(const toolkit::Endpoint& admin, const ShopContext& shop)
{
    return admin.base() + "/jsonResult.htm?ajax=true&sid="_L1 + enc(shop.Sid) + "&_tb_token_="_L1 +
           enc(shop.TbToken) +
           "&action=transfer%2FSwitchAction&event_submit_do_bakAndSwitchToNew=true&opt=1"_L1;
}

QString newSidFrom(const QString& switchAnswer)
{
    return TextBetween(switchAnswer, u"sid="_s, u"\","_s);
}

QString headerWidgetIdFrom(const QString& frontPage)
{
    return TextBetween(frontPage, u"23\" data-id=\""_s, u"\" data-max"_s);
}

QString footerWidgetIdFrom(const QString& frontPage)
{
    return TextBetween(frontPage, u"33\" data-id=\""_s, u"\" data-max"_s);
}

QString pageJson(Edition edition, const QString& headerWidgetId, const QString& footerWidgetId)
{
    const QString head =
        "{hd:[{id:"_L1 + headerWidgetId + ",pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],"_L1;
    const QString body =
        edition == Edition::Professional
            ? u"bd:[{id:0,pid:231,main:[{id:0,pid:5003},{id:0,pid:5003}]},{id:0,pid:1,main:[{id:0,pid:4004}],"
              u"sub:[{id:0,pid:4010}]}],"_s
            : u"bd:[{id:0,pid:1,main:[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],"_s;
    return head + body + "ft:[{id:"_L1 + footerWidgetId + ",pid:33,main:[]}]}"_L1;
}

QString layoutUrl(const toolkit::Endpoint& admin, const ShopContext& shop, Edition edition)
{
    return layoutUrlFor(admin, shop, pageJson(edition, shop.HeaderWidgetId, shop.FooterWidgetId));
}

QString layoutUrlFor(const toolkit::Endpoint& admin, const ShopContext& shop, const QString& pageJson)
{
    return admin.base() + "/layout/layoutOpt.htm?_tb_token_="_L1 + enc(shop.TbToken) + "&opt=layout&sid="_L1 +
           enc(shop.Sid) + "&pageId="_L1 + enc(shop.PageId) + "&pagejson="_L1 + UrlEncodeGbk(pageJson);
}

QString styleUrl(const toolkit::Endpoint& admin, const ShopContext& shop, const QString& skincolor,
                 const QString& backgroundcolor)
{
    return styleUrlFor(admin, shop, skincolor, skincolor, backgroundcolor);
}

QString styleUrlFor(const toolkit::Endpoint& admin, const ShopContext& shop, const QString& headerColour,
                    const QString& bodyColour, const QString& skinValue)
{
    return admin.base() +
           "/template/templateStyle.htm?action=template%2FCustomStyleAction"
           "&event_submit_do_saveTemplateStyle=true&sid="_L1 +
           enc(shop.Sid) +
           "&bshow=1&hshow=1&tab=1&horizontalTab=1&hdbgimg=background-image%3A+url%28about%3Ablank%29"
           "%3Bbackground-repeat%3A+repeat%3Bbackground-position%3A+left+0%3Bbackground-color%3A+%23"_L1 +
           enc(headerColour) +
           "%3Bmargin-bottom%3A10px%3B&bdbgimg=background-image%3Anone%3Bbackground-color%3A+%23"_L1 +
           enc(bodyColour) + "%3B&skinvalue="_L1 + enc(skinValue) + "&_tb_token_="_L1 + enc(shop.TbToken);
}

// The shop sign is the page's first module form; each custom-content form follows its
// caption, the second one's caption standing alone between two tags.
WidgetIds readWidgetIds(const QString& layoutPage)
{
    return {TextBetween(layoutPage, kWidgetStart, kWidgetEnd),
            TextBetween(layoutPage, kWidgetStart, kWidgetEnd, u"自定义内容区"_s),
            TextBetween(layoutPage, kWidgetStart, kWidgetEnd, u">自定义内容区<"_s)};
}

// Values read from pages are encoded as in addresses, so none can add a field; the site's own
// digits and letters go out unchanged.
QString shopSignBody(const ShopContext& shop, const QString& shopbanner, const QString& bannerWidgetId)
{
    return shopSignBodyFor(shop, shopbanner, bannerWidgetId, u"120"_s, u"30"_s);
}

QString shopSignBodyFor(const ShopContext& shop, const QString& picture, const QString& bannerWidgetId,
                        const QString& contentHeight, const QString& navHeight)
{
    return "action=module%2FModuleAction&event_submit_do_SaveParam=true&printInModule=true&isDefault=false"
           "&bannerType=default&showTitle=false&picture="_L1 +
           UrlEncodeGbk(picture) + "&contentHight="_L1 + enc(contentHeight) + "&navHight="_L1 +
           enc(navHeight) + "&widgetId="_L1 + enc(bannerWidgetId) + "&sid="_L1 + enc(shop.Sid) +
           "&pageId="_L1 + enc(shop.PageId) + "&_tb_token_="_L1 + enc(shop.TbToken);
}

QString moduleSavePath(const ShopContext& shop, const QString& widgetId)
{
    return "/module/moduleSave.htm?_input_charset=utf-8&isDefault=false&showTitle=false&widgetId="_L1 +
           enc(widgetId) + "&sid="_L1 + enc(shop.Sid) + "&pageId="_L1 + enc(shop.PageId) + "&_tb_token_="_L1 +
           enc(shop.TbToken);
}

QString moduleSaveBody(const QString& content)
{
    // Template content arrives form-encoded from the template service and goes on as it is.
    return "content="_L1 + content;
}

QString basicContent(const QString& define750, const QString& demoShopAddress, const QString& shopUrl)
{
    if (demoShopAddress.isEmpty())
        return define750; // replacing "" would insert the address between every character
    QString content = define750;
    return content.replace(demoShopAddress, UrlEncodeGbk(shopUrl), Qt::CaseSensitive);
}

QList<PostRequest> moduleSaves(Edition edition, const ShopContext& shop, const WidgetIds& ids,
                               const TemplateDetail& detail, const QString& demoShopAddress,
                               const QString& shopUrl)
{
    if (edition == Edition::Professional)
        return {{moduleSavePath(shop, ids.custom1), moduleSaveBody(detail.define9501)},
                {moduleSavePath(shop, ids.custom2), moduleSaveBody(detail.define9502)}};
    return {{moduleSavePath(shop, ids.custom1),
             moduleSaveBody(basicContent(detail.define750, demoShopAddress, shopUrl))}};
}

bool publicationSucceeded(const QString& releaseAnswer)
{
    return releaseAnswer.contains("state\":\"1"_L1, Qt::CaseSensitive);
}

QString openApiTimestamp(const QDateTime& localTime)
{
    return localTime.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QString signingText(const QString& appKey, const QString& appSecret, const QString& nick,
                    const QString& timestamp)
{
    return appSecret + "app_key"_L1 + appKey + "formatxmlmethodtaobao.sellercats.list.getnick"_L1 + nick +
           "sign_methodmd5timestamp"_L1 + timestamp + "v2.0"_L1 + appSecret;
}

QString openApiSignature(const QString& signingText)
{
    // The gateway digests the parameters as it decodes them from the address, which carries
    // the UTF-8 of each value: so the text is digested as plain UTF-8. Md5Hex's input rule
    // would read a nick's '+' as a space while the address sends it as "%2B", and the gateway
    // would refuse the call. The 32 upper-case digits are what the gateway compares.
    return QString::fromLatin1(
        QCryptographicHash::hash(signingText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString openApiUrl(const toolkit::Endpoint& api, const QString& appKey, const QString& nick,
                   const QString& timestamp, const QString& signature)
{
    // The nick comes from the shop page; encoded outside the unreserved set so that a nick
    // holding "&" or "#" stays one parameter. Non-ASCII nicks travel as UTF-8 either way.
    return api.base() + "/router/rest?app_key="_L1 + appKey +
           "&format=xml&method=taobao.sellercats.list.get&nick="_L1 + enc(nick) +
           // The timestamp as signed, space included; net/transfer.cpp sends the space as %20.
           "&sign_method=md5&timestamp="_L1 + timestamp + "&v=2.0&sign="_L1 + signature;
}

QString catsDelList(const QString& apiAnswer)
{
    QString joined;
    for (const QString& piece : readRecordList(apiAnswer, u"<seller_cat>"_s))
        joined += u' ' + enc(TextBetween(piece, u"<cid>"_s, u"</cid>"_s));
    qsizetype first = 0;
    qsizetype last = joined.size();
    while (first < last && joined.at(first) == u' ')
        ++first;
    while (last > first && joined.at(last - 1) == u' ')
        --last;
    // The admin site's cats-del field takes the ids joined by an encoded '&'.
    return joined.mid(first, last - first).replace(u' ', "%26"_L1);
}

QString categorySaveBody(const QString& tbToken, const QString& shopclassinfo, const QString& catsDel)
{
    return "_tb_token_="_L1 + enc(tbToken) + "&data=%7B%22items%22%3A%5B"_L1 + UrlEncodeGbk(shopclassinfo) +
           "%5D%7D&cats-del="_L1 + catsDel;
}

} // namespace site
