// The marketplace's shop-administration site: the pages and changes of a shop's decoration.
// Like the real site, every path wants a logged-in member with a shop (the table's
// peer-wide needs); changes want the session's form token and the shop's current sid.
#include "sandbox/pages.h"
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// fail and succeed both answer through jsonAnswer, GBK-encoded, with the success flag false or
// true.
void fail(httplib::Response& res, const QString& message)
{
    sendGbk(res, jsonAnswer(false, message), "application/json");
}

void succeed(httplib::Response& res, const QString& message)
{
    sendGbk(res, jsonAnswer(true, message), "application/json");
}

void design(State&, const Request& request, httplib::Response& res)
{
    // request.shop is dereferenced directly; need::Shop is among the peer-wide needs of this
    // table.
    sendGbk(res, designPage(*request.shop));
}

void layout(State&, const Request& request, httplib::Response& res)
{
    const Shop& shop = *request.shop;
    const Form& q = request.query;
    // A missing or non-numeric sid or pageId parses to nullopt, which never equals the shop's
    // value. Both must match, so links made before switchToNewTemplates changed the sid get this
    // message page.
    if (number(q.bytes("sid")) != shop.sid || number(q.bytes("pageId")) != shop.pageId)
        return sendGbk(res, messagePage(u"页面不存在"_s, u"该页面不存在或站点已更换。"_s));
    sendGbk(res, layoutPage(shop));
}

// A module's edit form, as the layout page links it: the values the module holds now.
void moduleForm(State&, const Request& request, httplib::Response& res)
{
    const Shop& shop = *request.shop;
    const auto widget = number(request.query.bytes("widgetId"));
    // A missing or non-numeric widgetId skips the lookup; a number that names no module in the
    // site's layout also lands on the message page.
    const Module* m = widget ? shop.site.layout.module(*widget) : nullptr;
    if (!m)
        return sendGbk(res, messagePage(u"模块不存在"_s, u"该模块不存在或已被删除。"_s));
    sendGbk(res, moduleFormPage(shop, *m));
}

void styleForm(State&, const Request& request, httplib::Response& res)
{
    sendGbk(res, styleFormPage(*request.shop));
}

// The move to the new template system: a new site with new header and footer.
void switchToNewTemplates(State& state, const Request& request, httplib::Response& res)
{
    Shop& shop = *request.shop;
    const Form& q = request.query;
    // Both query values must match exactly, or the request is refused as an unknown action.
    if (q.bytes("action") != "transfer/SwitchAction" ||
        q.bytes("event_submit_do_bakAndSwitchToNew") != "true")
        return fail(res, u"未知操作"_s);
    // The switch works once: afterwards newTemplateOffer is false and further requests are
    // refused.
    if (!shop.newTemplateOffer)
        return fail(res, u"店铺已在使用新模板系统"_s);
    // The new sid comes from the model's counter, so any page or form still carrying the old sid
    // stops matching. The layout is rebuilt as the Professional default with widget ids from
    // nextWidgetId, and the style is reset. The shop's edition field is left as it was.
    shop.sid = state.model.nextSid++;
    shop.site.layout = defaultLayout(Edition::Professional, state.model.nextWidgetId);
    shop.site.style = Style();
    shop.newTemplateOffer = false;
    ++shop.switchCount;
    // The reply gives the layout address with the shop's pageId and the new sid, so the client can
    // go on with the current values.
    sendGbk(
        res,
        u"{\"success\":true,\"url\":\"%1/layout.htm?pageId=%2&sid=%3\",\"message\":\"模板切换成功，原装修已备份\"}"_s
            .arg(state.at.baseUrl(Service::ShopAdmin))
            .arg(shop.pageId)
            .arg(shop.sid),
        "application/json");
}

void release(State&, const Request& request, httplib::Response& res)
{
    Shop& shop = *request.shop;
    // A stale sid gets state "0" with its own message, since this route does not ask need::Sid.
    if (number(request.query.bytes("sid")) != shop.sid)
        return sendGbk(res, u"{\"state\":\"0\",\"message\":\"站点不存在或已更换\"}"_s, "application/json");
    // Publishing is refused while the shop is not publishable or the switch is still on offer.
    if (!shop.publishable || shop.newTemplateOffer)
        return sendGbk(res, u"{\"state\":\"0\",\"message\":\"站点发布失败，请稍后重试\"}"_s,
                       "application/json");
    // The current site is copied into published. Later edits to site leave the published
    // decoration unchanged until the next release.
    shop.published = shop.site;
    ++shop.releaseCount;
    sendGbk(res, u"{\"state\":\"1\",\"message\":\"站点发布成功\"}"_s, "application/json");
}

