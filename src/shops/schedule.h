#pragma once

#include "decoration/sequence.h"
#include "shops/batchrun.h"
#include "shops/report.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Timed decorations ("定时装修"): shops decorated with one template at a minute set ahead, and,
// when asked, put back as they were at a later one. The schedules are one JSON file in the data
// folder (<data>/schedules.json), written whole or not at all, readable by the owner only; a
// file that does not read is kept aside, never written over.
namespace shops {

// One shop of a schedule, and what its runs did to it.
struct ScheduledShop
{
    QString folder; // the shop's folder in the shop book
    QString nick;   // as the book knew it when the schedule was saved, for the list
    // The decoration's row for the shop once it ran (its backupFile is what the revert puts
    // back; a shop it skipped or did not reach is not reverted).
    std::optional<Row> decorated;
    std::optional<Row> reverted;
    bool operator==(const ScheduledShop&) const = default;
};

// Where a schedule's time stands.
enum class PhaseState
{
    Pending,  // its time has not come
    Running,  // under way in this program now; read back from a file it counts as Missed
    Done,     // it ran (each shop's outcome is in its row)
    Missed,   // its time passed while nothing ran it: asked before it runs late
    Declined, // the seller chose not to run it late ("放弃"), or cancelled the schedule
};

// Still to run: its time has not come, or it was missed and not yet asked about.
inline bool awaits(PhaseState state)
{
    return state == PhaseState::Pending || state == PhaseState::Missed;
}

struct Schedule
{
    QString id; // made by the book, unique in it
    QList<ScheduledShop> shops;
    // The template as it was chosen: a run at its minute does not wait on the template service.
    BatchTemplate chosen;
    decoration::Parts parts;
    QDateTime startAt;  // UTC, to the minute
    QDateTime revertAt; // UTC; invalid: the decoration stays
    PhaseState start = PhaseState::Pending;
    PhaseState revert = PhaseState::Pending; // stays Pending while there is no revert
    QString startReport;                     // the reports of the runs, once saved
    QString revertReport;
    // An hour before the start each shop's login is checked once; when, in UTC (invalid: not
    // yet), and the nicks whose login did not hold then.
    QDateTime loginsCheckedAt;
    QStringList expiredLogins;

    bool hasRevert() const { return revertAt.isValid(); }
    // Nothing more will run: the start and the revert (if any) are done or declined.
    bool finished() const;
    // The next time something of it is due (the start, else the revert); invalid when finished.
    QDateTime nextDue() const;
    bool operator==(const Schedule&) const = default;
};

// Why a schedule cannot be saved as given, as the seller reads it.
inline constexpr auto kNoScheduledShopText = QStringView(u"请至少选择一个店铺。");
inline constexpr auto kNoScheduledPartText = QStringView(u"请至少勾选一个要应用的部分。");
inline constexpr auto kNoScheduledTemplateText = QStringView(u"请先在主窗口选择一个模板。");
inline constexpr auto kStartNotAheadText = QStringView(u"开始时间必须晚于现在。");
inline constexpr auto kRevertNotAfterStartText = QStringView(u"还原时间必须晚于开始时间。");

// Why a schedule cannot be saved as given; empty when it can. `now` in any time zone.
// Reasons: no shop, no part, no template, a start not in the future, a revert not after the start.
QString scheduleProblem(const Schedule& schedule, const QDateTime& now);

class ScheduleBook
{
public:
    static constexpr int kFormatVersion = 1;

    // `dataFolder`: the program's data folder (toolkit::userDataFolder() in the program).
    explicit ScheduleBook(QString dataFolder);

    enum class LoadEnd
    {
        NoFile,
        Read,
        KeptAside, // did not read: moved to keptAsidePath(), the book starts empty
    };
    LoadEnd load(QString* problem = nullptr);
    QString keptAsidePath() const { return m_keptAside; }
    bool save(QString* error = nullptr) const;
    QString filePath() const;

    const QList<Schedule>& schedules() const { return m_schedules; }
    const Schedule* find(const QString& id) const;
    // A new schedule: given an id of its own; its id.
    QString add(Schedule schedule);
    bool update(const Schedule& schedule);
    bool remove(const QString& id);
    // A schedule still to run (its start or its revert pending or missed) exists.
    bool anyPending() const;

private:
    QString m_data;
    QList<Schedule> m_schedules;
    QString m_keptAside;
};

} // namespace shops
