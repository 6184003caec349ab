/*
 * Dialog that lists one shop's backups from the store and restores the selected one, whole or in
 * chosen parts. reload fills the tree and m_entries in the same order, so a row index in the tree
 * addresses m_entries, and showSelected sets the notice and buttons from it. A restore goes in
 * order: confirm, take the shop lock, turn the controls off, run through m_runHeld, then reload
 * with the chosen file kept selected. m_restoring, set for that span, keeps Restore, View and
 * closing shut.
 */
#include "backup/backupwindow.h"

#include "backup/changeswindow.h"
#include "backup/shoplock.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "ui_backupwindow.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

namespace {

// Backups hold UTC; the list and the question show the seller's local time.
QString timeText(const QDateTime& utc)
{
    return utc.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

} // namespace

BackupWindow::BackupWindow(const backup::Store& store, const ShopSession& shop, RunHeld runHeld,
                           QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::BackupWindow>()), m_store(store), m_shop(shop),
      m_runHeld(std::move(runHeld))
{
    m_ui->setupUi(this);
    m_ui->ShopLabel->setText(u"店铺：%1 · 还原前会先备份店铺现在的装修。"_s.arg(m_shop.nick));
    m_ui->BackupList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A last column stretched to the window would be cut short instead of scrolled to.
    m_ui->BackupList->header()->setStretchLastSection(false);
    connect(m_ui->BackupList, &QTreeWidget::currentItemChanged, this, [this] { showSelected(); });
    connect(m_ui->Restore, &QPushButton::clicked, this, &BackupWindow::RestoreClick);
    connect(m_ui->View, &QPushButton::clicked, this, &BackupWindow::ViewClick);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &BackupWindow::reject);
    // This first reload selects the top row and fills in the notice.
    reload();
}

BackupWindow::~BackupWindow() = default;

// Empty when the backup is whole and was taken on the new template system, which leaves the notice
// blank.
QString BackupWindow::noticeFor(const backup::Store::Entry& entry)
{
    if (!entry.backup)
        return u"此备份文件无法读取（%1），不能还原。"_s.arg(entry.problem);
    const backup::Backup& b = *entry.backup;
    QStringList lines;
    if (!b.complete())
        lines << u"此备份不完整，缺少：%1；还原时这些部分保持现状。"_s.arg(
            backup::part::displayNames(b.missing).join(u"、"_s));
    if (b.oldTemplateSystem)
        lines << u"此备份取自店铺切换到新模板系统之前。模板切换无法撤销，还原只恢复能恢复的部分。"_s;
    return lines.join(u'\n');
}

QString BackupWindow::kindText(const backup::Backup& b, bool oldest, bool unfinished)
{
    const bool restore = b.reason == "restore"_L1;
    // Example: reason "decoration", template name "春季", appliedParts {"colours"}, unfinished,
    // gives "装修“春季”前（只应用：配色；装修未完成）".
    QString text = restore                    ? u"还原前"_s
                   : b.templateName.isEmpty() ? u"装修前"_s
                                              : u"装修“%1”前"_s.arg(b.templateName);
    QStringList notes;
    if (!b.appliedParts.isEmpty())
        notes << (restore ? u"只还原：%1"_s : u"只应用：%1"_s)
                     .arg(backup::part::displayNames(b.appliedParts).join(u"、"_s));
    if (unfinished)
        notes << (restore ? u"还原未完成"_s : u"装修未完成"_s);
    if (!notes.isEmpty())
        text += u"（%1）"_s.arg(notes.join(u"；"_s));
    // The store keeps the first backup of a shop for good: the shop before this program wrote.
    if (oldest)
        text += u"（最早的备份，永久保留）"_s;
    return text;
}

void BackupWindow::reload(const QString& keepPath)
{
    // m_entries is replaced wholesale, and the rows are rebuilt in the same order, so row i always
    // stands for m_entries[i].
    m_entries = m_store.list(m_shop.nick);
    m_ui->BackupList->clear();
    QTreeWidgetItem* keep = nullptr;
    for (const backup::Store::Entry& e : std::as_const(m_entries)) {
        auto* item = new QTreeWidgetItem(m_ui->BackupList);
        // Matched before the unreadable check, so an unreadable file can stay selected too.
        if (!keepPath.isEmpty() && e.path == keepPath)
            keep = item;
        if (!e.backup) {
            // An unreadable file shows its file name in the time column and leaves columns 2 and 4
            // empty.
            item->setText(0, e.path.section(u'/', -1));
            item->setText(1, u"（无法读取）"_s);
            item->setText(3, u"无法读取"_s);
            continue;
        }
        const backup::Backup& b = *e.backup;
        item->setText(0, timeText(b.takenAt));
        // Falls back to the template id only when there is no name and the id is non-zero; a
        // backup taken before a restore has id 0 and no name, so the column stays blank.
        item->setText(1, b.templateName.isEmpty() && b.templateId ? QString::number(b.templateId)
                                                                  : b.templateName);
        item->setText(2, editionCaption(b.edition));
        item->setText(3, b.complete() ? u"完整"_s : u"不完整"_s);
        // Comparing addresses works because the loop walks m_entries itself; the last entry is
        // taken as the oldest.
        item->setText(4, kindText(b, &e == &m_entries.constLast(), e.unfinished));
    }
    widenForColumns();
    if (keep)
        m_ui->BackupList->setCurrentItem(keep);
    else if (m_ui->BackupList->topLevelItemCount() > 0)
        m_ui->BackupList->setCurrentItem(m_ui->BackupList->topLevelItem(0));
    showSelected();
}

