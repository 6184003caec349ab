/*
 * Builds and queries the sandbox's in-memory shop model. seed() empties shops, accounts and
 * sessions, reloads the catalogue and its use counts, then adds the default shops and any numbered
 * test shops through addShop(). Each new shop gets its edition's default layout, the seller's own
 * decoration unless it is the demonstration shop, a published copy of that site, and five
 * categories. Widget, sid and category ids come from counters that seed() never resets, so they
 * keep growing across reseeds. shopOf() and viewOf() are the read side: which shop a request
 * speaks for, and what a visitor sees of it.
 */
#include "sandbox/shopmodel.h"

#include "sandbox/wire.h"

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// The layouts the program sends, with the header and footer ids put in; used to show a
// template the way a decorated shop would look.
QString pageJsonFor(Edition edition, qint64 header, qint64 footer)
{
    // Basic and every other edition differ only in the body: the other layout has an extra
    // container before the one with pid 1, and fewer modules in that one. %1 and %2 take the
    // header and footer container ids; every module id is 0.
    if (edition == Edition::Basic)
        return u"{hd:[{id:%1,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,main:[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],ft:[{id:%2,pid:33,main:[]}]}"_s
            .arg(header)
            .arg(footer);
    return u"{hd:[{id:%1,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:231,main:[{id:0,pid:5003},{id:0,pid:5003}]},{id:0,pid:1,main:[{id:0,pid:4004}],sub:[{id:0,pid:4010}]}],ft:[{id:%2,pid:33,main:[]}]}"_s
        .arg(header)
        .arg(footer);
}

// What the seller made of the shop before any template: a sign, colours and custom content
// unlike every template's, so that a value lost by a decoration or a restore shows.
void addOwnDecoration(Shop& shop, Edition edition, const Addresses& at, qint64& nextWidgetId)
{
    // Only site is changed here; addShop copies site to published afterwards, so both start out
    // with this look.
    shop.site.style.skinValue = u"brown"_s;
    shop.site.style.headerColor = u"#5b3a29"_s;
    shop.site.style.bodyColor = u"#f6efe6"_s;
    // Each call takes the next widget id, after those defaultLayout has already drawn from the
    // same counter.
    const auto custom = [&](const QString& html) {
        Module m;
        m.widgetId = nextWidgetId++;
        m.pid = pid::CustomContent;
        m.content = html;
        return m;
    };
    for (Container& c : shop.site.layout.hd)
        for (Module& m : c.main)
            if (m.pid == pid::ShopSign) {
                // The picture name carries the shop id, so every shop's sign differs from a
                // template's banner picture.
                m.picture = at.pictureUrl(u"shop%1-sign.png"_s.arg(shop.shopId));
                m.contentHeight = 150;
            }
    // The title is HTML-escaped before it goes into the markup; containers of any other pid get no
    // custom content.
    for (Container& c : shop.site.layout.bd) {
        if (c.pid != pid::TwoColumns)
            continue;
        // prepend puts the notice ahead of the default modules of that container's main list.
        c.main.prepend(custom(
            u"<div class=\"own\"><h2>%1</h2><p>本店公告：满 50 元包邮 & 七天无理由退换。</p></div>"_s.arg(
                shop.title.toHtmlEscaped())));
        // The text's angle brackets are already written as entities, so it is kept as given rather
        // than escaped.
        if (edition == Edition::Professional)
            c.main.append(custom(u"<p style=\"color:#5b3a29\">店主推荐：<b>本周特价</b> &lt;限量&gt;</p>"_s));
    }
}

} // namespace

QString Addresses::hostAndPort(Service s) const
{
    return hosts[static_cast<int>(s)] + u':' + QString::number(ports[static_cast<int>(s)]);
}

QString Addresses::baseUrl(Service s) const
{
    return scheme + u"://"_s + hostAndPort(s);
}

QString Addresses::shopAddress(int shopId) const
{
    return baseUrl(Service::Front) + u"/shop%1.htm"_s.arg(shopId);
}

QString Addresses::loginUrl(const QString& redirect) const
{
    // The redirect is percent-encoded as UTF-8 so that it stays a single query value.
    return baseUrl(Service::Login) + u"/member/login.jhtml?style=mini&TPL_redirect_url="_s +
           urlEncodeUtf8(redirect);
}

QString Addresses::pictureUrl(const QString& name) const
{
    return baseUrl(Service::TemplateWeb) + u"/pic/"_s + name;
}

