/*
 * Turns a layout request's page JSON into a Layout, merges such a request with a shop's current
 * layout, and builds the layouts new shops start with, all on plain values. Parsing first quotes
 * bare keys, then walks hd, bd and ft through readers that fail the whole parse on any bad entry.
 * Merging and the default layouts take fresh widget ids from a counter the caller owns, advancing
 * it by one per id handed out.
 */
#include "sandbox/model.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace sandbox {

QString editionText(Edition edition)
{
    return edition == Edition::Basic ? u"旺铺基础版"_s : u"旺铺专业版"_s;
}

QString moduleCaption(int p)
{
    switch (p) {
    case pid::Header:
        return u"店铺页头"_s;
    case pid::Footer:
        return u"店铺页尾"_s;
    case pid::TwoColumns:
        return u"两栏布局"_s;
    case pid::FullWidth:
        return u"通栏布局"_s;
    case pid::ShopSign:
        return u"店铺招牌"_s;
    case pid::Navigation:
        return u"导航"_s;
    case pid::CustomContent:
        return u"自定义内容区"_s;
    case pid::ItemList:
        return u"宝贝推荐"_s;
    case pid::CategoryTree:
        return u"宝贝分类"_s;
    case pid::ItemRanking:
        return u"宝贝排行榜"_s;
    default:
        return u"模块 %1"_s.arg(p);
    }
}

// Linear search over modules() in page order; the first module with the id wins, and the
// containers' own ids are not matched.
const Module* Layout::module(qint64 widgetId) const
{
    for (const Module* m : modules())
        if (m->widgetId == widgetId)
            return m;
    return nullptr;
}

Module* Layout::module(qint64 widgetId)
{
    return const_cast<Module*>(std::as_const(*this).module(widgetId));
}

QList<const Module*> Layout::modules() const
{
    QList<const Module*> out;
    for (const QList<Container>* part : {&hd, &bd, &ft})
        for (const Container& c : *part) {
            for (const Module& m : c.main)
                out.append(&m);
            for (const Module& m : c.sub)
                out.append(&m);
        }
    return out;
}

namespace {

// Both fields must be JSON numbers. An id below 0, or a pid of 0 or less, rejects the entry,
// although id and pid have already been written to the outputs by then.
bool readEntry(const QJsonValue& value, qint64& id, int& p)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    if (!o.value("id"_L1).isDouble() || !o.value("pid"_L1).isDouble())
        return false;
    id = static_cast<qint64>(o.value("id"_L1).toDouble());
    p = o.value("pid"_L1).toInt();
    return id >= 0 && p > 0;
}

bool readModules(const QJsonValue& value, QList<Module>& out)
{
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue& v : value.toArray()) {
        Module m;
        if (!readEntry(v, m.widgetId, m.pid))
            return false;
        out.append(m);
    }
    return true;
}

bool readContainers(const QJsonValue& value, QList<Container>& out)
{
    // Unlike main and sub, each of hd, bd and ft must be an array, so a request missing any of
    // them does not parse.
    if (!value.isArray())
        return false;
    for (const QJsonValue& v : value.toArray()) {
        Container c;
        if (!readEntry(v, c.widgetId, c.pid) || !readModules(v.toObject().value("main"_L1), c.main) ||
            !readModules(v.toObject().value("sub"_L1), c.sub))
            return false;
        out.append(c);
    }
    return true;
}

} // namespace

std::optional<Layout> parsePageJson(const QString& pageJson)
{
    // Quotes any identifier that follows { or , and precedes a colon: {hd:[{id:0,pid:23}]} becomes
    // {"hd":[{"id":0,"pid":23}]}. Keys already quoted begin with a quote, so they are left alone.
    static const QRegularExpression bareKey(u"([{,])\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*:"_s);
    QString json = pageJson;
    json.replace(bareKey, u"\\1\"\\2\":"_s);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Layout layout;
    if (!readContainers(o.value("hd"_L1), layout.hd) || !readContainers(o.value("bd"_L1), layout.bd) ||
        !readContainers(o.value("ft"_L1), layout.ft))
        return std::nullopt;
    return layout;
}

Layout mergeLayout(const Layout& current, const Layout& requested, qint64& nextId)
{
    // Existing modules by kind and the kind of their container, in page order, so the n-th
    // module of a kind in a kind of container finds the n-th of the same again; a module moved
    // to another kind of container starts empty.
    QHash<std::pair<int, int>, QList<Module>> oldModules;
    for (const QList<Container>* part : {&current.hd, &current.bd, &current.ft})
        for (const Container& c : *part)
            for (const QList<Module>* list : {&c.main, &c.sub})
                for (const Module& m : *list)
                    oldModules[{c.pid, m.pid}].append(m);
    QHash<int, QList<qint64>> oldContainers;
    // Only body containers are pooled by kind; header and footer keep the ids the request gives.
    // Example: body containers of pid 1 with ids 10 and 20, requested three times, get 10, 20 and
    // then nextId.
    for (const Container& c : current.bd)
        oldContainers[c.pid].append(c.widgetId);

    auto placeModules = [&](int containerPid, const QList<Module>& wanted) {
        QList<Module> out;
        for (const Module& w : wanted) {
            // Taking from the front of the pool hands out old modules in page order, each at most
            // once, with their picture, heights and content. The request's own module id is never
            // used.
            QList<Module>& pool = oldModules[{containerPid, w.pid}];
            if (!pool.isEmpty()) {
                out.append(pool.takeFirst());
            } else {
                Module m;
                m.widgetId = nextId++;
                m.pid = w.pid;
                out.append(m);
            }
        }
        return out;
    };
    auto placeContainers = [&](const QList<Container>& wanted, bool keepIds) {
        QList<Container> out;
        for (const Container& w : wanted) {
            Container c;
            c.pid = w.pid;
            QList<qint64>& pool = oldContainers[w.pid];
            c.widgetId = keepIds ? w.widgetId : (!pool.isEmpty() ? pool.takeFirst() : nextId++);
            c.main = placeModules(w.pid, w.main);
            c.sub = placeModules(w.pid, w.sub);
            out.append(c);
        }
        return out;
    };

    Layout out;
    out.hd = placeContainers(requested.hd, true);
    out.bd = placeContainers(requested.bd, false);
    out.ft = placeContainers(requested.ft, true);
    return out;
}

// Ids are handed out in brace order, each container before its modules. Starting from 100, a basic
// shop gets header 100, sign 101, navigation 102, two-column body 103 with item list 104 and
// categories 105, and footer 106, leaving nextId at 107. A professional shop first adds a
// full-width container and its item list.
Layout defaultLayout(Edition edition, qint64& nextId)
{
    auto module = [&](int p) {
        Module m;
        m.widgetId = nextId++;
        m.pid = p;
        return m;
    };
    Layout l;
    Container header{nextId++, pid::Header, {module(pid::ShopSign), module(pid::Navigation)}, {}};
    l.hd.append(header);
    if (edition == Edition::Professional) {
        Container wide{nextId++, pid::FullWidth, {module(pid::ItemList)}, {}};
        l.bd.append(wide);
    }
    Container body{nextId++, pid::TwoColumns, {module(pid::ItemList)}, {module(pid::CategoryTree)}};
    l.bd.append(body);
    l.ft.append(Container{nextId++, pid::Footer, {}, {}});
    return l;
}

} // namespace sandbox
