#pragma once

#include "login/shopcontext.h"
#include "toolkit/endpoint.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

// What a backup reads from the shop-administration site's pages and the open API's answer.
// Pure functions: following a real site's pages means changing this file (docs/backup.md).
namespace site {

struct LayoutModule
{
    QString widgetId;
    int pid = 0;
    QString formAddress; // the module's edit form as the layout page links it
    bool operator==(const LayoutModule&) const = default;
};

struct LayoutContainer
{
    QString widgetId;
    int pid = 0;
    QList<LayoutModule> main;
    QList<LayoutModule> sub;
    bool operator==(const LayoutContainer&) const = default;
};

struct PageLayout
{
    QList<LayoutContainer> hd, bd, ft;
    bool operator==(const PageLayout&) const = default;
    // Page order: header, body (main then sub of each container), footer.
    QList<LayoutModule> modules() const;
};

// Module kinds by the pid the layout request uses.
inline constexpr int kShopSignPid = 5001;
inline constexpr int kCustomContentPid = 5003;

// The style form, which holds the colours in force.
QString styleFormUrl(const toolkit::Endpoint& admin, const ShopContext& shop);

// The modules of header, body and footer with their widget ids and edit-form links (a module
// without a link has none); nothing unless the page holds all three parts and its end (not the
// layout page, or a page cut short).
std::optional<PageLayout> readLayoutPage(const QString& page);

// The layout request's text for a layout: the current header and footer ids, and every other
// container and module as a new one (id 0), as the decoration sends its layouts.
QString pageJsonOf(const PageLayout& layout, const QString& headerWidgetId, const QString& footerWidgetId);

// "&amp;" and the other entities of HTML text and attribute values, back to characters.
QString htmlUnescape(const QString& text);

// The named fields of a form page: every <input> with its value and every <textarea> with its
// text, in page order, entities resolved.
using FormFields = QList<std::pair<QString, QString>>;
FormFields readFormFields(const QString& page);
std::optional<QString> fieldValue(const FormFields& fields, const QString& name);

struct Category
{
    qint64 cid = 0;
    qint64 parentCid = 0;
    QString name;
    int sortOrder = 0;
    bool operator==(const Category&) const = default;
};
// The categories of the open API's list answer, in its order; nothing for an error answer or
// one without the list.
std::optional<QList<Category>> readCategories(const QString& apiAnswer);
// The open API's answer to an application over its call limit (error 7): how long the ban
// lasts, as its text says ("This ban will last for N more seconds"; zero when it does not say).
// Nothing for any other answer.
std::optional<std::chrono::seconds> callLimitedFor(const QString& apiAnswer);
// The category save's items for a tree: each top category in order with its children in
// order, as the template service writes them: {"name":"a","children":[{"name":"b"}]},...
QString shopClassInfoOf(const QList<Category>& categories);

} // namespace site
