/*
 * Turns a Backup into a versioned JSON file sealed by a digest, reads such a file back, and
 * fingerprints a read of the shop part by part. contentJson builds the one JSON object that both
 * the file and the digests are taken from. toFileBytes wraps that object with a format name, a
 * version and a SHA-256 of its compact text. fromFileBytes checks those three before a Reader
 * pulls out typed fields, collecting any type mismatch in one flag. partDigests hashes each part
 * of the object on its own so partsChangedBetween can compare two reads, and the part namespace
 * maps between decoration::Parts flags, stored part names and the names shown to the seller.
 */
#include "backup/backupfile.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace backup {

using namespace site;

// An empty widgetId gives the bare prefix "custom-content:", which namesOfTicked uses to stand for
// every custom content module.
QString part::customContent(const QString& widgetId)
{
    return u"custom-content:"_s + widgetId;
}

// Every "custom-content:" name, whatever its widget id, maps to the same display name; names it
// does not know are returned unchanged.
QString part::displayName(const QString& part)
{
    if (part == kLayout)
        return u"页面布局"_s;
    if (part == kColours)
        return u"配色"_s;
    if (part == kShopSign)
        return u"店招"_s;
    if (part == kCategories)
        return u"宝贝分类"_s;
    if (part.startsWith("custom-content:"_L1))
        return u"自定义内容区"_s;
    return part;
}

// Keeps first-seen order and drops repeats: "layout", "custom-content:a", "custom-content:b" give
// "页面布局", "自定义内容区".
QStringList part::displayNames(const QStringList& parts)
{
    QStringList names;
    for (const QString& p : parts)
        if (const QString name = displayName(p); !names.contains(name))
            names << name;
    return names;
}

namespace {

// The names of the parts given, every one of them named.
QStringList namesOfTicked(const decoration::Parts& parts)
{
    using namespace part;
    QStringList names;
    // This order sets the order of every list built from Parts, and it matches the field order
    // that partsOf and partsChangedBetween fill.
    const std::pair<bool, QString> named[] = {{parts.layout, QString(kLayout)},
                                              {parts.colours, QString(kColours)},
                                              {parts.shopSign, QString(kShopSign)},
                                              {parts.customContent, customContent(QString())},
                                              {parts.categories, QString(kCategories)}};
    for (const auto& [ticked, name] : named)
        if (ticked)
            names << name;
    return names;
}

} // namespace

QStringList part::namesOf(const decoration::Parts& parts)
{
    // A Parts equal to the default-constructed one gives the empty list, which partsOf reads back
    // as every part. displayNamesOf skips this test and names whatever the flags tick.
    return parts == decoration::Parts() ? QStringList() : namesOfTicked(parts);
}

QStringList part::displayNamesOf(const decoration::Parts& parts)
{
    return displayNames(namesOfTicked(parts));
}

decoration::Parts part::partsOf(const QStringList& names)
{
    // An empty list maps back to the default Parts, the reverse of namesOf. Custom content counts
    // as chosen when any name carries the "custom-content:" prefix, whether bare or with a widget
    // id.
    if (names.isEmpty())
        return {};
    const auto named = [&names](const QString& name) { return names.contains(name); };
    return {named(QString(kLayout)), named(QString(kColours)), named(QString(kShopSign)),
            std::any_of(names.cbegin(), names.cend(),
                        [](const QString& n) { return n.startsWith("custom-content:"_L1); }),
            named(QString(kCategories))};
}

namespace {

// fromFileBytes refuses any file whose "format" differs from this.
constexpr auto kFormatName = "ordalo-decoration-backup"_L1;

// `forms` off: the modules alone, without their edit forms' addresses, which carry the session.
QJsonArray modulesJson(const QList<LayoutModule>& modules, bool forms = true)
{
    QJsonArray out;
    for (const LayoutModule& m : modules) {
        QJsonObject o{{u"widgetId"_s, m.widgetId}, {u"pid"_s, m.pid}};
        if (forms)
            o.insert(u"form"_s, m.formAddress);
        out.append(o);
    }
    return out;
}

QJsonArray containersJson(const QList<LayoutContainer>& containers, bool forms = true)
{
    QJsonArray out;
    for (const LayoutContainer& c : containers)
        out.append(QJsonObject{{u"widgetId"_s, c.widgetId},
                               {u"pid"_s, c.pid},
                               {u"main"_s, modulesJson(c.main, forms)},
                               {u"sub"_s, modulesJson(c.sub, forms)}});
    return out;
}

// Reading: every value must have its type, or the file is not one we wrote.
struct Reader
{
    // Starts true and is only ever and-ed with later checks, so one wrong value anywhere fails the
    // whole read; the getters still return defaults, so reading carries on to the end.
    bool ok = true;

