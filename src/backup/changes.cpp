/*
 * Builds the before-and-after views that the change preview shows, and works out what a backup
 * cannot put back. The "now" column comes from a Backup through viewOf. For a template, the
 * "after" column is parsed back out of the request texts that site builds: the page json, the
 * style address, the sign and module-save bodies and the category items. markCategories then marks
 * the categories found on one side only, and changedParts compares the two columns part by part.
 * previewableHtml rewrites table tags so Qt's rich text shows their CSS backgrounds and widths.
 */
#include "backup/changes.h"

#include "net/codepage.h"
#include "site/requests.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace backup {

using namespace site;

namespace {

// A form value as the site decodes it: '+' a space, "%XX" GBK bytes.
QString formText(QString value)
{
    // '+' is replaced before percent-decoding, so an encoded %2B still comes out as a plus:
    // "a+b%2B" gives "a b+". toLatin1 keeps the %XX text byte for byte before the bytes are read
    // as GBK.
    value.replace(u'+', u' ');
    return gbkDecode(QByteArray::fromPercentEncoding(value.toLatin1()));
}

QString formField(const QString& body, const QString& name)
{
    // Returns the first pair whose name equals `name` exactly. A pair without '=' or with an empty
    // name is skipped, and an absent field gives an empty string.
    for (const QString& pair : body.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0 && QStringView(pair).left(eq) == name)
            return formText(pair.mid(eq + 1));
    }
    return {};
}

LayoutNames namesOf(const PageLayout& layout)
{
    // Each container adds its main modules, then its sub modules, so names keep page order within
    // a region.
    const auto names = [](const QList<LayoutContainer>& containers) {
        QStringList out;
        for (const LayoutContainer& c : containers)
            for (const QList<LayoutModule>* list : {&c.main, &c.sub})
                for (const LayoutModule& m : *list)
                    out << moduleName(m.pid);
        return out;
    };
    return {names(layout.hd), names(layout.bd), names(layout.ft)};
}

// The colour of a CSS background value ("#c00", "red", "url(a.png) no-repeat #fff",
// "rgb(201, 48, 44)") as "#rrggbb"; empty when it names none.
QString backgroundColour(const QString& value)
{
    // The rgb()/rgba() form is tried first. Each channel is clamped to 255, so rgb(300, 0, 0)
    // gives "#ff0000"; an rgba alpha is ignored. The third number may end at ',' or ')', so both
    // forms match.
    static const QRegularExpression rgb(uR"(rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*[,)])"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = rgb.match(value); m.hasMatch())
        return QColor(std::min(m.captured(1).toInt(), 255), std::min(m.captured(2).toInt(), 255),
                      std::min(m.captured(3).toInt(), 255))
            .name();
    static const QRegularExpression blank(u"\\s+"_s);
    // Otherwise each whitespace-separated token is tried as a colour. In "url(a.png) no-repeat
    // #fff" the first two fail and "#fff" gives "#ffffff". A token with zero alpha, such as
    // "transparent", is passed over.
    for (const QString& token : value.split(blank, Qt::SkipEmptyParts))
        if (const QColor colour = QColor::fromString(token); colour.isValid() && colour.alpha() > 0)
            return colour.name();
    return {};
}

QString styleValue(const QString& style, const QString& property)
{
    // A declaration starts at the style's start or after ';', and its value runs to the next ';'.
    // Property names compare case-insensitively.
    static const QRegularExpression declaration(uR"((?:^|;)\s*([a-zA-Z-]+)\s*:\s*([^;]*))"_s);
    QString value;
    for (auto it = declaration.globalMatch(style); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1).compare(property, Qt::CaseInsensitive) == 0)
            value = m.captured(2).trimmed(); // the last one wins, as in CSS
    }
    return value;
}

