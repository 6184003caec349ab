/*
 * A dialog in which the seller sets when a drafted schedule starts and, if wanted, when it is
 * reverted; the shops, template and parts are already chosen. The dialog offers a start about an
 * hour ahead and a revert a day later, which stays off until its box is ticked. schedule() turns
 * the edits into UTC minutes on a copy of the draft, and accept() closes only when scheduleProblem
 * finds nothing.
 */
#include "shops/scheduledialog.h"

#include "shops/scheduleview.h"
#include "toolkit/clock.h"
#include "toolkit/messagebox.h"
#include "ui_scheduledialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

QDateTime toMinute(const QDateTime& at)
{
    const QTime time = at.time();
    return QDateTime(at.date(), QTime(time.hour(), time.minute()), at.timeZone());
}

} // namespace

ScheduleDialog::ScheduleDialog(shops::Schedule draft, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ScheduleDialog>()), m_draft(std::move(draft))
{
    m_ui->setupUi(this);
    m_ui->ShopsText->setText(shops::shopsText(m_draft));
    m_ui->TemplateText->setText(m_draft.chosen.name);
    m_ui->PartsText->setText(shops::partsText(m_draft.parts));

    const QDateTime start = suggestedStart(toolkit::currentDateTime().toLocalTime());
    m_ui->StartAt->setDateTime(start);
    m_ui->RevertAt->setDateTime(start.addDays(1));
    m_ui->RevertAt->setEnabled(false);
    connect(m_ui->RevertCheck, &QCheckBox::toggled, m_ui->RevertAt, &QWidget::setEnabled);
}

ScheduleDialog::~ScheduleDialog() = default;

QDateTime ScheduleDialog::suggestedStart(const QDateTime& now)
{
    // Adds an hour and 59 seconds, then drops the seconds, so the start is at least an hour ahead:
    // 10:15:30 becomes 11:16:29, cut to 11:16.
    return toMinute(now.addSecs(60 * 60 + 59));
}

shops::Schedule ScheduleDialog::schedule() const
{
    shops::Schedule s = m_draft;
    s.startAt = toMinute(m_ui->StartAt->dateTime()).toUTC();
    s.revertAt = m_ui->RevertCheck->isChecked() ? toMinute(m_ui->RevertAt->dateTime()).toUTC() : QDateTime();
    return s;
}

void ScheduleDialog::accept()
{
    // The check uses the current time at the click, so a start that passed while the dialog was
    // open is refused.
    if (const QString problem = shops::scheduleProblem(schedule(), toolkit::currentDateTime());
        !problem.isEmpty()) {
        toolkit::MessageBox::show(this, problem, u"定时装修"_s, toolkit::MessageBox::Information);
        return;
    }
    QDialog::accept();
}
