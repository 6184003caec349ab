/*
 * Renders every HTML page the sandbox serves as strings: the shop front page, login, seller and
 * decoration pages, module and style forms, and help. Each page starts from head(), which adds the
 * charset meta, the title and shared CSS. Model text goes through esc(), except the custom-content
 * HTML. frontPage() walks a ShopView's header, body and footer containers and hands each module to
 * renderModule(), which picks markup by pid and colours it with the accent skinAccent() gives for
 * the skin. The editing pages read a Shop instead and embed its sid, pageId and widget ids in
 * links and hidden fields.
 */
#include "sandbox/pages.h"

#include "sandbox/catalogue.h"
#include "sandbox/wire.h"

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// toHtmlEscaped replaces <, >, & and double quotes, so the result fits both element text and
// double-quoted attributes.
QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// The title is escaped but the style is inserted as given. Both go in through one two-argument
// arg(), so a % sign in the title is not taken for a placeholder by a later substitution.
QString head(const QString& title, const QString& style = {})
{
    return uR"(<!DOCTYPE html>
<html><head><meta http-equiv="Content-Type" content="text/html; charset=gbk"><title>%1</title>
<style>body{margin:0;font:12px/1.5 "Noto Sans CJK SC","Microsoft YaHei",sans-serif;color:#333}%2</style>
</head>)"_s.arg(esc(title), style);
}

QString colourOr(const QString& colour, const QString& fallback)
{
    return colour.isEmpty() ? fallback : colour;
}

// The shop sign shows its picture at contentHeight pixels, using 120 when that is 0 or below.
// Without a picture it shows an accent-coloured 120-pixel block with the shop title.
QString renderModule(const Module& m, const ShopView& v, const QString& accent)
{
    switch (m.pid) {
    case pid::ShopSign:
        if (!m.picture.isEmpty())
            return uR"(<div class="sign" style="height:%1px"><img src="%2" alt="%3" style="width:950px;height:%1px;display:block"></div>)"_s
                .arg(m.contentHeight > 0 ? m.contentHeight : 120)
                .arg(esc(m.picture), esc(v.title));
        return uR"(<div class="sign" style="height:120px;background:%1"><h1>%2</h1></div>)"_s.arg(
            accent, esc(v.title));
    case pid::Navigation: {
        // Starts with the home link, then adds one link per top-level category (parentCid 0), in
        // the order the categories are listed.
        QString items = u"<a href=\"#\">首页</a>"_s;
        for (const Category& c : v.categories)
            if (c.parentCid == 0)
                items += u"<a href=\"#\">%1</a>"_s.arg(esc(c.name));
        return uR"(<div class="nav" style="background:%1">%2</div>)"_s.arg(accent, items);
    }
    // The saved content is inserted without escaping; empty content shows a dashed placeholder
    // instead.
    case pid::CustomContent:
        // The seller's own HTML, shown as the marketplace shows it.
        return u"<div class=\"custom\">%1</div>"_s.arg(
            m.content.isEmpty() ? u"<p class=\"empty\">(自定义内容区：尚无内容)</p>"_s : m.content);
    case pid::ItemList: {
        QString cells;
        // Eight placeholder items, numbered 1 to 8 and priced 9 + 6i, so the first costs 15.00 and
        // the last 57.00. The picture tint is the accent with "22" appended.
        for (int i = 1; i <= 8; ++i)
            cells +=
                uR"(<li><div class="pic" style="background:%1"></div><p>宝贝 %2</p><b style="color:%3">￥ %4.00</b></li>)"_s
                    .arg(accent + u"22"_s)
                    .arg(i)
                    .arg(accent)
                    .arg(9 + i * 6);
        return u"<div class=\"box\"><h3 style=\"background:%1\">宝贝推荐</h3><ul class=\"items\">%2</ul></div>"_s
            .arg(accent, cells);
    }
    // Two levels only: each top-level category with its direct children nested under it, both in
    // list order. Deeper categories are not drawn, and an empty result shows a placeholder item.
    case pid::CategoryTree: {
        QString list;
        for (const Category& c : v.categories) {
            if (c.parentCid != 0)
                continue;
            QString children;
            for (const Category& child : v.categories)
                if (child.parentCid == c.cid)
                    children += u"<li>%1</li>"_s.arg(esc(child.name));
            list += u"<li><b>%1</b>%2</li>"_s.arg(
                esc(c.name), children.isEmpty() ? QString() : u"<ul>%1</ul>"_s.arg(children));
        }
        if (list.isEmpty())
            list = u"<li>(暂无分类)</li>"_s;
        return u"<div class=\"box\"><h3 style=\"background:%1\">宝贝分类</h3><ul class=\"cats\">%2</ul></div>"_s
            .arg(accent, list);
    }
    // A fixed three-line list; only the heading colour comes from the shop.
    case pid::ItemRanking:
        return u"<div class=\"box\"><h3 style=\"background:%1\">宝贝排行榜</h3><ol><li>宝贝 1</li><li>宝贝 2</li><li>宝贝 3</li></ol></div>"_s
            .arg(accent);
    // Any other pid, container kinds included, shows just its caption; for example, pid 9999
    // becomes "模块 9999".
    default:
        return u"<div class=\"box\">%1</div>"_s.arg(esc(moduleCaption(m.pid)));
    }
}