int ShopModel::addShop(const Account& owner, Edition edition, bool offer, const QString& title, int shopId)
{
    Shop shop;
    // A positive shopId is used as given, anything else takes the next free id; nextShopId then
    // moves past it, so adding shop 5 while it is 3 leaves it at 6. An id already in shops is
    // replaced at the insert below.
    shop.shopId = shopId > 0 ? shopId : nextShopId++;
    nextShopId = std::max(nextShopId, shop.shopId + 1);
    shop.nick = owner.nick;
    shop.title = title.isEmpty() ? owner.nick + u"的小店"_s : title;
    shop.edition = edition;
    shop.newTemplateOffer = edition == Edition::Professional && offer;
    shop.sid = nextSid++;
    // The page id is derived from the shop id: shop 1002 gets 700000 + 1002 = 701002.
    shop.pageId = 700000 + shop.shopId;
    shop.site.layout = defaultLayout(edition, nextWidgetId);
    // The demonstration shop keeps the plain default layout here; seedDefaultAccounts gives it a
    // template's site afterwards.
    if (shop.shopId != Sandbox::kDemoShopId)
        addOwnDecoration(shop, edition, at, nextWidgetId);
    shop.published = shop.site;
    // A shop has a two-level category tree of its own, which a decoration replaces.
    shop.categories = {{nextCid, 0, u"新品上架"_s, 1},
                       {nextCid + 1, 0, u"热销宝贝"_s, 2},
                       {nextCid + 2, nextCid, u"春季新款"_s, 1},
                       {nextCid + 3, nextCid, u"夏季新款"_s, 2},
                       {nextCid + 4, nextCid + 1, u"充值卡"_s, 1}};
    // Each shop reserves five consecutive category ids; the three children name the first two
    // entries by id, so the block must be taken whole before another shop starts.
    nextCid += 5;
    shops.insert(shop.shopId, shop);
    // An owner without a login, such as the demonstration owner, gets a shop but no account, so
    // account() and session lookups never find it.
    if (!owner.login.isEmpty()) {
        Account a = owner;
        a.shopId = shop.shopId;
        accounts.append(a);
    }
    return shop.shopId;
}

void ShopModel::seed(const Addresses& at, bool defaultAccounts, int manyShops)
{
    // Kept so that later addShop calls can build picture addresses for a shop's own decoration.
    this->at = at;
    shops.clear();
    accounts.clear();
    sessions.clear();
    // Only the shop id counter restarts; the widget, sid and category counters carry on.
    nextShopId = Sandbox::kBasicShopId;
    catalogue = buildCatalogue();
    useCounts.clear();
    // Use counts start from each template's own value and then change independently of the
    // catalogue.
    for (const TemplateSpec& t : catalogue)
        useCounts.insert(t.id, t.useCount);
    recommendCursor = 0;
    if (defaultAccounts)
        seedDefaultAccounts(at);
    for (int i = 1; i <= manyShops; ++i) {
        // Editions cycle every three shops: i = 1, 4, 7 are Basic, i = 2, 5 Professional with the
        // offer, i = 3, 6 Professional without it.
        const Edition edition = i % 3 == 1 ? Edition::Basic : Edition::Professional;
        // Shop id 0 lets addShop choose, so these follow the default shops' ids.
        addShop({Sandbox::manyShopsLogin(i), u"多店%1号"_s.arg(i), Sandbox::manyShopsPassword(i), 0}, edition,
                i % 3 == 2, u"多店测试铺%1"_s.arg(i));
    }
}

void ShopModel::seedDefaultAccounts(const Addresses& at)
{
    // The demonstration shop that basic templates link to, shown with a template's look.
    Account demoOwner{QString(), u"Ordalo演示"_s, QString(), 0};
    addShop(demoOwner, Edition::Basic, false, u"Ordalo 演示店铺"_s, Sandbox::kDemoShopId);
    // The reference into shops is used only before the next addShop inserts into the map.
    Shop& demo = shops[Sandbox::kDemoShopId];
    // If template 101 is absent from the catalogue, the demonstration shop keeps its default
    // layout.
    if (const TemplateSpec* t = templateById(101)) {
        demo.site = templateSite(*t, at);
        demo.published = demo.site;
    }
    addShop({u"basic"_s, u"小鱼儿"_s, u"basic123"_s, 0}, Edition::Basic, false, u"小鱼儿充值小铺"_s,
            Sandbox::kBasicShopId);
    addShop({u"pro"_s, u"云端数码"_s, u"pro123"_s, 0}, Edition::Professional, true, u"云端数码专营店"_s,
            Sandbox::kProfessionalOfferedShopId);
    addShop({u"switched"_s, u"星河百货"_s, u"switched123"_s, 0}, Edition::Professional, false,
            u"星河百货旗舰店"_s, Sandbox::kProfessionalSwitchedShopId);
    // This account has shop id 0 and no shop at all.
    accounts.append({u"noshop"_s, u"路人甲"_s, u"noshop123"_s, 0});
}

