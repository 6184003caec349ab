/*
 * Shows the shop's current decoration beside what a template or a backup would write, lets the
 * seller tick the parts to apply, and accepts with those ticks. load reads the shop once, and
 * showRead turns the read into a plan through the PlanOf function given at construction. showPlan
 * fills both columns, disables the parts the target lacks, and refreshes the category trees and
 * the shortfall lines. Apply is enabled only when a plan exists and an enabled part is ticked.
 * m_cancel, set by reject, stops a read under way from filling the window.
 */
#include "backup/changeswindow.h"

#include "net/webaddress.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "ui_changeswindow.h"

#include <QGroupBox>
#include <QHeaderView>

using namespace Qt::StringLiterals;
using backup::CategoryNode;
using backup::Mark;

namespace {

QString linesOf(const std::optional<backup::LayoutNames>& layout)
{
    // An unread layout shows one "not read" line; a region without modules shows "（无模块）".
    if (!layout)
        return u"（未能读取）"_s;
    const auto line = [](const QString& region, const QStringList& names) {
        return region + u"："_s + (names.isEmpty() ? u"（无模块）"_s : names.join(u"、"_s));
    };
    return QStringList{line(u"页头"_s, layout->header), line(u"页面"_s, layout->body),
                       line(u"页尾"_s, layout->footer)}
        .join(u'\n');
}

QString swatch(const QString& caption, const QString& colour)
{
    // An empty colour means the skin's default. Otherwise a run of spaces is painted in the
    // colour, followed by the caption and the value, with the colour escaped in both places.
    if (colour.isEmpty())
        return caption + u"：（皮肤默认）"_s;
    return uR"(<span style="background-color:%1">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> %2：%1)"_s.arg(
        colour.toHtmlEscaped(), caption);
}

QString coloursOf(const std::optional<backup::Colours>& colours)
{
    if (!colours)
        return u"（未能读取）"_s;
    return QStringList{
        swatch(u"页头背景"_s, colours->header), swatch(u"页面背景"_s, colours->body),
        u"皮肤：%1"_s.arg(colours->skin.isEmpty() ? u"（默认）"_s : colours->skin.toHtmlEscaped())}
        .join(u"<br>"_s);
}

void fillTree(QTreeWidget* tree, const std::optional<QList<CategoryNode>>& nodes)
{
    // The tree is cleared first, so it can be refilled when the categories tick changes. Marked
    // nodes get a label in the second column and a red or green colour.
    tree->clear();
    if (!nodes) {
        new QTreeWidgetItem(tree, {u"（未能读取）"_s});
        return;
    }
    const auto add = [](QTreeWidgetItem* item, const CategoryNode& node) {
        item->setText(0, node.name);
        if (node.mark == Mark::Removed) {
            item->setText(1, u"删除"_s);
            item->setForeground(0, QColor(200, 0, 0));
            item->setForeground(1, QColor(200, 0, 0));
        } else if (node.mark == Mark::Added) {
            item->setText(1, u"新增"_s);
            item->setForeground(0, QColor(0, 140, 0));
            item->setForeground(1, QColor(0, 140, 0));
        }
    };
    for (const CategoryNode& top : *nodes) {
        auto* item = new QTreeWidgetItem(tree);
        add(item, top);
        for (const CategoryNode& child : top.children)
            add(new QTreeWidgetItem(item), child);
    }
    tree->expandAll();
}

// Unticked, the categories are left alone: nothing is marked as going or coming.
std::optional<QList<CategoryNode>> unmarked(std::optional<QList<CategoryNode>> nodes)
{
    // Works on a copy, so the plan keeps its marks for when the tick comes back.
    if (nodes)
        for (CategoryNode& top : *nodes) {
            top.mark = Mark::Same;
            for (CategoryNode& child : top.children)
                child.mark = Mark::Same;
        }
    return nodes;
}

// Each content in a frame of its own, so that one that shows little (or nothing) is still
// seen as a content of its own.
QString contentsOf(const std::optional<QStringList>& contents)
{
    if (!contents)
        return u"<p>（未能读取）</p>"_s;
    QString html;
    for (const QString& content : *contents)
        html +=
            uR"(<table width="100%" border="1" cellspacing="0" cellpadding="4" style="border-color:#b0b0b0;">)"
            uR"(<tr><td>%1</td></tr></table><p></p>)"_s.arg(content.trimmed().isEmpty()
                                                                ? u"<p style=\"color:#808080;\">（空）</p>"_s
                                                                : backup::previewableHtml(content));
    return html;
}

} // namespace