void saveLayout(State& state, const Request& request, httplib::Response& res)
{
    Shop& shop = *request.shop;
    const Form& q = request.query;
    // Both opt=layout and the shop's own pageId are required before pagejson is read.
    if (q.bytes("opt") != "layout" || number(q.bytes("pageId")) != shop.pageId)
        return fail(res, u"页面参数错误"_s);
    const auto requested = parsePageJson(q.gbk("pagejson"));
    // The requested layout must hold exactly one header entry and one footer entry, with the
    // header and footer pids.
    if (!requested || requested->hd.size() != 1 || requested->ft.size() != 1 ||
        requested->hd.first().pid != pid::Header || requested->ft.first().pid != pid::Footer)
        return fail(res, u"布局数据格式错误"_s);
    // The header and footer are the shop's own components: stale ids are refused.
    if (requested->hd.first().widgetId != shop.site.layout.headerWidgetId() ||
        requested->ft.first().widgetId != shop.site.layout.footerWidgetId())
        return fail(res, u"页头或页尾模块不存在"_s);
    // Merges the request into the current layout; ids for new modules come from the model's
    // nextWidgetId.
    shop.site.layout = mergeLayout(shop.site.layout, *requested, state.model.nextWidgetId);
    succeed(res, u"布局已保存"_s);
}

void saveStyle(State&, const Request& request, httplib::Response& res)
{
    Shop& shop = *request.shop;
    const Form& q = request.query;
    if (q.bytes("action") != "template/CustomStyleAction" ||
        q.bytes("event_submit_do_saveTemplateStyle") != "true")
        return fail(res, u"未知操作"_s);
    // Takes the hex colour after "background-color:". For example, "background-color: #fff
    // url(a.png)" yields "#fff". A value without a match yields an empty string, which clears that
    // colour.
    static const QRegularExpression colour(u"background-color:\\s*(#[0-9A-Fa-f]{3,8})\\b"_s);
    // skinvalue is stored as sent, without any check.
    shop.site.style.skinValue = q.gbk("skinvalue");
    shop.site.style.headerColor = colour.match(q.gbk("hdbgimg")).captured(1);
    shop.site.style.bodyColor = colour.match(q.gbk("bdbgimg")).captured(1);
    succeed(res, u"配色已保存"_s);
}

void saveShopSign(State&, const Request& request, httplib::Response& res)
{
    const Form& body = request.form;
    // This handler reads action and widgetId from the body, not the query; its route asks
    // need::InBody.
    if (body.bytes("action") != "module/ModuleAction" || body.bytes("event_submit_do_SaveParam") != "true")
        return fail(res, u"未知操作"_s);
    const auto widget = number(body.bytes("widgetId"));
    Module* m = widget ? request.shop->site.layout.module(*widget) : nullptr;
    if (!m || m->pid != pid::ShopSign)
        return fail(res, u"店招模块不存在"_s);
    m->picture = body.gbk("picture");
    // contentHight and navHight are read under these names; a missing or non-numeric value falls
    // back to 120 and 30.
    m->contentHeight = number(body.bytes("contentHight")).value_or(120);
    m->navHeight = number(body.bytes("navHight")).value_or(30);
    succeed(res, u"店招已保存"_s);
}

void saveCustomContent(State&, const Request& request, httplib::Response& res)
{
    // widgetId comes from the query and the content from the body; only a CustomContent module
    // accepts it.
    const auto widget = number(request.query.bytes("widgetId"));
    Module* m = widget ? request.shop->site.layout.module(*widget) : nullptr;
    if (!m || m->pid != pid::CustomContent)
        return fail(res, u"自定义内容区模块不存在"_s);
    m->content = request.form.gbk("content");
    succeed(res, u"自定义内容已保存"_s);
}

