#pragma once

#include "shops/schedule.h"

#include <QDialog>
#include <memory>

namespace Ui {
class ScheduleDialog;
}

// "新建定时装修": the shops, the template and the parts come from the shop list; the seller sets
// only the minute of the start and, when asked for, of the revert. OK refuses a schedule that
// cannot be saved, saying why, and keeps the form open.
class ScheduleDialog : public QDialog
{
    Q_OBJECT
public:
    ScheduleDialog(shops::Schedule draft, QWidget* parent = nullptr);
    ~ScheduleDialog() override;

    Ui::ScheduleDialog& ui() const { return *m_ui; }
    // The draft with the times of the form, in UTC, to the minute.
    shops::Schedule schedule() const;

    // The start first offered: the next whole minute an hour from now; the revert a day after.
    static QDateTime suggestedStart(const QDateTime& now);

    void accept() override;

private:
    std::unique_ptr<Ui::ScheduleDialog> m_ui;
    shops::Schedule m_draft;
};