    QString string(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1StringView(key));
        ok = ok && v.isString();
        return v.toString();
    }
    // Every number we write is a whole int; anything else (1e300 included, which no cast
    // can hold) is not ours.
    int number(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1StringView(key));
        const double d = v.toDouble();
        const bool whole = v.isDouble() && d >= std::numeric_limits<int>::min() &&
                           d <= std::numeric_limits<int>::max() && d == std::trunc(d);
        ok = ok && whole;
        return whole ? static_cast<int>(d) : 0;
    }
    QJsonArray array(const QJsonObject& o, const char* key)
    {
        const QJsonValue v = o.value(QLatin1StringView(key));
        ok = ok && v.isArray();
        return v.toArray();
    }
    QList<LayoutModule> modules(const QJsonArray& a)
    {
        QList<LayoutModule> out;
        for (const QJsonValue& v : a) {
            // An element that is not an object reads as an empty one, so its string fields fail
            // and clear ok.
            const QJsonObject o = v.toObject();
            out.append({string(o, "widgetId"), number(o, "pid"), string(o, "form")});
        }
        return out;
    }
    QList<LayoutContainer> containers(const QJsonArray& a)
    {
        QList<LayoutContainer> out;
        for (const QJsonValue& v : a) {
            const QJsonObject o = v.toObject();
            out.append({string(o, "widgetId"), number(o, "pid"), modules(array(o, "main")),
                        modules(array(o, "sub"))});
        }
        return out;
    }
};

QByteArray digestOf(const QJsonObject& content)
{
    // QJsonObject keeps its keys sorted, so the compact text, and with it the digest, depends only
    // on the values and not on key order or spacing in the file.
    return QCryptographicHash::hash(QJsonDocument(content).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256)
        .toHex();
}

QJsonObject contentJson(const Backup& b)
{
    // The same object feeds the file and partDigests, so a part's digest is taken from exactly its
    // slice of the file content.
    QJsonObject content{
        {u"shop"_s, QJsonObject{{u"id"_s, b.shopId},
                                {u"nick"_s, b.nick},
                                {u"edition"_s, editionName(b.edition)},
                                {u"url"_s, b.shopUrl}}},
        {u"takenAt"_s, b.takenAt.toUTC().toString(Qt::ISODateWithMs)},
        {u"reason"_s, b.reason},
        {u"template"_s, QJsonObject{{u"id"_s, b.templateId}, {u"name"_s, b.templateName}}},
        {u"oldTemplateSystem"_s, b.oldTemplateSystem},
        {u"layout"_s, QJsonObject{{u"hd"_s, containersJson(b.layout.hd)},
                                  {u"bd"_s, containersJson(b.layout.bd)},
                                  {u"ft"_s, containersJson(b.layout.ft)}}},
        {u"missing"_s, QJsonArray::fromStringList(b.missing)},
    };
    // Unread colours and shop sign are left out rather than written as null; digestOfPart and
    // fromFileBytes treat the missing key as the missing part.
    if (b.colours)
        content.insert(u"colours"_s, QJsonObject{{u"header"_s, b.colours->header},
                                                 {u"body"_s, b.colours->body},
                                                 {u"skin"_s, b.colours->skin}});
    if (b.sign)
        content.insert(u"shopSign"_s, QJsonObject{{u"widgetId"_s, b.sign->widgetId},
                                                  {u"picture"_s, b.sign->picture},
                                                  {u"contentHeight"_s, b.sign->contentHeight},
                                                  {u"navHeight"_s, b.sign->navHeight}});
    // Only when some parts were left alone, so that a file of a whole run reads as before.
    if (!b.appliedParts.isEmpty())
        content.insert(u"appliedParts"_s, QJsonArray::fromStringList(b.appliedParts));
    QJsonArray customs;
    for (const CustomContent& c : b.customContents)
        customs.append(QJsonObject{{u"widgetId"_s, c.widgetId}, {u"content"_s, c.content}});
    // Written even as an empty array, unlike the optional parts; fromFileBytes requires the key.
    content.insert(u"customContents"_s, customs);
    if (b.categories) {
        QJsonArray cats;
        for (const Category& c : *b.categories)
            cats.append(QJsonObject{{u"cid"_s, QString::number(c.cid)},
                                    {u"parentCid"_s, QString::number(c.parentCid)},
                                    {u"name"_s, c.name},
                                    {u"sortOrder"_s, c.sortOrder}});
        content.insert(u"categories"_s, cats);
    }
    return content;
}

