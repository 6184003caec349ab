#pragma once

#include "catalogue/templatedetail.h"
#include "login/shopcontext.h"
#include "toolkit/endpoint.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

// The texts that the decoration sends to the shop-administration site and the open API,
// and the markers it reads from their answers. Pure functions: the peers compare these
// texts byte for byte, so every address and body is built here and nowhere else.
//
// Values from ShopContext, widget ids and colours come from the peers' answers; where they
// enter an address they are percent-encoded outside the unreserved set, so a stray "&" or
// "#" cannot add or cut a parameter. Ordinary ids and tokens are unchanged by this.
namespace site {

// `admin` is the shop-administration site; `api` the open API.
QString LayoutPageUrl(const toolkit::Endpoint& admin, const ShopContext& shop);
QString ReleaseSiteUrl(const toolkit::Endpoint& admin, const ShopContext& shop);

// --- Template switch -------------------------------------------------------------------
// The layout page of a shop that has not moved to the new template system yet.
bool offersTemplateSwitch(const QString& layoutPage);
QString switchUrl(const toolkit::Endpoint& admin, const ShopContext& shop);
// The new sid of a switch answer; empty when it carries none.
QString newSidFrom(const QString& switchAnswer);
QString headerWidgetIdFrom(const QString& frontPage);
QString footerWidgetIdFrom(const QString& frontPage);

// --- Request sequence ------------------------------------------------------------------
// Only the professional edition selects the professional requests.
QString pageJson(Edition edition, const QString& headerWidgetId, const QString& footerWidgetId);
QString layoutUrl(const toolkit::Endpoint& admin, const ShopContext& shop, Edition edition);
// The same request for any page layout (a restore sends the one a backup holds).
QString layoutUrlFor(const toolkit::Endpoint& admin, const ShopContext& shop, const QString& pageJson);
// The template's colour goes into header and body alike; its background colour names the skin.
QString styleUrl(const toolkit::Endpoint& admin, const ShopContext& shop, const QString& skincolor,
                 const QString& backgroundcolor);
// Colours as hex digits without '#'; empty gives the skin's own.
QString styleUrlFor(const toolkit::Endpoint& admin, const ShopContext& shop, const QString& headerColour,
                    const QString& bodyColour, const QString& skinValue);

struct WidgetIds
{
    QString banner;
    QString custom1;
    QString custom2;
    bool operator==(const WidgetIds&) const = default;
};
WidgetIds readWidgetIds(const QString& layoutPage);

inline constexpr QStringView kShopSignPath = u"/module/moduleForm.htm?_input_charset=utf-8";
QString shopSignBody(const ShopContext& shop, const QString& shopbanner, const QString& bannerWidgetId);
// With the sign's own heights, as its edit form holds them.
QString shopSignBodyFor(const ShopContext& shop, const QString& picture, const QString& bannerWidgetId,
                        const QString& contentHeight, const QString& navHeight);

QString moduleSavePath(const ShopContext& shop, const QString& widgetId);
QString moduleSaveBody(const QString& content);
// Basic-edition content points at the demonstration shop; the seller's shop replaces it.
// An empty demonstration address replaces nothing.
QString basicContent(const QString& define750, const QString& demoShopAddress, const QString& shopUrl);

struct PostRequest
{
    QString path;
    QString body;
    bool operator==(const PostRequest&) const = default;
};
// One module save for a basic shop, two for a professional one.
QList<PostRequest> moduleSaves(Edition edition, const ShopContext& shop, const WidgetIds& ids,
                               const TemplateDetail& detail, const QString& demoShopAddress,
                               const QString& shopUrl);

bool publicationSucceeded(const QString& releaseAnswer);

// --- Seller categories through the open API ----------------------------------------------
QString openApiTimestamp(const QDateTime& localTime);
// The secret wraps the sorted parameters; it is digested, never sent.
QString signingText(const QString& appKey, const QString& appSecret, const QString& nick,
                    const QString& timestamp);
// MD5 of the text's UTF-8, exactly as the gateway decodes the values ('+' stays '+').
QString openApiSignature(const QString& signingText);
QString openApiUrl(const toolkit::Endpoint& api, const QString& appKey, const QString& nick,
                   const QString& timestamp, const QString& signature);
// The current category ids of the API answer, joined by an encoded "&".
QString catsDelList(const QString& apiAnswer);

inline constexpr QStringView kCategorySavePath =
    u"/category/index.htm?action=category%2FCategoryAction&event_submit_do_save_category=true"
    u"&_input_charset=utf-8";
QString categorySaveBody(const QString& tbToken, const QString& shopclassinfo, const QString& catsDel);

inline constexpr QStringView kFormContentType = u"Content-Type: application/x-www-form-urlencoded";

} // namespace site
