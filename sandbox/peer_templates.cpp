// The maker's template service: its XML API (template-api) and its web site with the
// template pictures, previews, help, forum and designer pages (template-web).
#include "sandbox/catalogue.h"
#include "sandbox/pages.h"
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

QString viewUrl(const State& state, qint64 templateId)
{
    // The preview address on the template web site that recommended and templateDetail both hand
    // out.
    return state.at.baseUrl(Service::TemplateWeb) + u"/templateview.htm?templateid=%1"_s.arg(templateId);
}

// ---------------------------------------------------------------- API

void recommended(State& state, const Request&, httplib::Response& res)
{
    // Two at a time, the next two on every request: "换一批" shows others.
    ShopModel& m = state.model;
    // The cursor is shared model state and moves by two on each request from anyone, wrapping by
    // the catalogue size. With 5 templates and the cursor at 4, a request shows 4 and 0, and the
    // next shows 1 and 2. An empty catalogue gives no items.
    QString items;
    for (int i = 0; i < 2 && !m.catalogue.isEmpty(); ++i) {
        const TemplateSpec& t = m.catalogue[(m.recommendCursor++) % m.catalogue.size()];
        items += u"<item>"_s + element(u"templatename"_s, t.name) +
                 element(u"templateid"_s, QString::number(t.id)) +
                 element(u"smallpicture"_s, state.at.pictureUrl(u"%1-small.png"_s.arg(t.id))) +
                 element(u"bigpicture"_s, state.at.pictureUrl(u"%1-big.png"_s.arg(t.id))) +
                 element(u"templateviewurl"_s, viewUrl(state, t.id)) + u"</item>\r\n"_s;
    }
    sendGbk(res, xmlDocument(u"templates"_s, items), "text/xml");
}

void templateList(State& state, const Request& request, httplib::Response& res)
{
    // A missing or non-numeric templateclass matches nothing and gives an empty list rather than
    // every template.
    const auto cls = number(request.query.bytes("templateclass"));
    QString items;
    for (const TemplateSpec& t : state.model.catalogue)
        if (cls && t.templateClass == *cls)
            items += u"<item>"_s + element(u"templatename"_s, t.name) +
                     element(u"templateid"_s, QString::number(t.id)) + u"</item>\r\n"_s;
    sendGbk(res, xmlDocument(u"templates"_s, items), "text/xml");
}

void templateDetail(State& state, const Request& request, httplib::Response& res)
{
    const auto id = number(request.query.bytes("templateid"));
    // An unknown or missing id still answers 200, with an empty template element.
    const TemplateSpec* t = id ? state.model.templateById(*id) : nullptr;
    QString inner;
    if (t) {
        // Basic templates fill define750 with content linked to the demo shop's address. Other
        // editions fill define9501 and define9502 instead. The unused fields are sent empty, and
        // the content is URL-encoded as GBK.
        const bool basic = t->edition == Edition::Basic;
        const Addresses& at = state.at;
        inner =
            element(u"templatename"_s, t->name) + u"\r\n"_s +
            element(u"templateid"_s, QString::number(t->id)) + u"\r\n"_s +
            element(u"shopversion"_s, editionText(t->edition)) + u"\r\n"_s +
            element(u"shopbanner"_s, at.pictureUrl(u"%1-banner.png"_s.arg(t->id))) + u"\r\n"_s +
            element(u"define9501"_s, basic ? QString() : urlEncodeGbk(professionalContent1(*t))) + u"\r\n"_s +
            element(u"define9502"_s, basic ? QString() : urlEncodeGbk(professionalContent2(*t))) + u"\r\n"_s +
            element(u"define750"_s, basic
                                        ? urlEncodeGbk(basicContent(*t, at.shopAddress(Sandbox::kDemoShopId)))
                                        : QString()) +
            u"\r\n"_s + element(u"shopclassinfo"_s, categoryItems(*t)) + u"\r\n"_s +
            element(u"backgroundcolor"_s, t->skinValue) + u"\r\n"_s + element(u"skincolor"_s, t->skinColor) +
            u"\r\n"_s + element(u"smallpicture"_s, at.pictureUrl(u"%1-small.png"_s.arg(t->id))) + u"\r\n"_s +
            element(u"bigpicture"_s, at.pictureUrl(u"%1-big.png"_s.arg(t->id))) + u"\r\n"_s +
            element(u"templateviewurl"_s, viewUrl(state, t->id)) + u"\r\n"_s +
            element(u"ontime"_s, t->onTime.toString(u"yyyy-MM-dd"_s)) + u"\r\n"_s +
            element(u"usecount"_s, QString::number(state.model.useCounts.value(t->id))) + u"\r\n"_s;
    }
    sendGbk(res, xmlDocument(u"template"_s, inner), "text/xml");
}

