/*
 * Lists a ScheduleBook's schedules and lets the seller add one, cancel one or open the latest
 * report of one. The list follows the Scheduler: each scheduleChanged rebuilds it, and
 * loginsExpired rebuilds it and tells the seller which logins to renew. m_work is held while a new
 * schedule is asked for, saved and has its logins checked. That check keeps events running, so
 * meanwhile the new and cancel buttons are off, a second click is ignored, and closing waits until
 * the work ends.
 */
#include "shops/schedulewindow.h"

#include "shops/scheduledialog.h"
#include "shops/scheduleview.h"
#include "toolkit/clock.h"
#include "toolkit/desktop.h"
#include "toolkit/messagebox.h"
#include "ui_schedulewindow.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

namespace {

using enum ScheduleWindow::Column;

// One line per shop: its nick, then the outcome of its decoration and of its revert for each row
// it has.
QString rowTip(const shops::Schedule& schedule)
{
    QStringList lines;
    for (const shops::ScheduledShop& shop : schedule.shops) {
        QString line = shop.nick;
        if (shop.decorated)
            line += u"  装修：%1"_s.arg(shops::outcomeText(shop.decorated->outcome));
        if (shop.reverted)
            line += u"  还原：%1"_s.arg(shops::outcomeText(shop.reverted->outcome));
        lines << line;
    }
    return lines.join(u'\n');
}

} // namespace

ScheduleWindow::ScheduleWindow(shops::Scheduler& scheduler, shops::Schedule draft, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ScheduleWindow>()), m_scheduler(scheduler),
      m_draft(std::move(draft))
{
    m_ui->setupUi(this);
    m_ui->BookNotice->hide();
    m_ui->ScheduleList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->ScheduleList->header()->setStretchLastSection(false);
    connect(m_ui->NewSchedule, &QPushButton::clicked, this, &ScheduleWindow::NewScheduleClick);
    connect(m_ui->CancelSchedule, &QPushButton::clicked, this, &ScheduleWindow::CancelScheduleClick);
    connect(m_ui->OpenReport, &QPushButton::clicked, this, &ScheduleWindow::OpenReportClick);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &ScheduleWindow::reject);
    connect(m_ui->ScheduleList, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
    connect(&m_scheduler, &shops::Scheduler::scheduleChanged, this, [this] { reload(); });
    connect(&m_scheduler, &shops::Scheduler::loginsExpired, this, &ScheduleWindow::tellExpired);
    reload();
}

ScheduleWindow::~ScheduleWindow() = default;

void ScheduleWindow::setBookNotice(const QString& notice)
{
    m_ui->BookNotice->setText(notice);
    m_ui->BookNotice->setVisible(!notice.isEmpty());
}

QString ScheduleWindow::selectedId() const
{
    const QTreeWidgetItem* item = m_ui->ScheduleList->currentItem();
    // Each item carries its schedule's id as user data in the template column; with no current
    // item the id is empty.
    return item ? item->data(kTemplate, Qt::UserRole).toString() : QString();
}

void ScheduleWindow::select(const QString& id)
{
    for (int i = 0; i < m_ui->ScheduleList->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* item = m_ui->ScheduleList->topLevelItem(i);
            item->data(kTemplate, Qt::UserRole).toString() == id)
            m_ui->ScheduleList->setCurrentItem(item);
}

void ScheduleWindow::reload()
{
    // clear() deletes every item, so the selection is remembered by id and set again on the
    // rebuilt row when that schedule is still in the book.
    const QString selected = selectedId();
    m_ui->ScheduleList->clear();
    for (const shops::Schedule& schedule : m_scheduler.book().schedules()) {
        auto* item = new QTreeWidgetItem(m_ui->ScheduleList);
        item->setData(kTemplate, Qt::UserRole, schedule.id);
        item->setText(kTemplate, schedule.chosen.name);
        item->setText(kShops, shops::shopsText(schedule));
        item->setToolTip(kShops, rowTip(schedule));
        item->setText(kParts, shops::partsText(schedule.parts));
        item->setText(kStartAt, shops::scheduleTimeText(schedule.startAt));
        item->setText(kStartState, shops::phaseText(schedule.start));
        item->setText(kRevertAt, shops::revertTimeText(schedule));
        item->setText(kRevertState, shops::revertStateText(schedule));
        item->setText(kLogins, shops::expiredLoginsText(schedule));
        item->setText(kReport, shops::reportsText(schedule));
        if (schedule.id == selected)
            m_ui->ScheduleList->setCurrentItem(item);
    }
    updateButtons();
}