const Account* ShopModel::account(const QString& loginOrNick) const
{
    // An empty query never matches, not even an account with an empty login; the first account
    // whose login or nick equals the query wins.
    for (const Account& a : accounts)
        if (!loginOrNick.isEmpty() && (a.login == loginOrNick || a.nick == loginOrNick))
            return &a;
    return nullptr;
}

int ShopModel::shopOf(const QByteArray& sessionCookie, const QString& nick, const QByteArray& path) const
{
    // A cookie is tried first, then the nick, then the path; a session whose account has shop id 0
    // returns 0 here without trying the other two.
    if (const auto session = sessions.constFind(sessionCookie); session != sessions.constEnd())
        if (const Account* a = account(session->login))
            return a->shopId;
    // The demonstration shop is never chosen by nick.
    if (!nick.isEmpty())
        for (const Shop& s : shops)
            if (s.nick == nick && s.shopId != Sandbox::kDemoShopId)
                return s.shopId;
    // The front page: /shop<id>.htm
    if (path.startsWith("/shop") && path.endsWith(".htm")) {
        bool ok = false;
        // "/shop" is 5 characters and ".htm" 4, so "/shop1002.htm" (13 long) yields mid(5, 4) =
        // "1002"; "/shop.htm" yields an empty string, which does not parse.
        const int id = path.mid(5, path.size() - 9).toInt(&ok);
        if (ok && shops.contains(id))
            return id;
    }
    return 0;
}

Shop* ShopModel::shopOfNick(const QString& nick)
{
    // The returned pointer points into shops and must not be kept across an insert or removal.
    for (Shop& s : shops)
        if (s.nick == nick && s.shopId != Sandbox::kDemoShopId)
            return &s;
    return nullptr;
}

const TemplateSpec* ShopModel::templateById(qint64 id) const
{
    // Linear search; the pointer is only good until the next seed() rebuilds the catalogue.
    for (const TemplateSpec& t : catalogue)
        if (t.id == id)
            return &t;
    return nullptr;
}

Site ShopModel::templateSite(const TemplateSpec& t, const Addresses& at)
{
    Site site;
    Layout empty;
    // The header and footer containers take two fresh ids, and the counter moves past them before
    // the merge draws any more.
    const auto requested = parsePageJson(pageJsonFor(t.edition, nextWidgetId, nextWidgetId + 1));
    nextWidgetId += 2;
    // Merging into an empty layout means the result holds only what the requested JSON describes.
    site.layout = mergeLayout(empty, *requested, nextWidgetId);
    site.style.skinValue = t.skinValue;
    // skinColor is stored without the leading '#', and header and body get the same colour.
    site.style.headerColor = u'#' + t.skinColor;
    site.style.bodyColor = u'#' + t.skinColor;
    int custom = 0;
    // modules() gives const pointers, so each module is looked up again by widget id to change it.
    for (const Module* m : site.layout.modules()) {
        Module* mm = site.layout.module(m->widgetId);
        if (mm->pid == pid::ShopSign)
            mm->picture = at.pictureUrl(u"%1-banner.png"_s.arg(t.id));
        else if (mm->pid == pid::CustomContent) {
            // Custom modules are counted in layout order: in a professional template the first
            // gets professionalContent1 and every later one professionalContent2.
            ++custom;
            if (t.edition == Edition::Basic)
                mm->content = basicContent(t, at.shopAddress(Sandbox::kDemoShopId));
            else
                mm->content = custom == 1 ? professionalContent1(t) : professionalContent2(t);
        }
    }
    return site;
}

ShopView ShopModel::viewOf(const Shop& shop) const
{
    ShopView v;
    v.shopId = shop.shopId;
    v.title = shop.title;
    v.nick = shop.nick;
    v.edition = shop.edition;
    // The published site wins when there is one; otherwise visitors see the working site.
    v.site = shop.published.value_or(shop.site);
    v.categories = shop.categories;
    // The header and footer components belong to the shop, published or not.
    if (!v.site.layout.hd.isEmpty())
        v.site.layout.hd.first().widgetId = shop.site.layout.headerWidgetId();
    // Only the first header and footer container ids are overwritten, from the working site; an
    // empty hd or ft list stays empty.
    if (!v.site.layout.ft.isEmpty())
        v.site.layout.ft.first().widgetId = shop.site.layout.footerWidgetId();
    return v;
}

} // namespace sandbox