void saveCategories(State& state, const Request& request, httplib::Response& res)
{
    Shop& shop = *request.shop;
    const Form& q = request.query;
    const Form& body = request.form;
    if (q.bytes("action") != "category/CategoryAction" || q.bytes("event_submit_do_save_category") != "true")
        return fail(res, u"未知操作"_s);
    // Invalid JSON gives a document that is not an object, so valid is false. items is then not an
    // array, and the loop below has nothing to check.
    const QJsonDocument data = QJsonDocument::fromJson(body.gbk("data").toUtf8());
    const QJsonValue items = data.object().value("items"_L1);
    // Valid means an object with an items array, in which each item is an object with a non-blank
    // name and each child has a non-blank name.
    bool valid = data.isObject() && items.isArray();
    for (const QJsonValue& item : items.toArray()) {
        valid = valid && item.isObject() && !item.toObject().value("name"_L1).toString().trimmed().isEmpty();
        for (const QJsonValue& child : item.toObject().value("children"_L1).toArray())
            valid = valid && !child.toObject().value("name"_L1).toString().trimmed().isEmpty();
    }
    QList<qint64> deleted;
    // cats-del holds '&'-separated ids, and empty pieces are skipped. For example, "12&&15&"
    // deletes 12 and 15, while "12&x" refuses the whole request.
    const QByteArray del = body.bytes("cats-del");
    for (const QByteArray& piece : del.split('&')) {
        if (piece.isEmpty())
            continue;
        const auto cid = number(piece);
        valid = valid && cid.has_value();
        if (cid)
            deleted.append(*cid);
    }
    // All checks finish before anything changes, so a refusal leaves the categories and nextCid
    // untouched.
    if (!valid)
        return fail(res, u"分类数据格式错误"_s);
    // A deleted category takes its sub-categories with it.
    QList<Category> kept;
    // Drops a category when its own cid or its parentCid is listed.
    for (const Category& c : shop.categories)
        if (!deleted.contains(c.cid) && !deleted.contains(c.parentCid))
            kept.append(c);
    int order = 0;
    // New top-level categories follow the largest sortOrder among kept top-level ones. For
    // example, kept orders 1 and 3 make the new items 4, 5 and so on.
    for (const Category& c : kept)
        order = std::max(order, c.parentCid == 0 ? c.sortOrder : 0);
    qint64& nextCid = state.model.nextCid;
    for (const QJsonValue& item : items.toArray()) {
        // Every posted item is added as a new category with a fresh cid, never matched against an
        // existing one by name. Children are numbered from 1 within each parent.
        const qint64 parent = nextCid++;
        kept.append({parent, 0, item.toObject().value("name"_L1).toString().trimmed(), ++order});
        int childOrder = 0;
        for (const QJsonValue& child : item.toObject().value("children"_L1).toArray())
            kept.append(
                {nextCid++, parent, child.toObject().value("name"_L1).toString().trimmed(), ++childOrder});
    }
    shop.categories = kept;
    succeed(res, u"分类已保存"_s);
}

void notFound(State&, const Request&, httplib::Response& res)
{
    sendNotFound(res, u"找不到该页面。"_s);
}

void wrongMethod(State&, const Request&, httplib::Response& res)
{
    // Answers 405 with a message page; the peer is given this handler as its third argument.
    sendGbk(res, messagePage(u"405"_s, u"请求方式不对。"_s), "text/html", 405);
}

} // namespace

const Peer& shopAdminPeer()
{
    static const Route routes[] = {
        {"GET", "/design.htm", need::Token, design},
        {"GET", "/layout.htm", need::Nothing, layout}, // checks its sid and page itself
        {"GET", "/widget/moduleForm.htm", need::Sid, moduleForm},
        {"GET", "/template/customStyle.htm", need::Sid, styleForm},
        {"GET", "/jsonResult.htm", need::Token | need::Sid, switchToNewTemplates},
        {"GET", "/releaseSite.htm", need::Token, release}, // answers a stale sid its own way
        {"GET", "/layout/layoutOpt.htm", need::Token | need::Sid, saveLayout},
        {"GET", "/template/templateStyle.htm", need::Token | need::Sid, saveStyle},
        {"POST", "/module/moduleForm.htm", need::Token | need::Sid | need::InBody, saveShopSign},
        {"POST", "/module/moduleSave.htm", need::Token | need::Sid, saveCustomContent},
        {"POST", "/category/index.htm", need::Token | need::InBody, saveCategories},
    };
    // The last argument gives the peer-wide needs that hold for every route in this table.
    static const Peer peer{routes, notFound, wrongMethod, need::Session | need::Shop};
    return peer;
}

} // namespace sandbox
