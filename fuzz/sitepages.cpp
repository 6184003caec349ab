// What a backup reads from the shop's pages (site/pages.h): the layout page, a module's or the
// style's edit form, the open API's category list, and the HTML entities in all of them.
#include "fuzzsupport.h"
#include "targets.h"

#include "net/codepage.h"
#include "site/pages.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

QString escaped(const QString& text)
{
    QString out = text;
    return out.replace(u'&', "&amp;"_L1)
        .replace(u'<', "&lt;"_L1)
        .replace(u'>', "&gt;"_L1)
        .replace(u'"', "&quot;"_L1);
}

void checkUnescape(const QString& text)
{
    const QString plain = site::htmlUnescape(text);
    // Every entity is longer than what it stands for.
    fuzz::check(plain.size() <= text.size(), "unescaped text longer than the text");
    fuzz::check(text.contains(u'&') || plain == text, "text without an entity changed");
    fuzz::check(site::htmlUnescape(escaped(text)) == text, "escaped text does not unescape to itself");
}

void checkLayout(const QString& page)
{
    const std::optional<site::PageLayout> layout = site::readLayoutPage(page);
    if (!layout)
        return;
    fuzz::check(!layout->hd.isEmpty(), "a layout without its header");
    const QList<site::LayoutModule> modules = layout->modules();
    fuzz::check(modules.size() <= page.count("<li class=\"mod\""_L1), "more modules than the page lists");
    for (const site::LayoutModule& m : modules) {
        fuzz::check(m.formAddress.size() <= page.size(), "a form address longer than the page");
        fuzz::check(m.widgetId.isEmpty() || m.formAddress.contains(m.widgetId),
                    "a module id not in its link");
    }
    // Only numbers from the page reach the layout request: no text of it can add a container,
    // a module or a key.
    const QString json = site::pageJsonOf(*layout, u"H"_s, u"F"_s);
    for (const QChar c : json)
        fuzz::check(c.isDigit() || u"{}[],:-HFhdbftipmansu"_s.contains(c), "page text in the layout request");
}

void checkFormFields(const QString& page)
{
    const site::FormFields fields = site::readFormFields(page);
    const qsizetype tags =
        page.count("<input"_L1, Qt::CaseInsensitive) + page.count("<textarea"_L1, Qt::CaseInsensitive);
    fuzz::check(fields.size() <= tags, "more fields than the page's inputs");
    for (const auto& [name, value] : fields) {
        fuzz::check(!name.isEmpty(), "a field without a name");
        fuzz::check(value.size() <= page.size(), "a field value longer than the page");
        fuzz::check(site::fieldValue(fields, name).has_value(), "a read field that cannot be found");
    }
}

void checkCategories(const QString& answer)
{
    const std::optional<QList<site::Category>> categories = site::readCategories(answer);
    if (!categories)
        return;
    fuzz::check(categories->size() <= answer.count("<seller_cat>"_L1),
                "more categories than the answer lists");
    // The save's items are JSON, one per top category: no name adds or cuts a category.
    const QJsonDocument items =
        QJsonDocument::fromJson(u"["_s.append(site::shopClassInfoOf(*categories)).append(u']').toUtf8());
    fuzz::check(items.isArray(), "the category save's items are no JSON");
    qsizetype tops = 0;
    for (const site::Category& c : *categories)
        tops += c.parentCid == 0;
    fuzz::check(items.array().size() == tops, "a category name changes the saved tree");
}

} // namespace

void fuzzSitePages(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    // The shop-administration pages are GBK, the open API's XML is UTF-8.
    const QString page = gbkDecode(bytes);
    checkUnescape(page.left(4096));
    checkLayout(page);
    checkFormFields(page);
    checkCategories(QString::fromUtf8(bytes));
}

ORDALO_FUZZ_TARGET(fuzzSitePages)