// Concatenates in list order; callers decide whether main or sub comes first.
QString renderModules(const QList<Module>& modules, const ShopView& v, const QString& accent)
{
    QString out;
    for (const Module& m : modules)
        out += renderModule(m, v, accent);
    return out;
}

} // namespace

// The body colour falls back to #f5f5f5 when the style leaves it empty, and the header colour to
// transparent. Each container element carries its pid and widget id as data-componentid and
// data-id.
QString frontPage(const ShopView& v)
{
    const Style& style = v.site.style;
    const QString accent = skinAccent(style.skinValue);
    QString page = head(
        v.title + u" - 淘宝网"_s,
        uR"(#page{width:950px;margin:0 auto}.sign h1{margin:0;padding:40px 30px;color:#fff;font-size:32px}
.nav{height:30px;line-height:30px}.nav a{color:#fff;margin:0 14px;text-decoration:none;font-size:14px}
.custom{margin:10px 0}.empty{color:#999;border:1px dashed #ccc;padding:20px;text-align:center;background:#fff}
.box{background:#fff;margin:10px 0;border:1px solid #e5e5e5}.box h3{margin:0;padding:4px 10px;color:#fff;font-size:14px}
.items{list-style:none;margin:0;padding:10px;overflow:hidden}.items li{float:left;width:160px;margin:6px}
.items .pic{height:140px}.cats{margin:0;padding:8px 8px 8px 24px}.cols{overflow:hidden}
.side{float:left;width:190px}.main{float:right;width:750px}.foot{color:#fff;text-align:center;padding:14px;margin-top:10px}
.notice{background:#fff8d8;border:1px solid #f0d060;padding:6px 10px;margin:6px 0})"_s);
    page += u"<body style=\"background:%1\"><div id=\"page\">"_s.arg(colourOr(style.bodyColor, u"#f5f5f5"_s));
    if (!v.banner.isEmpty())
        page += u"<div class=\"notice\">%1</div>"_s.arg(esc(v.banner));
    for (const Container& c : v.site.layout.hd)
        page +=
            uR"(<div class="J_TLayout hd" data-componentid="%1" data-id="%2" data-max="950" style="background:%3">%4</div>)"_s
                .arg(c.pid)
                .arg(c.widgetId)
                .arg(colourOr(style.headerColor, u"transparent"_s))
                .arg(renderModules(c.main, v, accent));
    for (const Container& c : v.site.layout.bd) {
        // A two-column container puts its sub modules in the 190-pixel side column and its main
        // modules in the 750-pixel main column. Any other body container stacks main, then sub.
        if (c.pid == pid::TwoColumns)
            page +=
                uR"(<div class="J_TLayout cols" data-componentid="%1" data-id="%2"><div class="side">%3</div><div class="main">%4</div></div>)"_s
                    .arg(c.pid)
                    .arg(c.widgetId)
                    .arg(renderModules(c.sub, v, accent), renderModules(c.main, v, accent));
        else
            page += uR"(<div class="J_TLayout" data-componentid="%1" data-id="%2">%3</div>)"_s.arg(c.pid)
                        .arg(c.widgetId)
                        .arg(renderModules(c.main, v, accent) + renderModules(c.sub, v, accent));
    }
    // Footer containers render none of their modules: only the shop title, the owner's nick and
    // the edition label, on the accent colour.
    for (const Container& c : v.site.layout.ft)
        page +=
            uR"(<div class="J_TLayout foot" data-componentid="%1" data-id="%2" data-max="950" style="background:%3">%4 · 掌柜：%5 · %6</div>)"_s
                .arg(c.pid)
                .arg(c.widgetId)
                .arg(accent, esc(v.title), esc(v.nick), editionText(v.edition));
    page += u"</div></body></html>"_s;
    return page;
}

// Both title and message are escaped, so plain text such as a nick is shown literally.
QString messagePage(const QString& title, const QString& message)
{
    return head(title) +
           uR"(<body><div style="margin:40px auto;width:600px;border:1px solid #ddd;padding:20px">
<h2 style="margin-top:0">%1</h2><p>%2</p></div></body></html>)"_s.arg(esc(title), esc(message));
}

QString loginPage(const QString& redirectUrl, const QString& message, const QString& loggedInNick,
                  const QString& continueUrl)
{
    QString page =
        head(u"淘宝网 - 登录"_s,
             uR"(form{padding:8px 14px}label{display:block;margin-top:4px}input.t{width:280px;height:20px}
.msg{color:#c00;height:16px;margin:0}.go{margin-top:8px;width:286px;height:28px;background:#f60;color:#fff;border:0;font-size:14px}
.hint{color:#999;font-size:11px;margin:4px 0 0})"_s);
    page += uR"(<body><form id="J_LoginForm" method="post" action="/member/login.jhtml">
<input type="hidden" name="style" value="mini"><input type="hidden" name="TPL_redirect_url" value="%1">
<p class="msg">%2</p>
<label>账户名 <input class="t" type="text" name="TPL_username" id="TPL_username" autofocus></label>
<label>密码 <input class="t" type="password" name="TPL_password" id="TPL_password"></label>
<button class="go" type="submit">登 录</button>)"_s.arg(esc(redirectUrl), esc(message));
    // A continue link needs both a logged-in nick and a target; otherwise the page lists the
    // sandbox's account names.
    if (!loggedInNick.isEmpty() && !continueUrl.isEmpty())
        page += uR"(<p class="hint">已登录：%1，<a href="%2">继续</a></p>)"_s.arg(esc(loggedInNick),
                                                                                  esc(continueUrl));
    else
        page += u"<p class=\"hint\">沙盒账户：basic / pro / switched / noshop</p>"_s;
    page += u"</form></body></html>"_s;
    return page;
}

QString viewShopPage(const Shop& shop, const QString& nick, const QByteArray& token, const QString& shopUrl)
{
    // The capture reads these values straight out of the page text, so they stand in the
    // head, before anything else that could carry the same words.
    const QString siteCategory = shop.edition == Edition::Basic ? u"1"_s : u"2"_s;
    // siteCategory is 1 for a basic shop and 2 for a professional one. g_config is a list of
    // name=value pairs, each ended by a semicolon. The nick inside g_user passes through
    // urlEncodeUtf8, while the visible nick is HTML-escaped.
    QString page = uR"(<!DOCTYPE html>
<html><head><meta http-equiv="Content-Type" content="text/html; charset=gbk"><title>%1 - 我的店铺</title>
<script type="text/javascript">
var g_config = "siteCategory=%2;siteInstanceId=%3;pageId=%4;shopId=%5;";
var g_user = {"user_nick": "%6", "shop_title": "%7"};
</script>
<style>body{margin:0;font:12px/1.5 sans-serif}.bar{background:#f60;color:#fff;padding:8px 14px;font-size:14px}
.box{margin:14px;border:1px solid #ddd;padding:10px}</style></head>
<body><input type="hidden" id="J_TokenField" name="_tb_token_" value="%8">
<div class="bar">我是卖家 · 店铺管理</div>
<div class="box"><p>店铺：<a href="%9">%1</a></p><p>掌柜：%10 · %11</p></div>
)"_s.arg(esc(shop.title), siteCategory)
                       .arg(shop.sid)
                       .arg(shop.pageId)
                       .arg(shop.shopId)
                       .arg(urlEncodeUtf8(nick), esc(shop.title).replace(u'"', u"'"_s),
                            QString::fromLatin1(token), esc(shopUrl), esc(nick), editionText(shop.edition));
    // Header and footer widget ids come from the working copy, not the published site, and read 0
    // when the layout has no header or footer container.
    page += uR"(<div class="box" data-componentid="23" data-widgetid="%1">店铺页头</div>
<div class="box" data-componentid="33" data-widgetid="%2">店铺页尾</div>
</body></html>)"_s.arg(shop.site.layout.headerWidgetId())
                .arg(shop.site.layout.footerWidgetId());
    return page;
}

QString noShopPage(const QString& nick)
{
    return messagePage(u"您还没有开店"_s, u"%1，您的账户还没有开通店铺。"_s.arg(nick));
}

QString layoutPage(const Shop& shop)
{
    QString page = head(
        u"布局管理 - 店铺装修"_s,
        uR"(.bar{background:#3b5998;color:#fff;padding:8px 14px}.offer{background:#fff3d6;border:1px solid #f0c36d;padding:10px;margin:10px}
ul{list-style:none}li.mod{border:1px solid #ddd;margin:4px 0;padding:4px 8px;width:500px}.part{margin:10px 14px})"_s);
    page += u"<body><div class=\"bar\">店铺装修 · 布局管理 · %1</div>"_s.arg(esc(shop.title));
    // The new-template offer shows only while the shop's newTemplateOffer flag is set.
    if (shop.newTemplateOffer)
        page +=
            uR"(<div class="offer">旺铺专业版新模板系统已上线：<a href="#">一键使用新模板</a>，原有装修将自动备份。</div>)"_s;
    // The first custom area carries a number, the second stands alone: the program finds
    // them by those two captions.
    int customAreas = 0;
    const auto part = [&](const QString& title, const QList<Container>& containers) {
        page += u"<div class=\"part\"><h3>%1</h3>"_s.arg(title);
        for (const Container& c : containers) {
            // Each container lists its modules, main first and then sub. Each entry is tagged with
            // its slot and has an edit link carrying widgetId, sid and pageId.
            page += u"<div class=\"layout\" data-pid=\"%1\" data-widgetid=\"%3\"><h4>%2</h4><ul>"_s.arg(c.pid)
                        .arg(moduleCaption(c.pid))
                        .arg(c.widgetId);
            for (const QList<Module>* list : {&c.main, &c.sub})
                for (const Module& m : *list) {
                    QString caption = moduleCaption(m.pid);
                    // The counter runs over the whole page, header to footer. The first custom
                    // area reads "自定义内容区 1", the second has no number, and a third and fourth read
                    // 3 and 4.
                    if (m.pid == pid::CustomContent && ++customAreas != 2)
                        caption += u" %1"_s.arg(customAreas);
                    page +=
                        uR"(<li class="mod" data-pid="%1" data-slot="%6"><span class="caption">%2</span> <a href="/widget/moduleForm.htm?widgetId=%3&sid=%4&pageId=%5">编辑</a></li>)"_s
                            .arg(m.pid)
                            .arg(caption)
                            .arg(m.widgetId)
                            .arg(shop.sid)
                            .arg(shop.pageId)
                            .arg(list == &c.main ? u"main"_s : u"sub"_s);
                }
            page += u"</ul></div>"_s;
        }
        page += u"</div>"_s;
    };
    part(u"页头"_s, shop.site.layout.hd);
    part(u"页面主体"_s, shop.site.layout.bd);
    part(u"页尾"_s, shop.site.layout.ft);
    page += u"</body></html>"_s;
    return page;
}

QString moduleFormPage(const Shop& shop, const Module& m)
{
    QString page = head(u"编辑模块 - %1"_s.arg(moduleCaption(m.pid)));
    const QString hidden =
        uR"(<input type="hidden" name="widgetId" value="%1"><input type="hidden" name="sid" value="%2"><input type="hidden" name="pageId" value="%3">)"_s
            .arg(m.widgetId)
            .arg(shop.sid)
            .arg(shop.pageId);
    // Only the shop sign and custom content have editable forms. The sign posts picture and the
    // two heights under the field names contentHight and navHight. The custom content posts to
    // moduleSave with the ids both in the query and as hidden fields.
    if (m.pid == pid::ShopSign) {
        page +=
            uR"(<body><form id="J_ModuleForm" method="post" action="/module/moduleForm.htm?_input_charset=utf-8">%1
<input type="hidden" name="action" value="module/ModuleAction"><input type="hidden" name="event_submit_do_SaveParam" value="true">
<input type="hidden" name="bannerType" value="default">
<p>店招图片 <input type="text" name="picture" value="%2"></p>
<p>店招高度 <input type="text" name="contentHight" value="%3"> 导航高度 <input type="text" name="navHight" value="%4"></p>
<button type="submit">保存</button></form></body></html>)"_s.arg(hidden, esc(m.picture))
                .arg(m.contentHeight)
                .arg(m.navHeight);
    } else if (m.pid == pid::CustomContent) {
        page +=
            uR"(<body><form id="J_ModuleForm" method="post" action="/module/moduleSave.htm?_input_charset=utf-8&widgetId=%2&sid=%3&pageId=%4">%1
<p>自定义内容</p><textarea name="content" rows="20" cols="100">%5</textarea>
<button type="submit">保存</button></form></body></html>)"_s.arg(hidden)
                .arg(m.widgetId)
                .arg(shop.sid)
                .arg(shop.pageId)
                .arg(esc(m.content));
    } else {
        // Any other module gets a form with only the hidden ids and no submit button.
        page +=
            u"<body><form id=\"J_ModuleForm\">%1<p>%2：此模块没有可设置的内容。</p></form></body></html>"_s
                .arg(hidden, esc(moduleCaption(m.pid)));
    }
    return page;
}

// A GET form, so saving sends the colours and skin value in the query together with sid; each
// value is pre-filled, escaped.
QString styleFormPage(const Shop& shop)
{
    const Style& style = shop.site.style;
    return head(u"配色 - 店铺装修"_s) +
           uR"(<body><form id="J_StyleForm" method="get" action="/template/templateStyle.htm">
<input type="hidden" name="action" value="template/CustomStyleAction"><input type="hidden" name="sid" value="%1">
<p>页头背景色 <input type="text" name="hdbgcolor" value="%2"></p>
<p>页面背景色 <input type="text" name="bdbgcolor" value="%3"></p>
<p>配色方案 <input type="text" name="skinvalue" value="%4"></p>
<button type="submit">保存</button></form></body></html>)"_s.arg(shop.sid)
               .arg(esc(style.headerColor), esc(style.bodyColor), esc(style.skinValue));
}

QString designPage(const Shop& shop)
{
    QString page = head(u"店铺装修 - 版本信息"_s);
    page +=
        u"<body><table style=\"margin:20px\"><tr><td>店铺：</td><td>%1</td></tr><tr><td>当前版本：</td><td>"_s
            .arg(esc(shop.title));
    // The professional label is split by a line break and indentation between 旺铺 and 专业版. The
    // basic label is a single run, followed by an upgrade link.
    if (shop.edition == Edition::Professional)
        page += u"旺铺\n                专业版\n"_s;
    else
        page += u"旺铺基础版 <a href=\"#\">升级到旺铺专业版</a>"_s;
    page += u"</td></tr></table></body></html>"_s;
    return page;
}

// Static text, with no shop data.
QString helpPage()
{
    return head(u"Ordalo 使用帮助"_s, u"div{width:760px;margin:20px auto}h2{color:#f60}"_s) + uR"(<body><div>
<h2>Ordalo 淘宝一键装修 · 使用帮助</h2>
<ol>
<li>点击“登录淘宝”，在弹出的窗口中登录您的淘宝账户。</li>
<li>在“一键装修模板”中选择模板分类，再从下拉列表中选择模板；右侧显示模板预览。</li>
<li>模板的版本（旺铺基础版或旺铺专业版）必须与您店铺的版本一致。</li>
<li>点击“开始装修”。专业版店铺如尚未启用新模板系统，会先切换，请再次点击“开始装修”。</li>
<li>装修完成后，点击店铺地址查看效果。</li>
</ol>
<p>本页面由 ordalo-sandbox 提供。</p></div></body></html>)"_s;
}

} // namespace sandbox
