#pragma once

#include "site/pages.h"

#include "backup/backupfile.h"
#include "catalogue/templatedetail.h"
#include "login/shopcontext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a decoration or a restore would change, part by part: the shop as a backup read it
// ("now") beside what the writes would put there ("after"). Pure: the after-values are read
// back from the very texts the writes send, so the preview cannot promise what is not sent.
namespace backup {

// The module names of a layout's header, body and footer, in page order.
struct LayoutNames
{
    QStringList header, body, footer;
    bool operator==(const LayoutNames&) const = default;
};

enum class Mark
{
    Same,
    Added,   // only after
    Removed, // only now
};

struct CategoryNode
{
    QString name;
    Mark mark = Mark::Same;
    QList<CategoryNode> children;
    bool operator==(const CategoryNode&) const = default;
};

// One column of the view. A part that is missing (not read, or not in a backup) is empty.
struct PartsView
{
    std::optional<LayoutNames> layout;
    std::optional<Colours> colours;
    std::optional<QString> signPicture;
    std::optional<QStringList> contents; // each custom content's HTML, in page order
    std::optional<QList<CategoryNode>> categories;
    bool operator==(const PartsView&) const = default;
};

struct ChangePlan
{
    PartsView now;
    PartsView after;
    bool operator==(const ChangePlan&) const = default;
};

// What the template writes into this shop: the layout of the edition, its colours, its sign,
// its custom content (the basic edition's with the demonstration shop's address replaced by
// the seller's) and its categories.
ChangePlan planForTemplate(const Backup& now, const TemplateDetail& detail, const ShopContext& shop,
                           Edition edition, const QString& demoShopAddress, const QString& shopUrl);
// What a restore of `target` writes into the shop as `now` holds it.
ChangePlan planForBackup(const Backup& now, const Backup& target);

// A custom content's HTML as Qt's rich text can show it, for the preview: the background and
// width that a table, row or cell takes from CSS (which Qt leaves out there, so white text on
// a coloured bar showed as nothing) become the attributes Qt reads, and a table's
// border-collapse, which hides it inside another table, goes. The rest stays as it is.
QString previewableHtml(const QString& html);

// The name a seller knows a module by, from its kind.
QString moduleName(int pid);
// A layout request's page json back to its containers and modules; nothing when it does not read.
std::optional<site::PageLayout> layoutOfPageJson(const QString& pageJson);
// The category save's items back to a tree; nothing when they do not read.
std::optional<QList<CategoryNode>> treeOfShopClassInfo(const QString& shopClassInfo);
QList<CategoryNode> treeOf(const QList<site::Category>& categories);

} // namespace backup