QString attribute(const QString& attributes, const QString& name)
{
    // `name` goes into the pattern unescaped, so it must be a plain word. The value may be
    // double-quoted, single-quoted or bare; only one of the three groups matches, so joining them
    // gives it. The name must start the text or follow whitespace, so "data-width" is not read as
    // "width".
    const QRegularExpression attribute(
        uR"re((?:^|\s)%1\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"_s.arg(name),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = attribute.match(attributes);
    if (!m.hasMatch())
        return {};
    return m.captured(1) + m.captured(2) + m.captured(3);
}

bool hasAttribute(const QString& attributes, const QString& name)
{
    // Only the name followed by '=' counts, so an attribute written without a value is not seen.
    const QRegularExpression named(uR"((?:^|\s)%1\s*=)"_s.arg(name),
                                   QRegularExpression::CaseInsensitiveOption);
    return named.match(attributes).hasMatch();
}

QStringList contentsOf(const Backup& b)
{
    QStringList out;
    // Contents follow the layout's custom-content modules, not the order they were stored in. A
    // module whose content was not read adds nothing, so the list can be shorter than the module
    // count.
    for (const LayoutModule& m : b.layout.modules()) {
        if (m.pid != kCustomContentPid)
            continue;
        for (const CustomContent& c : b.customContents)
            if (c.widgetId == m.widgetId)
                out << c.content;
    }
    return out;
}

// The colours of the style request, read back from its address as the site reads them.
Colours coloursOfStyleUrl(const QString& url)
{
    // Only the text after the first '?' is the query. Values are fetched still encoded and decoded
    // by formText, as the form is. Each background colour is the first "#…" after
    // "background-color:" in its field, and empty when there is none.
    const QUrlQuery query(url.section(u'?', 1));
    static const QRegularExpression colour(u"background-color:\\s*(#[0-9A-Za-z]*)"_s);
    const auto field = [&query](const QString& name) {
        return formText(query.queryItemValue(name, QUrl::FullyEncoded));
    };
    return {colour.match(field(u"hdbgimg"_s)).captured(1), colour.match(field(u"bdbgimg"_s)).captured(1),
            field(u"skinvalue"_s)};
}

using Key = std::pair<QString, QString>; // parent's name, name

// A top-level category has an empty parent name. The same name under two parents makes two keys,
// while a duplicate name under one parent makes equal keys.
QList<Key> keysOf(const QList<CategoryNode>& tree)
{
    QList<Key> out;
    for (const CategoryNode& top : tree) {
        out.append({QString(), top.name});
        for (const CategoryNode& child : top.children)
            out.append({top.name, child.name});
    }
    return out;
}

// Marks each node whose key is absent from `other`; a node that is present keeps its mark. The
// lookup is linear in `other`.
void markMissing(QList<CategoryNode>& tree, const QList<Key>& other, Mark mark)
{
    for (CategoryNode& top : tree) {
        if (!other.contains(Key{QString(), top.name}))
            top.mark = mark;
        for (CategoryNode& child : top.children)
            if (!other.contains(Key{top.name, child.name}))
                child.mark = mark;
    }
}

// Categories the writes take away are marked in the first tree, those they bring in the second.
void markCategories(PartsView& now, PartsView& after)
{
    // When either side could not be read, nothing is marked, so an unread side does not make
    // everything look added or removed.
    if (!now.categories || !after.categories)
        return;
    const QList<Key> before = keysOf(*now.categories);
    const QList<Key> afterKeys = keysOf(*after.categories);
    // Example: now {A, A/x}, after {A, B}. A/x is marked Removed in now, B Added in after, and A
    // stays Same in both.
    markMissing(*now.categories, afterKeys, Mark::Removed);
    markMissing(*after.categories, before, Mark::Added);
}

PartsView viewOf(const Backup& b)
{
    PartsView v;
    // Without the layout page the layout column stays empty, so that side shows as unread rather
    // than as a shop without modules.
    if (!b.missing.contains(QString(part::kLayout)))
        v.layout = namesOf(b.layout);
    v.colours = b.colours;
    if (b.sign)
        v.signPicture = b.sign->picture;
    // Any missing entry starting with "custom-content:" means some content was not read; the whole
    // column is then left empty rather than showing a partial list.
    bool contentsRead = true;
    for (const QString& part : b.missing)
        contentsRead = contentsRead && !part.startsWith("custom-content:"_L1);
    if (contentsRead)
        v.contents = contentsOf(b);
    if (b.categories)
        v.categories = treeOf(*b.categories);
    return v;
}

} // namespace