ChangesWindow::ChangesWindow(const ShopSession& shop, PlanOf planOf, Target target, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ChangesWindow>()), m_shop(shop), m_planOf(std::move(planOf)),
      m_target(target)
{
    m_ui->setupUi(this);
    // One dialog serves both targets; the backup target changes only the intro, the button text
    // and the after captions.
    if (target == Target::Backup) {
        setWindowTitle(u"查看备份"_s);
        m_ui->Intro->setText(
            u"勾选要还原的部分。查看只读取店铺，不做任何改动；点“还原所选”后先备份店铺现在的装修，"
            u"再写回勾选的部分并发布。"_s);
        m_ui->Apply->setText(u"还原所选"_s);
        for (QLabel* caption : {m_ui->LayoutAfterCaption, m_ui->ColoursAfterCaption, m_ui->SignAfterCaption,
                                m_ui->ContentAfterCaption, m_ui->CategoriesAfterCaption})
            caption->setText(u"还原后（备份中的）"_s);
    }
    // The shop is read from its admin pages, which show the draft. The categories are live at
    // once, so theirs is what customers see either way.
    if (shop.unpublishedDraft)
        for (QLabel* caption :
             {m_ui->LayoutNowCaption, m_ui->ColoursNowCaption, m_ui->SignNowCaption, m_ui->ContentNowCaption})
            caption->setText(kDraftCaption.toString());
    for (QTreeWidget* tree : {m_ui->CategoriesNow, m_ui->CategoriesAfter})
        tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_ui->SwitchNotice->hide();
    // Apply stays off until a plan has been shown; each toggle handler below also requires m_plan.
    m_ui->Apply->setEnabled(false);
    connect(m_ui->Apply, &QPushButton::clicked, this, &ChangesWindow::applyClick);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &ChangesWindow::reject);
    // Any toggle works out again whether Apply may be pressed.
    for (QGroupBox* part :
         {m_ui->LayoutPart, m_ui->ColoursPart, m_ui->SignPart, m_ui->ContentPart, m_ui->CategoriesPart})
        connect(part, &QGroupBox::toggled, this,
                [this] { m_ui->Apply->setEnabled(m_plan.has_value() && parts().any()); });
    connect(m_ui->CategoriesPart, &QGroupBox::toggled, this, &ChangesWindow::showCategories);
    for (QLabel* line : {m_ui->SignShort, m_ui->ContentShort})
        line->hide();
    // Shortfalls depend on the layout tick as well as the sign and content ticks, because a ticked
    // layout hides them.
    for (QGroupBox* part : {m_ui->LayoutPart, m_ui->SignPart, m_ui->ContentPart})
        connect(part, &QGroupBox::toggled, this, &ChangesWindow::showShortfalls);
}

ChangesWindow::~ChangesWindow() = default;

void ChangesWindow::load()
{
    const toolkit::Reentry::Entry entry(m_loads);
    // A call made while a load is still under way returns at once, so only one read runs.
    if (entry.nested())
        return;
    m_ui->Status->setText(kReadingText.toString());
    m_ui->Apply->setEnabled(false);
    const backup::ShopRead read = backup::readShop(m_shop, &m_cancel);
    // After reject the window is closing, so nothing more is shown.
    if (m_cancel)
        return;
    // A read that gave no backup leaves Apply disabled and the plan as it was, with the failure
    // text in the status line.
    if (!read.backup) {
        qCWarning(lcBackup).noquote() << "preview:" << kUnreadText;
        m_ui->Status->setText(kUnreadText.toString());
        return;
    }
    showRead(*read.backup);
}

void ChangesWindow::showRead(const backup::Backup& now)
{
    // The plan is kept so the tick handlers and applyClick can read it later.
    m_plan = m_planOf(now);
    showPlan(*m_plan);
    m_ui->Status->clear();
    // Read after showPlan, so any parts it just disabled are no longer counted.
    m_ui->Apply->setEnabled(parts().any());
}

