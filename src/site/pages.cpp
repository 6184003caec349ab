/*
 * Reads the shop-administration site's layout and form pages and the open API's XML answers into
 * plain structures, and writes layout and category texts back out. readLayoutPage walks the layout
 * page token by token and keeps track of the current part, so each container and module attaches
 * to the last container of that part. pageJsonOf turns such a PageLayout back into the layout
 * request's text. readFormFields and fieldValue pull named form values, and readCategories and
 * shopClassInfoOf carry the category tree from the API answer to the save's items. Every reader
 * resolves entities through htmlUnescape, mostly by way of the private attribute helper.
 */
#include "site/pages.h"

#include "net/http.h"
#include "net/textutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace site {

QList<LayoutModule> PageLayout::modules() const
{
    QList<LayoutModule> out;
    // Parts go in hd, bd, ft order, and within each container main comes before sub.
    for (const QList<LayoutContainer>* part : {&hd, &bd, &ft})
        for (const LayoutContainer& c : *part)
            out << c.main << c.sub;
    return out;
}

QString styleFormUrl(const toolkit::Endpoint& admin, const ShopContext& shop)
{
    // Sid and PageId are percent-encoded, so an "&" or "#" in either cannot add or cut a
    // parameter.
    return admin.base() + "/template/customStyle.htm?sid="_L1 + encodeUnreserved(shop.Sid) + "&pageId="_L1 +
           encodeUnreserved(shop.PageId);
}

QString htmlUnescape(const QString& text)
{
    // Without an '&' no entity can match, so the text is returned as it is.
    if (!text.contains(u'&'))
        return text;
    // A semicolon is required: "&amp" without one is left untouched. Decimal references take up to
    // 7 digits, hex up to 6.
    static const QRegularExpression entity(u"&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]+);"_s);
    QString out;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // This copies the plain text between the previous entity's end and this one's start.
        out += QStringView(text).mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        QString replacement;
        if (name.startsWith(u'#')) {
            bool ok = false;
            // "#x41" is read as hex 0x41 and "#65" as decimal 65, and both give 'A'.
            const uint code = name.startsWith(u"#x"_s, Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                            : name.mid(1).toUInt(&ok, 10);
            // A zero code, one above 0x10FFFF, or one that fails to parse leaves the replacement
            // empty.
            if (ok && code > 0 && code <= 0x10FFFF)
                replacement = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        } else if (name == "amp"_L1)
            replacement = u"&"_s;
        else if (name == "lt"_L1)
            replacement = u"<"_s;
        else if (name == "gt"_L1)
            replacement = u">"_s;
        else if (name == "quot"_L1)
            replacement = u"\""_s;
        else if (name == "apos"_L1)
            replacement = u"'"_s;
        else if (name == "nbsp"_L1)
            replacement = QString(QChar(0xA0));
        // With an empty replacement the entity is kept verbatim: "&copy;" stays "&copy;", as does
        // a rejected number.
        out += replacement.isEmpty() ? m.captured(0) : replacement;
        at = m.capturedEnd();
    }
    // This adds the tail after the last entity, or the whole text when nothing matched.
    out += QStringView(text).mid(at);
    return out;
}

namespace {

QString attribute(const QString& tag, const QString& name)
{
    // The name must follow whitespace, so asking for "pid" does not match inside "data-pid" (a '-'
    // comes before it). Only double-quoted values are read, and a missing attribute gives an empty
    // string.
    const QRegularExpression re(u"\\s"_s + QRegularExpression::escape(name) + u"\\s*=\\s*\"([^\"]*)\""_s,
                                QRegularExpression::CaseInsensitiveOption);
    return htmlUnescape(re.match(tag).captured(1));
}

} // namespace