QString previewableHtml(const QString& html)
{
    // Only the opening tags of table, tr, td and th are rewritten. Group 2 is the attribute text
    // and group 3 a self-closing slash; both are put back around the added attributes.
    static const QRegularExpression tableTag(uR"(<(table|tr|td|th)(\s[^>]*?)?(/?)>)"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression collapse(uR"(border-collapse\s*:[^;"']*;?)"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    // Takes a plain number, px or %: "120px" becomes width="120" and "50%" stays "50%", while
    // "auto" or an em value adds nothing.
    static const QRegularExpression length(uR"(^(\d+(?:\.\d+)?)(px|%)?$)"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype done = 0;
    for (auto it = tableTag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString attributes = m.captured(2);
        const QString style = attribute(attributes, u"style"_s);
        QString added;
        // An existing bgcolor attribute wins. Otherwise background-color is tried, then the
        // background shorthand: style="background:#c00 url(a.png)" adds bgcolor="#cc0000".
        if (!hasAttribute(attributes, u"bgcolor"_s)) {
            QString colour = backgroundColour(styleValue(style, u"background-color"_s));
            if (colour.isEmpty())
                colour = backgroundColour(styleValue(style, u"background"_s));
            if (!colour.isEmpty())
                added += uR"( bgcolor="%1")"_s.arg(colour.toHtmlEscaped());
        }
        if (!hasAttribute(attributes, u"width"_s))
            if (const auto w = length.match(styleValue(style, u"width"_s)); w.hasMatch())
                added +=
                    uR"( width="%1")"_s.arg(w.captured(1) + (w.captured(2) == "%"_L1 ? u"%"_s : QString()));
        // border-collapse declarations are removed from the whole attribute text, not only from
        // the style value.
        attributes.replace(collapse, QString());
        // Text between tags is copied as it stands; `done` is the end of the last tag rewritten,
        // and the tail after the last match is added after the loop.
        out += QStringView(html).mid(done, m.capturedStart() - done);
        out += u'<' + m.captured(1) + attributes + added + m.captured(3) + u'>';
        done = m.capturedEnd();
    }
    out += QStringView(html).mid(done);
    return out;
}

QString moduleName(int pid)
{
    // Any kind not listed shows as "模块 " and its number, so no module drops out of the layout
    // lines.
    switch (pid) {
    case kShopSignPid:
        return u"店招"_s;
    case 5002:
        return u"导航"_s;
    case kCustomContentPid:
        return u"自定义内容区"_s;
    case 4004:
        return u"宝贝推荐"_s;
    case 4010:
        return u"宝贝分类"_s;
    case 4031:
        return u"宝贝排行榜"_s;
    default:
        return u"模块 %1"_s.arg(pid);
    }
}

std::optional<PageLayout> layoutOfPageJson(const QString& pageJson)
{
    // The page json is matched as text, not parsed, since its keys are unquoted. A container is
    // {id:…,pid:N,main:[…]} with an optional sub:[…]. Neither list may hold brackets, so a
    // container with nested lists does not match and is left out.
    static const QRegularExpression container(
        uR"(\{id:([^,{}\[\]]*),pid:(\d+),main:\[([^\[\]]*)\](?:,sub:\[([^\[\]]*)\])?\})"_s);
    static const QRegularExpression module(uR"(\{id:([^,{}\[\]]*),pid:(\d+)\})"_s);
    const qsizetype hd = pageJson.indexOf("hd:["_L1);
    const qsizetype bd = pageJson.indexOf("bd:["_L1);
    const qsizetype ft = pageJson.indexOf("ft:["_L1);
    // The regions must come in the order hd, bd, ft. Each region runs to the next one's start, and
    // the footer runs to the end. A missing or out-of-order region means the layout does not read.
    if (hd < 0 || bd < hd || ft < bd)
        return std::nullopt;
    const auto containers = [&](qsizetype from, qsizetype to) {
        QList<LayoutContainer> out;
        const QString region = pageJson.mid(from, to - from);
        for (auto c = container.globalMatch(region); c.hasNext();) {
            const QRegularExpressionMatch m = c.next();
            LayoutContainer lc{m.captured(1), m.captured(2).toInt(), {}, {}};
            // A container without sub has an empty capture 4, so its sub list stays empty.
            for (auto [list, text] : {std::pair{&lc.main, m.captured(3)}, std::pair{&lc.sub, m.captured(4)}})
                for (auto i = module.globalMatch(text); i.hasNext();) {
                    const QRegularExpressionMatch mm = i.next();
                    list->append({mm.captured(1), mm.captured(2).toInt(), {}});
                }
            out.append(lc);
        }
        return out;
    };
    return PageLayout{containers(hd, bd), containers(bd, ft), containers(ft, pageJson.size())};
}

std::optional<QList<CategoryNode>> treeOfShopClassInfo(const QString& shopClassInfo)
{
    QJsonParseError error;
    // The saved items are a comma-separated run of objects, so brackets make them one JSON array.
    // Text that is not valid JSON gives nothing.
    const QJsonDocument doc = QJsonDocument::fromJson((u'[' + shopClassInfo + u']').toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<CategoryNode> out;
    // Only two levels are read; a missing name becomes an empty one, and any deeper children are
    // ignored.
    for (const QJsonValue& top : doc.array()) {
        CategoryNode node{top[u"name"_s].toString(), Mark::Same, {}};
        for (const QJsonValue& child : top[u"children"_s].toArray())
            node.children.append({child[u"name"_s].toString(), Mark::Same, {}});
        out.append(node);
    }
    return out;
}

QList<CategoryNode> treeOf(const QList<Category>& categories)
{
    // stable_sort keeps equal sortOrders in their input order. Tops are the categories with
    // parentCid 0 and children match on parentCid == cid, so a category whose parent is not a top
    // never shows.
    QList<Category> sorted = categories;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Category& a, const Category& b) { return a.sortOrder < b.sortOrder; });
    QList<CategoryNode> out;
    for (const Category& top : std::as_const(sorted)) {
        if (top.parentCid != 0)
            continue;
        CategoryNode node{top.name, Mark::Same, {}};
        for (const Category& child : std::as_const(sorted))
            if (child.parentCid == top.cid)
                node.children.append({child.name, Mark::Same, {}});
        out.append(node);
    }
    return out;
}

ChangePlan planForTemplate(const Backup& now, const TemplateDetail& detail, const ShopContext& shop,
                           Edition edition, const QString& demoShopAddress, const QString& shopUrl)
{
    ChangePlan plan;
    plan.now = viewOf(now);
    PartsView& after = plan.after;
    // The after layout is read back from the page json the layout request sends for this edition;
    // if that does not parse, the column stays empty and the window disables its tick.
    if (const auto layout =
            layoutOfPageJson(site::pageJson(edition, shop.HeaderWidgetId, shop.FooterWidgetId)))
        after.layout = namesOf(*layout);
    // The style address is built against a placeholder origin only to be parsed again; only its
    // query is read.
    after.colours = coloursOfStyleUrl(
        site::styleUrl({u"http"_s, u"localhost"_s}, shop, detail.skincolor, detail.backgroundcolor));
    after.signPicture = formField(site::shopSignBody(shop, detail.shopbanner, {}), u"picture"_s);
    QStringList contents;
    // One content per module save, in the order the saves come; a save without a content field
    // adds an empty string.
    for (const site::PostRequest& save :
         site::moduleSaves(edition, shop, {}, detail, demoShopAddress, shopUrl))
        contents << formField(save.body, u"content"_s);
    after.contents = contents;
    after.categories = treeOfShopClassInfo(detail.shopclassinfo);
    markCategories(plan.now, plan.after);
    // A switch is due only for the professional edition, on a shop the backup found on the old
    // template system.
    plan.switchDue = edition == Edition::Professional && now.oldTemplateSystem;
    return plan;
}

QStringList emptiedBySwitch(const decoration::Parts& ticked)
{
    // The categories live in the open API: the move leaves them alone.
    const decoration::Parts emptied{!ticked.layout, !ticked.colours, !ticked.shopSign, !ticked.customContent,
                                    false};
    // Example: with only the colours ticked, the layout, sign and custom content are named.
    return part::displayNames(part::namesOf(emptied));
}

QStringList changedParts(const ChangePlan& plan, const decoration::Parts& ticked)
{
    const PartsView& now = plan.now;
    const PartsView& after = plan.after;
    // Colours are compared as colours: the style form and the request may spell them apart.
    const auto sameColours = [](const Colours& a, const Colours& b) {
        const auto same = [](const QString& x, const QString& y) {
            return x.compare(y, Qt::CaseInsensitive) == 0;
        };
        return same(a.header, b.header) && same(a.body, b.body) && same(a.skin, b.skin);
    };
    // A part counts only when its after side exists and its now side is missing or differs, so a
    // part the target lacks never counts.
    const auto changes = [](const auto& nowPart, const auto& afterPart, const auto& same) {
        return afterPart && (!nowPart || !same(*nowPart, *afterPart));
    };
    const auto equal = [](const auto& a, const auto& b) { return a == b; };
    // The marks say what goes and comes; the order counts too.
    const auto sameTree = [](const QList<CategoryNode>& a, const QList<CategoryNode>& b) {
        return keysOf(a) == keysOf(b);
    };
    // Without a switch nothing is emptied. With one, each unticked part except the categories is
    // emptied and is named even though it is not written.
    const decoration::Parts emptied = plan.switchDue
                                          ? decoration::Parts{!ticked.layout, !ticked.colours,
                                                              !ticked.shopSign, !ticked.customContent, false}
                                          : decoration::Parts{false, false, false, false, false};
    // Example: switch due, only the colours ticked, and colours equal. The layout, sign and custom
    // content are named because the switch empties them; the colours are not.
    const std::pair<bool, QString> named[] = {
        {emptied.layout || (ticked.layout && changes(now.layout, after.layout, equal)),
         QString(part::kLayout)},
        {emptied.colours || (ticked.colours && changes(now.colours, after.colours, sameColours)),
         QString(part::kColours)},
        {emptied.shopSign || (ticked.shopSign && changes(now.signPicture, after.signPicture, equal)),
         QString(part::kShopSign)},
        {emptied.customContent || (ticked.customContent && changes(now.contents, after.contents, equal)),
         part::customContent(QString())},
        {ticked.categories && changes(now.categories, after.categories, sameTree),
         QString(part::kCategories)},
    };
    QStringList names;
    for (const auto& [changed, name] : named)
        if (changed)
            names << part::displayName(name);
    return names;
}

QList<Shortfall> shortfallsOf(const Backup& target, const PageLayout& now, const decoration::Parts& parts)
{
    // Restoring the layout remakes the backup's modules, so nothing is short, but only when the
    // backup holds the layout page.
    if (parts.layout && !target.missing.contains(QString(part::kLayout)))
        return {};
    QList<Shortfall> out;
    int signs = 0;
    int customs = 0;
    // A module the page gives no id for cannot take a save.
    for (const LayoutModule& m : now.modules()) {
        if (m.widgetId.isEmpty())
            continue;
        // A bool adds 0 or 1.
        signs += m.pid == kShopSignPid;
        customs += m.pid == kCustomContentPid;
    }
    if (parts.shopSign && target.sign && signs == 0)
        out.append({QString(part::kShopSign), u"店铺现在没有店招模块，店招无法还原"_s});
    if (parts.customContent) {
        // Counted as the restore writes them: every custom-content module of the backup takes
        // the next one of the shop, whether or not its content was read.
        QStringList beyond;
        int index = 0;
        for (const LayoutModule& m : target.layout.modules()) {
            if (m.pid != kCustomContentPid)
                continue;
            ++index;
            // A content the backup did not hold is not reported, yet its module still uses a slot.
            // Example: the backup's contents #1 held, #2 not held, #3 held; the shop has 2, so
            // only "3" is listed.
            const bool held = std::any_of(target.customContents.cbegin(), target.customContents.cend(),
                                          [&m](const CustomContent& c) { return c.widgetId == m.widgetId; });
            if (held && index > customs)
                beyond << QString::number(index);
        }
        if (!beyond.isEmpty())
            out.append({part::customContent(QString()),
                        customs == 0 ? u"店铺现在没有自定义内容区，备份中的自定义内容无法还原"_s
                                     : u"店铺现在只有%1个自定义内容区，备份中的第%2个无法还原"_s.arg(
                                           QString::number(customs), beyond.join(u"、"_s))});
    }
    return out;
}

QString shortfallLines(const QList<Shortfall>& shortfalls, QStringView separator)
{
    QStringList lines;
    for (const Shortfall& s : shortfalls)
        lines << s.text;
    return lines.join(separator);
}

ChangePlan planForBackup(const Backup& now, const Backup& target)
{
    ChangePlan plan;
    plan.now = viewOf(now);
    plan.after = viewOf(target);
    markCategories(plan.now, plan.after);
    // Without the shop's layout now there is nothing to hold the backup against.
    if (!now.missing.contains(QString(part::kLayout)))
        plan.shortfalls = shortfallsOf(target, now.layout, decoration::Parts{false, true, true, true, true});
    return plan;
}

} // namespace backup