void customTemplatePage(State& state, const Request&, httplib::Response& res)
{
    sendGbk(
        res,
        xmlDocument(u"page"_s, element(u"definetemplateurl"_s, state.at.pictureUrl(u"definetemplate.png"_s)) +
                                   u"\r\n"_s),
        "text/xml");
}

void templateUsed(State& state, const Request& request, httplib::Response& res)
{
    const auto id = number(request.query.bytes("templateid"));
    // Only known ids are counted, keyed by the id cast to int; usecount in templateDetail reads 0
    // for ids never counted.
    const bool known = id && state.model.templateById(*id);
    if (known)
        ++state.model.useCounts[static_cast<int>(*id)];
    sendGbk(res, xmlDocument(u"result"_s, element(u"state"_s, known ? u"1"_s : u"0"_s) + u"\r\n"_s),
            "text/xml");
}

void apiNotFound(State&, const Request&, httplib::Response& res)
{
    sendNotFound(res, u"找不到该接口。"_s);
}

// ---------------------------------------------------------------- web site

QByteArray picture(State& state, const QString& name, const std::function<QByteArray()>& make)
{
    {
        // The cache is checked under pictureMutex, but drawing happens with the lock released so
        // other requests are not held up. Two requests missing the same name may both draw, and
        // the later insert overwrites the earlier.
        std::lock_guard lock(state.pictureMutex);
        const auto it = state.pictures.constFind(name);
        if (it != state.pictures.constEnd())
            return *it;
    }
    const QByteArray png = make();
    std::lock_guard lock(state.pictureMutex);
    state.pictures.insert(name, png);
    return png;
}

void webNotFound(State&, const Request&, httplib::Response& res)
{
    sendNotFound(res, u"找不到该页面。"_s);
}

// Runs without the state lock: drawing takes a while.
void defineTemplatePicture(State& state, const Request& request, httplib::Response& res)
{
    // The cache key is the request path, so this picture is drawn at most once per cached entry.
    res.set_content(str(picture(state, QString::fromLatin1(request.path), customTemplatePicture)),
                    "image/png");
}

// Runs without the state lock: drawing takes a while.
void templatePictures(State& state, const Request& request, httplib::Response& res)
{
    static const QRegularExpression pic(u"^/pic/(\\d+)-(small|big|banner)\\.png$"_s);
    static const QRegularExpression ownSign(u"^/pic/shop(\\d+)-sign\\.png$"_s);
    const QString path = QString::fromLatin1(request.path);
    // The sign of a shop's own decoration, drawn like a template's in the shop's colour.
    if (const auto sign = ownSign.match(path); sign.hasMatch()) {
        TemplateSpec own;
        {
            std::lock_guard lock(state.mutex);
            const auto shop = state.model.shops.constFind(sign.captured(1).toInt());
            if (shop == state.model.shops.constEnd())
                return sendNotFound(res, u"没有这张图片。"_s);
            own.theme = shop->title;
            own.edition = shop->edition;
        }
        own.accent = u"#5b3a29"_s;
        own.slogan = u"店主自己的店招"_s;
        // The result is cached under the path, so a later change of the shop's title is not
        // redrawn while the entry stays in the cache.
        return res.set_content(str(picture(state, path, [&] { return bannerPicture(own); })), "image/png");
    }
    const auto m = pic.match(path);
    if (!m.hasMatch())
        return webNotFound(state, request, res);
    std::optional<TemplateSpec> t;
    {
        // The template is copied under state.mutex so that drawing can use the copy after the lock
        // is released.
        std::lock_guard lock(state.mutex);
        if (const TemplateSpec* p = state.model.templateById(m.captured(1).toLongLong()))
            t = *p;
    }
    if (!t)
        return sendNotFound(res, u"没有这张图片。"_s);
    const QString kind = m.captured(2);
    const QByteArray png = picture(state, path, [&] {
        if (kind == "banner"_L1)
            return bannerPicture(*t);
        // The small picture is 160×250 and the big one is 384×600; banners are drawn by
        // bannerPicture.
        return templatePicture(*t, kind == "small"_L1 ? QSize(160, 250) : QSize(384, 600));
    });
    res.set_content(str(png), "image/png");
}