// The layout page: one <div class="part"> per part of the page, titled 页头 / 页面主体 / 页尾;
// in it a <div class="layout" data-pid data-widgetid> per container and a
// <li class="mod" data-pid data-slot> per module, whose link opens the module's edit form.
std::optional<PageLayout> readLayoutPage(const QString& page)
{
    // A module's link is looked for inside its own item only: a module without one does not
    // take the next module's.
    static const QRegularExpression token(
        uR"re(<div class="part"><h3>([^<]*)</h3>|<div class="layout"[^>]*>|<li class="mod"[^>]*>.*?</li>)re"_s,
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression link(uR"re(<a href="([^"]*)")re"_s);
    static const QRegularExpression pageEnd(u"</body>"_s, QRegularExpression::CaseInsensitiveOption);
    PageLayout layout;
    // This is the list the current part's containers go into. It is null before any part and under
    // an unknown title, and containers and modules found there are dropped.
    QList<LayoutContainer>* part = nullptr;
    // These flags record that each known part was seen at least once, even if a later unknown
    // title clears part.
    bool header = false;
    bool body = false;
    bool footer = false;
    for (auto it = token.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString text = m.captured(0);
        if (text.startsWith("<div class=\"part\""_L1)) {
            const QString title = m.captured(1).trimmed();
            part = title == u"页头"_s       ? &layout.hd
                   : title == u"页面主体"_s ? &layout.bd
                   : title == u"页尾"_s     ? &layout.ft
                                            : nullptr;
            header = header || part == &layout.hd;
            body = body || part == &layout.bd;
            footer = footer || part == &layout.ft;
        } else if (text.startsWith("<div class=\"layout\""_L1)) {
            // A container that comes before any known part is skipped.
            if (!part)
                continue;
            // The new container starts with empty main and sub. A missing data-pid parses to 0.
            part->append(
                {attribute(text, u"data-widgetid"_s), attribute(text, u"data-pid"_s).toInt(), {}, {}});
        } else if (part && !part->isEmpty()) {
            // Only the opening <li ...> tag is searched for attributes, so attributes of elements
            // inside the item are not taken as the module's.
            const QString tag = text.left(text.indexOf(u'>') + 1);
            LayoutModule module;
            module.pid = attribute(tag, u"data-pid"_s).toInt();
            // Without a link, formAddress stays empty and so does widgetId.
            module.formAddress = htmlUnescape(link.match(text).captured(1));
            // The appended '&' closes a widgetId at the very end of the address: "…?widgetId=77"
            // becomes "…?widgetId=77&", which yields "77".
            module.widgetId = TextBetween(module.formAddress + u'&', u"widgetId="_s, u"&"_s);
            LayoutContainer& container = part->last();
            (attribute(tag, u"data-slot"_s) == "sub"_L1 ? container.sub : container.main).append(module);
        }
    }
    // A page cut short (no length given, or a site that renders half a page) would otherwise
    // read as a shop without the parts it lost: all three parts and the page's end are needed.
    if (!header || !body || !footer || layout.hd.isEmpty() || !pageEnd.match(page).hasMatch())
        return std::nullopt;
    return layout;
}

// The text uses unquoted keys and gives every module id 0. Header containers all take
// headerWidgetId, footer containers footerWidgetId (each "0" when empty), and body containers
// always 0. For example, header id "9" with modules 5001 and 5002 gives
// {id:9,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}.
QString pageJsonOf(const PageLayout& layout, const QString& headerWidgetId, const QString& footerWidgetId)
{
    const auto modules = [](const QList<LayoutModule>& list) {
        QStringList out;
        for (const LayoutModule& m : list)
            out << u"{id:0,pid:%1}"_s.arg(m.pid);
        return u"["_s + out.join(u',') + u"]"_s;
    };
    const auto containers = [&](const QList<LayoutContainer>& list, const QString& id) {
        QStringList out;
        for (const LayoutContainer& c : list) {
            QString entry =
                u"{id:%1,pid:%2,main:%3"_s.arg(id.isEmpty() ? u"0"_s : id).arg(c.pid).arg(modules(c.main));
            // The sub key is written only when the container has sub modules.
            if (!c.sub.isEmpty())
                entry += u",sub:"_s + modules(c.sub);
            out << entry + u"}"_s;
        }
        return u"["_s + out.join(u',') + u"]"_s;
    };
    return u"{hd:"_s + containers(layout.hd, headerWidgetId) + u",bd:"_s + containers(layout.bd, QString()) +
           u",ft:"_s + containers(layout.ft, footerWidgetId) + u"}"_s;
}

FormFields readFormFields(const QString& page)
{
    // For a textarea, group 1 holds its attributes and group 2 its text. The non-greedy match
    // stops at the first closing tag.
    static const QRegularExpression field(uR"re(<input\b[^>]*>|<textarea\b([^>]*)>(.*?)</textarea>)re"_s,
                                          QRegularExpression::DotMatchesEverythingOption |
                                              QRegularExpression::CaseInsensitiveOption);
    FormFields fields;
    for (auto it = field.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString text = m.captured(0);
        if (text.startsWith("<input"_L1, Qt::CaseInsensitive)) {
            const QString name = attribute(text, u"name"_s);
            // Unnamed fields are skipped. Duplicate names are all kept in page order.
            if (!name.isEmpty())
                fields.append({name, attribute(text, u"value"_s)});
        } else {
            const QString name = attribute(m.captured(1), u"name"_s);
            if (!name.isEmpty())
                fields.append({name, htmlUnescape(m.captured(2))});
        }
    }
    return fields;
}

std::optional<QString> fieldValue(const FormFields& fields, const QString& name)
{
    // With duplicate names, the first one in page order wins.
    for (const auto& [n, v] : fields)
        if (n == name)
            return v;
    return std::nullopt;
}

std::optional<std::chrono::seconds> callLimitedFor(const QString& apiAnswer)
{
    // Any answer that is not an error response with code 7 (after trimming) gives nothing.
    if (!apiAnswer.contains("<error_response>"_L1) || elementValue(apiAnswer, u"code"_s).trimmed() != "7"_L1)
        return std::nullopt;
    static const QRegularExpression lasts(u"last for (\\d{1,6}) more seconds?"_s);
    const QRegularExpressionMatch m = lasts.match(elementValue(apiAnswer, u"sub_msg"_s));
    // A sub_msg of "…last for 42 more seconds" gives 42 s. With no such phrase the result is zero.
    return std::chrono::seconds(m.hasMatch() ? m.captured(1).toInt() : 0);
}

std::optional<QList<Category>> readCategories(const QString& apiAnswer)
{
    // Both tags are required, so an answer cut off before its close gives nothing.
    if (!apiAnswer.contains("<sellercats_list_get_response>"_L1) ||
        !apiAnswer.contains("</sellercats_list_get_response>"_L1))
        return std::nullopt;
    QList<Category> out;
    for (const QString& piece : readRecordList(apiAnswer, u"<seller_cat>"_s)) {
        Category c;
        bool ok = false;
        c.cid = elementValue(piece, u"cid"_s).toLongLong(&ok);
        // One record with an unreadable cid rejects the whole list.
        if (!ok)
            return std::nullopt;
        // A missing parent_cid parses to 0, which makes the category a top-level one.
        c.parentCid = elementValue(piece, u"parent_cid"_s).toLongLong();
        c.name = htmlUnescape(elementValue(piece, u"name"_s));
        c.sortOrder = elementValue(piece, u"sort_order"_s).toInt();
        out.append(c);
    }
    return out;
}

QString shopClassInfoOf(const QList<Category>& categories)
{
    const auto children = [&](qint64 parent) {
        QList<Category> out;
        for (const Category& c : categories)
            if (c.parentCid == parent)
                out.append(c);
        // The stable sort keeps the answer's order among equal sortOrder values.
        std::stable_sort(out.begin(), out.end(),
                         [](const Category& a, const Category& b) { return a.sortOrder < b.sortOrder; });
        return out;
    };
    const auto quoted = [](const QString& text) {
        const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        // For a name a"b this gives "a\"b", quoted and escaped as a JSON string.
        return QString::fromUtf8(json.mid(1, json.size() - 2)); // ["..."] without the brackets
    };
    QStringList items;
    // Only two levels are written: parent-0 categories and their direct children. Deeper ones, and
    // those whose parent is absent, are left out.
    for (const Category& top : children(0)) {
        QString item = u"{\"name\":"_s + quoted(top.name);
        QStringList kids;
        for (const Category& child : children(top.cid))
            kids << u"{\"name\":"_s + quoted(child.name) + u"}"_s;
        if (!kids.isEmpty())
            item += u",\"children\":["_s + kids.join(u',') + u"]"_s;
        items << item + u"}"_s;
    }
    // There are no surrounding brackets; categorySaveBody wraps the items.
    return items.join(u',');
}

} // namespace site
