#pragma once

#include <QList>
#include <QString>
#include <optional>

// The sandbox's model of the marketplace: accounts, their shops, each shop's site
// (layout of modules, style, module contents), its seller categories and what has been
// published. Plain values; the Sandbox guards them with its lock.
namespace sandbox {

enum class Edition
{
    Basic,
    Professional
};

// The edition as the shop-edition label shows it: "旺铺基础版" / "旺铺专业版".
QString editionText(Edition edition);

// Module and container kinds, by the pid the layout request uses.
namespace pid {
constexpr int Header = 23;
constexpr int Footer = 33;
constexpr int TwoColumns = 1;  // main column with a side column
constexpr int FullWidth = 231; // one 950-pixel column
constexpr int ShopSign = 5001;
constexpr int Navigation = 5002;
constexpr int CustomContent = 5003;
constexpr int ItemList = 4004;
constexpr int CategoryTree = 4010;
constexpr int ItemRanking = 4031;
} // namespace pid

QString moduleCaption(int pid); // "店铺招牌", "自定义内容区", ...

struct Module
{
    qint64 widgetId = 0;
    int pid = 0;
    QString picture;         // shop sign
    int contentHeight = 120; // shop sign
    int navHeight = 30;      // shop sign
    QString content;         // custom content, HTML as saved
};

struct Container
{
    qint64 widgetId = 0;
    int pid = 0;
    QList<Module> main;
    QList<Module> sub;
};

struct Layout
{
    QList<Container> hd, bd, ft;

    qint64 headerWidgetId() const { return hd.isEmpty() ? 0 : hd.first().widgetId; }
    qint64 footerWidgetId() const { return ft.isEmpty() ? 0 : ft.first().widgetId; }
    const Module* module(qint64 widgetId) const;
    Module* module(qint64 widgetId);
    QList<const Module*> modules() const; // page order: header, body (main then sub), footer
};

struct Style
{
    QString skinValue = QStringLiteral("default");
    QString headerColor; // "#RRGGBB"; empty: the skin's own
    QString bodyColor;
};

struct Category
{
    qint64 cid = 0;
    qint64 parentCid = 0;
    QString name;
    int sortOrder = 0;
};

struct Site
{
    Layout layout;
    Style style;
};

struct Shop
{
    int shopId = 0;
    QString nick; // the owner
    QString title;
    Edition edition = Edition::Basic;
    bool newTemplateOffer = false; // professional shop not yet moved to the new template system
    bool publishable = true;       // tests can make publication fail
    qint64 sid = 0;
    qint64 pageId = 0;
    Site site;                     // the working copy the administration site edits
    std::optional<Site> published; // what the front page shows
    QList<Category> categories;    // live, not part of publication
    int releaseCount = 0;
    int switchCount = 0;
};

struct Account
{
    QString login; // ASCII name typed into the login form; the nick is accepted too
    QString nick;
    QString password;
    int shopId = 0; // 0: no shop opened
};

// The layout request's pagejson: JSON with unquoted keys, {hd:[...],bd:[...],ft:[...]},
// containers {id,pid,main:[{id,pid}],sub:[...]}. Nothing when it does not parse.
std::optional<Layout> parsePageJson(const QString& pageJson);

// Places a requested layout into the shop: the header and footer keep their widgets,
// a module of the same kind in the same kind of container keeps its widget and content
// (the n-th such module the n-th one's), every other
// entry (id 0) gets a fresh widget id from nextId.
Layout mergeLayout(const Layout& current, const Layout& requested, qint64& nextId);

// The layouts a shop starts with.
Layout defaultLayout(Edition edition, qint64& nextId);

} // namespace sandbox