std::optional<QByteArray> digestOfPart(const QJsonObject& content, QLatin1StringView key, bool read)
{
    // No digest when the part was not read or its key was left out. Each value is hashed alone, so
    // a change elsewhere in the content leaves this part's digest as it was.
    if (!read || !content.contains(key))
        return std::nullopt;
    const QJsonValue value = content.value(key);
    const QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

} // namespace

PartDigests partDigests(const Backup& read)
{
    const QJsonObject content = contentJson(read);
    // Names in missing are matched exactly here. Custom content is tested by prefix instead,
    // because its entries carry widget ids.
    const auto unread = [&read](QLatin1StringView part) { return read.missing.contains(part); };
    // Custom content as a whole counts as read only when no entry in missing is a custom-content
    // name, bare or with an id.
    const bool contentsRead = std::none_of(read.missing.cbegin(), read.missing.cend(), [](const QString& p) {
        return p.startsWith("custom-content:"_L1);
    });
    // The layout by its modules alone: two reads of one layout link their forms differently.
    const QJsonObject shape{{u"hd"_s, containersJson(read.layout.hd, false)},
                            {u"bd"_s, containersJson(read.layout.bd, false)},
                            {u"ft"_s, containersJson(read.layout.ft, false)}};
    return {digestOfPart(QJsonObject{{u"layout"_s, shape}}, "layout"_L1, !unread(part::kLayout)),
            digestOfPart(content, "colours"_L1, !unread(part::kColours)),
            digestOfPart(content, "shopSign"_L1, !unread(part::kShopSign)),
            digestOfPart(content, "customContents"_L1, contentsRead),
            digestOfPart(content, "categories"_L1, !unread(part::kCategories))};
}

QStringList partsChangedBetween(const PartDigests& before, const PartDigests& now,
                                const decoration::Parts& ticked)
{
    const auto changed = [](const std::optional<QByteArray>& a, const std::optional<QByteArray>& b) {
        // Either side without a digest counts as changed. Example: with colours ticked and both
        // digests equal, "配色" is left out; if now.colours is empty, it is listed.
        return !a || !b || *a != *b;
    };
    return part::displayNamesOf({ticked.layout && changed(before.layout, now.layout),
                                 ticked.colours && changed(before.colours, now.colours),
                                 ticked.shopSign && changed(before.shopSign, now.shopSign),
                                 ticked.customContent && changed(before.customContent, now.customContent),
                                 ticked.categories && changed(before.categories, now.categories)});
}