void help(State&, const Request&, httplib::Response& res)
{
    sendGbk(res, helpPage());
}

void templateView(State& state, const Request& request, httplib::Response& res)
{
    const auto id = number(request.query.bytes("templateid"));
    const TemplateSpec* t = id ? state.model.templateById(*id) : nullptr;
    if (!t)
        return sendGbk(res, messagePage(u"模板不存在"_s, u"没有这个模板。"_s), "text/html", 404);
    // Builds a ShopView for the demo shop from the template alone, without touching any real shop
    // in the model.
    ShopView v;
    v.shopId = Sandbox::kDemoShopId;
    v.title = t->name;
    v.nick = u"Ordalo演示"_s;
    v.edition = t->edition;
    v.site = state.model.templateSite(*t, state.at);
    // Category ids are numbered locally from 1 with sortOrder 0. For example, A with children a1
    // and a2, followed by B, gives ids 1, 2, 3 and 4.
    qint64 cid = 1;
    for (const CategorySpec& c : t->categories) {
        const qint64 parent = cid++;
        v.categories.append({parent, 0, c.name, 0});
        for (const QString& child : c.children)
            v.categories.append({cid++, parent, child, 0});
    }
    // The header and footer ids come from the template's site layout, so frontPage can mark those
    // components as it does for a real shop.
    v.headerWidgetId = v.site.layout.headerWidgetId();
    v.footerWidgetId = v.site.layout.footerWidgetId();
    v.banner = u"模板预览：%1 · %2 · %3"_s.arg(t->name, templateClassName(t->templateClass),
                                               editionText(t->edition));
    sendGbk(res, frontPage(v));
}

void designer(State&, const Request& request, httplib::Response& res)
{
    sendGbk(res, messagePage(u"设计师 %1"_s.arg(request.query.utf8("designerId")),
                             u"Ordalo 模板设计师。本页面由 ordalo-sandbox 提供。"_s));
}

void forumThread(State&, const Request&, httplib::Response& res)
{
    sendGbk(
        res,
        messagePage(
            u"什么是旺铺？"_s,
            u"旺铺是淘宝为卖家提供的店铺装修服务，分为旺铺基础版和旺铺专业版。专业版支持更多自定义模块和新模板系统。"_s));
}

void templateIndex(State& state, const Request&, httplib::Response& res)
{
    QString list;
    for (const TemplateSpec& t : state.model.catalogue)
        list += u"<li>%1 · %2 · <a href=\"/templateview.htm?templateid=%3\">%4</a></li>"_s.arg(
            templateClassName(t.templateClass), editionText(t.edition), QString::number(t.id), t.name);
    // The template list goes into the message page the same way as the shop list, by replacing
    // "</div></body>".
    sendGbk(res, messagePage(u"Ordalo 模板服务（沙盒）"_s, u"模板列表见下。"_s)
                     .replace(u"</div></body>"_s, u"<ul>"_s + list + u"</ul></div></body>"_s));
}

} // namespace

const Peer& templateApiPeer()
{
    static const Route routes[] = {
        {nullptr, "/Api/User/GovermentTemplate.aspx", need::Nothing, recommended},
        {nullptr, "/api/User/TemplateList.aspx", need::Nothing, templateList},
        {nullptr, "/api/User/Templatedetail.aspx", need::Nothing, templateDetail},
        {nullptr, "/Api/User/DefineTemplatePage.aspx", need::Nothing, customTemplatePage},
        {nullptr, "/Api/User/FeedBackTemplate.aspx", need::Nothing, templateUsed},
    };
    static const Peer peer{routes, apiNotFound};
    return peer;
}

const Peer& templateWebPeer()
{
    static const Route routes[] = {
        {nullptr, "/pic/definetemplate.png", need::OwnLocking, defineTemplatePicture},
        {nullptr, "/pic/*", need::OwnLocking, templatePictures},
        {nullptr, "/shopfit.htm", need::Nothing, help},
        {nullptr, "/templateview.htm", need::Nothing, templateView},
        {nullptr, "/designer_detail.htm", need::Nothing, designer},
        {nullptr, "/catalog/thread/*", need::Nothing, forumThread},
        {nullptr, "/", need::Nothing, templateIndex},
    };
    static const Peer peer{routes, webNotFound};
    return peer;
}

} // namespace sandbox