void BackupWindow::widenForColumns()
{
    // Each column is as wide as its longest text; the window grows to show them all, up to the
    // screen's width, past which the list scrolls sideways.
    QTreeWidget* list = m_ui->BackupList;
    const QAbstractItemView* view = list; // where the column's size hint is public
    // The frame on both sides, plus room for a vertical scroll bar whether it shows or not.
    int wanted = list->frameWidth() * 2 + list->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < list->columnCount(); ++c)
        wanted += qMax(view->sizeHintForColumn(c), list->header()->sectionSizeHint(c));
    const QMargins margins = layout()->contentsMargins();
    wanted += margins.left() + margins.right();
    const int room = screen() ? screen()->availableGeometry().width() : wanted;
    // The window only ever grows. Example: columns wanting 900 in a 700-wide window on a 1920
    // screen give 900; wanting 2500 gives 1920, and the list scrolls. With no screen, room equals
    // wanted, so there is no cap.
    if (wanted > width())
        resize(qMin(wanted, room), height());
}

void BackupWindow::showSelected()
{
    // The row is -1 with no current item, which shows the no-backups text and disables both
    // buttons.
    const int row = m_ui->BackupList->indexOfTopLevelItem(m_ui->BackupList->currentItem());
    const bool any = row >= 0 && row < m_entries.size();
    m_ui->Notice->setText(any ? noticeFor(m_entries.at(row)) : u"此店铺还没有装修备份。"_s);
    m_ui->Restore->setEnabled(!m_restoring && any && m_entries.at(row).backup.has_value());
    m_ui->View->setEnabled(m_ui->Restore->isEnabled());
}

void BackupWindow::RestoreClick()
{
    restore(decoration::Parts());
}

void BackupWindow::ViewClick()
{
    const int row = m_ui->BackupList->indexOfTopLevelItem(m_ui->BackupList->currentItem());
    if (m_restoring || row < 0 || row >= m_entries.size() || !m_entries.at(row).backup)
        return;
    // Copied into the closure, so the plan is built against this backup whatever happens to
    // m_entries later.
    const backup::Backup target = *m_entries.at(row).backup;
    ChangesWindow view(
        m_shop, [target](const backup::Backup& now) { return backup::planForBackup(now, target); },
        ChangesWindow::Target::Backup, this);
    // Read once the window shows, so that it can be closed while the shop is read.
    QTimer::singleShot(0, &view, &ChangesWindow::load);
    // Only an accepted view restores, and only the parts ticked in it; restore then finds the
    // current row again and asks for confirmation.
    if (view.exec() == QDialog::Accepted)
        restore(view.parts());
}

void BackupWindow::restore(const decoration::Parts& parts)
{
    const int row = m_ui->BackupList->indexOfTopLevelItem(m_ui->BackupList->currentItem());
    // Checked again here because ViewClick calls this after a modal dialog, and the row is looked
    // up anew.
    if (m_restoring || row < 0 || row >= m_entries.size() || !m_entries.at(row).backup)
        return;
    const backup::Backup target = *m_entries.at(row).backup;
    const QString chosenPath = m_entries.at(row).path;
    QString question = u"确定将店铺还原到 %1 的装修（%2）吗？还原前会先备份店铺现在的装修。"_s.arg(
        timeText(target.takenAt),
        kindText(target, row == m_entries.size() - 1, m_entries.at(row).unfinished));
    // The default Parts means every part, so the line is added only for a partial restore.
    if (parts != decoration::Parts())
        question +=
            u"\n只还原：%1。"_s.arg(backup::part::displayNames(backup::part::namesOf(parts)).join(u"、"_s));
    if (const QString notice = noticeFor(m_entries.at(row)); !notice.isEmpty())
        question += u'\n' + notice;
    if (MessageBox::show(this, question, u"询问"_s, MessageBox::Question, MessageBox::YesNoDefaultNo) !=
        MessageBox::AnswerYes)
        return;

    // Held until the restore has ended: no other run writes to the shop meanwhile.
    backup::ShopLock lock(m_shop.nick);
    // tryLock does not wait: while another holder has the shop, the restore is refused at once.
    if (!lock.tryLock()) {
        qCInfo(lcBackup) << "restore refused: another run writes to the shop";
        MessageBox::show(this, backup::kShopBusyWindowText.toString(), u"提醒"_s, MessageBox::Warning);
        return;
    }

    // Set before the run so that showSelected, ViewClick, restore and reject all refuse while it
    // lasts; the controls are disabled for the same span.
    m_restoring = true;
    m_ui->Restore->setEnabled(false);
    m_ui->View->setEnabled(false);
    m_ui->CloseButton->setEnabled(false);
    m_ui->BackupList->setEnabled(false);
    std::optional<backup::RestoreEnd> end;
    // m_runHeld returns false when it does not run the task; end then stays empty, and m_lastEnd
    // records that no restore ended.
    const bool ran = m_runHeld([&](const std::atomic_bool* cancel) {
        end = backup::restoreWithBackupFirst(
            this, m_store, m_shop, target, [this](const QString& text) { m_ui->Progress->setText(text); },
            cancel, parts);
        // Reached only right after end is assigned, so the dereference always has a value.
        return backup::draftEndOf(*end);
    });
    m_restoring = false;
    m_lastEnd = end;
    m_ui->CloseButton->setEnabled(true);
    m_ui->BackupList->setEnabled(true);
    if (!ran)
        qCInfo(lcBackup) << "restore not started: a run is under way";
    // The backup taken before the restore comes first in the list; the one the seller chose
    // stays selected, so that "请重试" retries it and not the half-written state.
    reload(chosenPath);
}

void BackupWindow::reject()
{
    // Closing mid-way would leave the seller without the outcome; the main window's close
    // still stops the run.
    if (!m_restoring)
        QDialog::reject();
}