QByteArray toFileBytes(const Backup& b)
{
    // The digest covers the content object, not the bytes written, so the indented text can be
    // reformatted without breaking the seal, but any changed value breaks it.
    const QJsonObject content = contentJson(b);
    const QJsonObject file{{u"format"_s, kFormatName},
                           {u"version"_s, kFormatVersion},
                           {u"backup"_s, content},
                           {u"sha256"_s, QString::fromLatin1(digestOf(content))}};
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

std::optional<Backup> fromFileBytes(const QByteArray& bytes, QString* problem)
{
    // problem may be null, in which case the reason is dropped.
    const auto fail = [problem](const QString& why) -> std::optional<Backup> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Checks run in order: parse, format name, version, digest, then field types. The first
    // failure's reason is the one reported.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return fail(u"文件不完整或已损坏"_s);
    const QJsonObject file = doc.object();
    if (file.value("format"_L1).toString() != kFormatName)
        return fail(u"不是装修备份文件"_s);
    // A missing or non-numeric version reads as 0 and so is refused.
    if (file.value("version"_L1).toInt() != kFormatVersion)
        return fail(u"备份文件的版本不受支持"_s);
    const QJsonObject content = file.value("backup"_L1).toObject();
    // A missing sha256 gives an empty string, which never equals a hex digest, so an unsealed file
    // is refused as changed.
    if (file.value("sha256"_L1).toString().toLatin1() != digestOf(content))
        return fail(u"备份文件已被改动"_s);

    // Fields are read even after a type error, and the verdict comes once, at the end.
    Reader r;
    Backup b;
    const QJsonObject shop = content.value("shop"_L1).toObject();
    b.shopId = r.string(shop, "id");
    b.nick = r.string(shop, "nick");
    b.edition = editionFromName(r.string(shop, "edition"));
    b.shopUrl = r.string(shop, "url");
    b.takenAt = QDateTime::fromString(r.string(content, "takenAt"), Qt::ISODateWithMs);
    b.reason = r.string(content, "reason");
    const QJsonObject templ = content.value("template"_L1).toObject();
    b.templateId = r.number(templ, "id");
    b.templateName = r.string(templ, "name");
    // Read without the Reader: a missing or non-bool value gives false instead of failing the
    // read.
    b.oldTemplateSystem = content.value("oldTemplateSystem"_L1).toBool();
    const QJsonObject layout = content.value("layout"_L1).toObject();
    b.layout.hd = r.containers(r.array(layout, "hd"));
    b.layout.bd = r.containers(r.array(layout, "bd"));
    b.layout.ft = r.containers(r.array(layout, "ft"));
    // missing must be an array, but its elements are not type-checked, so a non-string becomes an
    // empty name.
    for (const QJsonValue& v : r.array(content, "missing"))
        b.missing << v.toString();
    // Absent in files of runs that wrote every part, and in every file written before it was kept.
    if (content.contains("appliedParts"_L1))
        for (const QJsonValue& v : r.array(content, "appliedParts")) {
            r.ok = r.ok && v.isString();
            b.appliedParts << v.toString();
        }
    // The optional parts are read only when their key exists; once a key is present, every field
    // inside it must have its type.
    if (content.contains("colours"_L1)) {
        const QJsonObject o = content.value("colours"_L1).toObject();
        b.colours = Colours{r.string(o, "header"), r.string(o, "body"), r.string(o, "skin")};
    }
    if (content.contains("shopSign"_L1)) {
        const QJsonObject o = content.value("shopSign"_L1).toObject();
        b.sign = ShopSign{r.string(o, "widgetId"), r.string(o, "picture"), r.string(o, "contentHeight"),
                          r.string(o, "navHeight")};
    }
    // Not guarded by contains: r.array clears ok when the key is absent, so the key is required.
    for (const QJsonValue& v : r.array(content, "customContents")) {
        const QJsonObject o = v.toObject();
        b.customContents.append({r.string(o, "widgetId"), r.string(o, "content")});
    }
    if (content.contains("categories"_L1)) {
        QList<Category> cats;
        for (const QJsonValue& v : r.array(content, "categories")) {
            const QJsonObject o = v.toObject();
            // A cid string that is not a number becomes 0 through toLongLong without failing the
            // read.
            cats.append({r.string(o, "cid").toLongLong(), r.string(o, "parentCid").toLongLong(),
                         r.string(o, "name"), r.number(o, "sortOrder")});
        }
        b.categories = cats;
    }
    // A file can pass every type check and still be refused here, for a date that does not parse
    // or an empty shop id.
    if (!r.ok || !b.takenAt.isValid() || b.shopId.isEmpty())
        return fail(u"备份文件内容不完整"_s);
    return b;
}

} // namespace backup
