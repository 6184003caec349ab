#pragma once

#include "shops/schedule.h"
#include "shops/scheduler.h"
#include "toolkit/reentry.h"

#include <QDialog>
#include <memory>

namespace Ui {
class ScheduleWindow;
}

// "定时装修": every schedule of the book with its shops, template, parts, times, the state of
// its start and its revert, the logins that need renewing and the reports of its runs. A new
// schedule takes the shops, the parts and the template of the shop list (the draft) and asks
// only its times.
class ScheduleWindow : public QDialog
{
    Q_OBJECT
public:
    ScheduleWindow(shops::Scheduler& scheduler, shops::Schedule draft, QWidget* parent = nullptr);
    ~ScheduleWindow() override;

    Ui::ScheduleWindow& ui() const { return *m_ui; }
    // Why the list starts empty (its file did not read); empty: nothing to say.
    void setBookNotice(const QString& notice);

    // The schedule of the row selected; empty when none.
    QString selectedId() const;
    void select(const QString& id);

    void NewScheduleClick();
    void CancelScheduleClick();
    void OpenReportClick();

    static constexpr auto kTitle = QStringView(u"定时装修");

    // The list's columns, in order.
    enum Column
    {
        kTemplate,
        kShops,
        kParts,
        kStartAt,
        kStartState,
        kRevertAt,
        kRevertState,
        kLogins,
        kReport,
    };

protected:
    void reject() override;

private:
    void reload();
    void updateButtons();
    void tellExpired(const QString& id, const QStringList& nicks);

    std::unique_ptr<Ui::ScheduleWindow> m_ui;
    shops::Scheduler& m_scheduler;
    shops::Schedule m_draft;
    toolkit::Reentry m_work; // the check of a new schedule's logins keeps events running
};