void ChangesWindow::showPlan(const backup::ChangePlan& plan)
{
    Ui::ChangesWindow& ui = *m_ui;
    ui.LayoutNow->setText(linesOf(plan.now.layout));
    ui.LayoutAfter->setText(linesOf(plan.after.layout));
    ui.ColoursNow->setText(coloursOf(plan.now.colours));
    ui.ColoursAfter->setText(coloursOf(plan.after.colours));
    // Pictures come in the background, as the catalogue's do.
    const auto sign = [](Down* pane, QLabel* address, const std::optional<QString>& picture) {
        // Three states: not read, read without a picture, or the picture's address, which is also
        // loaded into the pane.
        address->setText(!picture ? u"（未能读取）"_s : picture->isEmpty() ? u"（无图片）"_s : *picture);
        if (picture && !picture->isEmpty())
            pane->AsyncPic(net::webAddress(*picture).toString(), u"Pic"_s);
    };
    sign(ui.SignNow, ui.SignNowAddress, plan.now.signPicture);
    sign(ui.SignAfter, ui.SignAfterAddress, plan.after.signPicture);
    ui.ContentNow->setHtml(contentsOf(plan.now.contents));
    ui.ContentAfter->setHtml(contentsOf(plan.after.contents));

    // A part the target does not hold cannot be written; the others keep their ticks.
    const auto offer = [](QGroupBox* part, bool available) {
        // An unavailable part is unticked before it is disabled, and parts() ignores disabled
        // boxes as well.
        if (!available)
            part->setChecked(false);
        part->setEnabled(available);
    };
    offer(ui.LayoutPart, plan.after.layout.has_value());
    offer(ui.ColoursPart, plan.after.colours.has_value());
    offer(ui.SignPart, plan.after.signPicture.has_value());
    offer(ui.ContentPart, plan.after.contents.has_value());
    offer(ui.CategoriesPart, plan.after.categories.has_value());
    ui.SwitchNotice->setText(backup::kSwitchDueText.toString());
    // The text is set each time, but it shows only for a template with a switch due.
    ui.SwitchNotice->setVisible(m_target == Target::Template && plan.switchDue);
    showCategories();
    showShortfalls();
}

void ChangesWindow::showShortfalls()
{
    // What the shop has no module for, unless the backup's layout goes back first and makes them.
    const decoration::Parts ticked = parts();
    const auto show = [this, &ticked](QLabel* line, const QString& part, bool partTicked) {
        QString text;
        // With the layout ticked the backup's modules come back first, so no line shows.
        if (m_plan && !ticked.layout && partTicked)
            for (const backup::Shortfall& s : m_plan->shortfalls)
                if (s.part == part)
                    text = s.text;
        line->setText(text);
        line->setVisible(!text.isEmpty());
    };
    show(m_ui->SignShort, QString(backup::part::kShopSign), ticked.shopSign);
    show(m_ui->ContentShort, backup::part::customContent(QString()), ticked.customContent);
}

void ChangesWindow::applyClick()
{
    // Guards against a click that arrives before a plan exists or with nothing ticked.
    if (!m_plan || !parts().any())
        return;
    // The move writes over the parts left unticked too: the seller agrees to that knowingly.
    if (m_target == Target::Template && m_plan->switchDue) {
        // Asked only when some part would be emptied; with all four parts ticked the list is empty
        // and no question is asked.
        if (const QStringList emptied = backup::emptiedBySwitch(parts()); !emptied.isEmpty()) {
            const QString question = backup::kEmptiedBySwitchQuestion.arg(emptied.join(u"、"_s));
            qCInfo(lcBackup).noquote() << "asked:" << question;
            if (toolkit::MessageBox::show(this, question, u"询问"_s, toolkit::MessageBox::Question,
                                          toolkit::MessageBox::YesNoDefaultNo) !=
                toolkit::MessageBox::AnswerYes)
                return;
        }
    }
    accept();
}

void ChangesWindow::showCategories()
{
    if (!m_plan)
        return;
    const bool ticked = m_ui->CategoriesPart->isChecked();
    // Unticked, both trees show without marks; the plan itself keeps them.
    fillTree(m_ui->CategoriesNow, ticked ? m_plan->now.categories : unmarked(m_plan->now.categories));
    fillTree(m_ui->CategoriesAfter, ticked ? m_plan->after.categories : unmarked(m_plan->after.categories));
}

decoration::Parts ChangesWindow::parts() const
{
    // A disabled box counts as unticked even when it is checked.
    const auto ticked = [](const QGroupBox* part) { return part->isEnabled() && part->isChecked(); };
    return {ticked(m_ui->LayoutPart), ticked(m_ui->ColoursPart), ticked(m_ui->SignPart),
            ticked(m_ui->ContentPart), ticked(m_ui->CategoriesPart)};
}

void ChangesWindow::setParts(const decoration::Parts& parts)
{
    const std::pair<QGroupBox*, bool> ticks[] = {{m_ui->LayoutPart, parts.layout},
                                                 {m_ui->ColoursPart, parts.colours},
                                                 {m_ui->SignPart, parts.shopSign},
                                                 {m_ui->ContentPart, parts.customContent},
                                                 {m_ui->CategoriesPart, parts.categories}};
    for (const auto& [part, ticked] : ticks)
        part->setChecked(ticked && part->isEnabled());
}

void ChangesWindow::reject()
{
    // Set before closing, so a read that load is waiting on stops at its next check.
    m_cancel = true;
    QDialog::reject();
}
