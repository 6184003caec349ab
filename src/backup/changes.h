#pragma once

#include "site/pages.h"

#include "backup/backupfile.h"
#include "catalogue/templatedetail.h"
#include "decoration/sequence.h"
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

// A part of a backup that cannot go back whole into the shop as it is now, and why.
struct Shortfall
{
    QString part; // part::kShopSign, or part::customContent() for the custom contents
    QString text; // what the seller is told
    bool operator==(const Shortfall&) const = default;
};

struct ChangePlan
{
    PartsView now;
    PartsView after;
    // A professional shop still on the old template system: the move to the new one goes
    // first, and it publishes a shop with a default layout and colours, no sign picture and
    // empty custom content before the ticked parts are written.
    bool switchDue = false;
    // For a backup: what cannot go back whole unless its layout is restored with it.
    QList<Shortfall> shortfalls;
    bool operator==(const ChangePlan&) const = default;
};

// clang-format off
inline constexpr auto kSwitchDueText = QStringView(
    u"此店铺还在旧模板系统上：应用时会先把店铺切换到新模板系统。"
    u"切换会立即发布一个默认布局、默认配色、没有店招图片和自定义内容的店铺，"
    u"随后在同一次应用中写入勾选的部分并发布。切换前会先备份店铺现在的装修。");
// %1: the parts, e.g. "配色、店招".
inline constexpr auto kEmptiedBySwitchQuestion = QStringView(
    u"模板切换会清空这些未勾选的部分：%1。"
    u"切换前的装修会先备份，之后可在“装修备份”中还原这些部分。仍要应用吗？");
// clang-format on

// What the move to the new template system empties and a run with these ticks does not write
// again: the names a seller knows them by, in page order.
QStringList emptiedBySwitch(const decoration::Parts& ticked);

// What applying the plan with these ticks changes in the shop, by the names the seller knows
// the parts by, in the decoration's order: a ticked part that the target holds and whose
// "after" differs from "now" (or whose "now" could not be read), and with a switch due also the
// parts the move empties. Empty: the shop stays as it is.
QStringList changedParts(const ChangePlan& plan, const decoration::Parts& ticked);

// What of `target` cannot go back whole into a shop whose layout is `now`, when `parts` are
// restored: its sign when the shop has no sign module, its custom contents past the shop's
// number of custom-content modules (the n-th goes into the n-th). A layout restored first
// makes the backup's modules, so with it nothing is short.
QList<Shortfall> shortfallsOf(const Backup& target, const site::PageLayout& now,
                              const decoration::Parts& parts);
// The shortfalls' texts, one a line, or joined by `separator`.
QString shortfallLines(const QList<Shortfall>& shortfalls, QStringView separator = u"\n");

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