void ScheduleWindow::updateButtons()
{
    // New and cancel need the window idle; opening a report does not, since it changes nothing.
    const bool idle = !m_work.active();
    const shops::Schedule* selected = m_scheduler.book().find(selectedId());
    m_ui->NewSchedule->setEnabled(idle);
    m_ui->CancelSchedule->setEnabled(idle && selected &&
                                     shops::cancellation(*selected) != shops::CancelEnd::NotCancellable);
    m_ui->OpenReport->setEnabled(selected && !shops::latestReport(*selected).isEmpty());
}

void ScheduleWindow::NewScheduleClick()
{
    // A click made while the work is held, as during a login check, is ignored.
    const toolkit::Reentry::Entry work(m_work);
    if (work.nested())
        return;
    // The shops, parts and template come from the shop list: what is missing there is said
    // before any time is asked.
    const QDateTime now = toolkit::currentDateTime();
    shops::Schedule offered = m_draft;
    // The suggested start is used only to test the draft; the dialog receives the draft unchanged
    // and offers its own times.
    offered.startAt = ScheduleDialog::suggestedStart(now).toUTC();
    if (const QString problem = shops::scheduleProblem(offered, now); !problem.isEmpty()) {
        MessageBox::show(this, problem, kTitle.toString(), MessageBox::Information);
        return;
    }
    ScheduleDialog dialog(m_draft, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    shops::ScheduleBook& book = m_scheduler.book();
    // The schedule is added to the book and then saved; if saving fails it is removed again, so
    // the book in memory matches the file.
    const QString id = book.add(dialog.schedule());
    QString error;
    if (!book.save(&error)) {
        book.remove(id);
        MessageBox::show(this, u"无法保存定时装修：%1"_s.arg(error), kTitle.toString(), MessageBox::Warning);
        return;
    }
    // The new row is shown and selected before the login check, which may take time and keep
    // events running.
    reload();
    select(id);
    updateButtons();
    // Checked at once, so that a login that does not hold can be renewed long before the start.
    m_scheduler.checkLogins(id);
    reload();
    // Restarts the scheduler's timer and ticks at once, so the new schedule's minute is counted
    // toward the next due time.
    m_scheduler.start();
}

void ScheduleWindow::tellExpired(const QString& id, const QStringList& nicks)
{
    reload();
    if (!nicks.isEmpty())
        MessageBox::show(this, shops::expiredLoginsNotice(m_scheduler.book().find(id), nicks),
                         kTitle.toString(), MessageBox::Information);
}

void ScheduleWindow::CancelScheduleClick()
{
    const QString id = selectedId();
    const shops::Schedule* schedule = m_scheduler.book().find(id);
    // No cancelling while a new schedule's work is held, or when the selected id is gone from the
    // book.
    if (m_work.active() || !schedule)
        return;
    const QString question = shops::cancelQuestion(*schedule);
    if (question.isEmpty())
        return;
    if (MessageBox::show(this, question, u"取消定时装修"_s, MessageBox::Question,
                         MessageBox::YesNoDefaultNo) != MessageBox::AnswerYes)
        return;
    // Judged again: the schedule may have started while the question was open.
    if (shops::cancelSchedule(m_scheduler.book(), id) == shops::CancelEnd::NotCancellable) {
        MessageBox::show(this, u"这个定时装修已经开始或已经结束，无法取消。"_s, kTitle.toString(),
                         MessageBox::Information);
    } else if (QString error; !m_scheduler.book().save(&error)) {
        MessageBox::show(this, u"无法保存定时装修：%1"_s.arg(error), kTitle.toString(), MessageBox::Warning);
    }
    reload();
}

void ScheduleWindow::OpenReportClick()
{
    if (const shops::Schedule* schedule = m_scheduler.book().find(selectedId()))
        if (const QString report = shops::latestReport(*schedule); !report.isEmpty())
            toolkit::openFile(this, report);
}

void ScheduleWindow::reject()
{
    // The check of a new schedule's logins ends first; the window closes once it has.
    if (m_work.active()) {
        // Tried again every 100 ms until the work has ended.
        QTimer::singleShot(100, this, &ScheduleWindow::reject);
        return;
    }
    QDialog::reject();
}
