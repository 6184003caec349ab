#pragma once

#include "backup/store.h"
#include "login/shopsession.h"
#include "shops/schedule.h"
#include "shops/shoplogins.h"
#include "shops/shopsrun.h"
#include "toolkit/reentry.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs the schedules of a ScheduleBook at their minutes, on the UI thread, with no window: at a
// start each shop is backed up and decorated as in a run over several shops (BatchRun); at a
// revert each shop that run decorated is put back from the backup it took right before, for
// the parts it wrote (BatchRestore). Time is the wall clock (toolkit::currentDateTime()), looked
// at on a timer and again whenever the timer comes late (a sleep, a clock that jumped): a time
// that passed more than kLateAfter ago is never run without asking.
namespace shops {

// Why a shop of a schedule is not run: it left the shop list after the schedule was made.
inline constexpr auto kShopRemovedText = QStringView(u"店铺已从列表中移除");

enum class SchedulePhase
{
    Start,
    Revert,
};

class Scheduler : public QObject
{
    Q_OBJECT
public:
    // A time judged later than this after it passed counts as missed.
    static constexpr std::chrono::minutes kLateAfter{2};
    // How long before a start each shop's login is checked (once).
    static constexpr std::chrono::hours kLoginCheckAhead{1};

    // Asked on the UI thread about a time that was missed: true runs it now ("现在装修" /
    // "现在还原"), false gives it up ("放弃"). Without one, a missed time is given up.
    using AskLate = std::function<bool(const Schedule& schedule, SchedulePhase phase)>;

    // The book is loaded by the caller and saved here whenever a schedule's state changes.
    Scheduler(ScheduleBook& book, ShopLogins& logins, backup::Store store, QObject* parent = nullptr);
    ~Scheduler() override;

    ScheduleBook& book() { return m_book; }
    void setAskLate(AskLate ask) { m_askLate = std::move(ask); }
    // Where the runs' reports go (reportsFolder() unless set).
    void setReportsFolder(const QString& folder) { m_reportsFolder = folder; }

    // Looks at the clock now and then every `interval` (and at each due minute).
    void start(std::chrono::milliseconds interval = std::chrono::seconds(20));
    // Looks at the clock now: asks about what was missed (a missed revert before a missed
    // start), checks the logins of a start that is an hour or less away, and starts what is
    // due. One run at a time; what falls due meanwhile runs when it has finished. Tests move
    // the clock (toolkit::setClockForTesting) and call it.
    void tick();

    // Each shop's login of the schedule checked now with one read (when it is saved); the nicks
    // whose login does not hold. They are also announced (loginsExpired).
    QStringList checkLogins(const QString& id);

    // The run under way; null when none.
    ShopsRun* run() const { return m_run.get(); }
    bool isRunning() const;
    // The next time any schedule is due; invalid when none is.
    QDateTime nextDue() const;

signals:
    // A schedule's state, rows or reports changed (its list redraws).
    void scheduleChanged(const QString& id);
    void runStarted(const QString& id, shops::SchedulePhase phase);
    void runFinished(const QString& id, shops::SchedulePhase phase);
    // A check found logins that do not hold (nicks): the seller can log in again in time.
    void loginsExpired(const QString& id, const QStringList& nicks);
    // Both times of a schedule passed while nothing ran it, before it ever started: nothing is
    // decorated late after its own end; it is given up and the seller told.
    void lapsed(const QString& id);
    // A run changed what is known of a shop (its session after a switch, the draft note).
    void shopSessionChanged(const QString& folder, const ShopSession& session);
    void templateUseReported(qint32 templateId);

private:
    struct Due
    {
        QString id;
        SchedulePhase phase;
        QDateTime at;
    };
    std::optional<Due> dueNow(const QDateTime& now) const;
    // Runs it, asks about it or gives it up; true when a run has started.
    bool settle(const Due& due, const QDateTime& now);
    bool begin(const QString& id, SchedulePhase phase);
    void runEnded();
    void checkLoginsAhead(const QDateTime& now);
    void noteClock(const QDateTime& now);
    void armDueTimer();
    // The schedule as it is now: kept in the book, saved, announced.
    void put(const Schedule& schedule);
    // The schedule's shops that the shop list still has.
    QStringList listedFolders(const Schedule& schedule) const;

    ScheduleBook& m_book;
    ShopLogins& m_logins;
    backup::Store m_store;
    AskLate m_askLate;
    QString m_reportsFolder;
    QTimer m_timer;
    QTimer m_dueTimer; // a single shot at the next due minute
    QElapsedTimer m_sinceTick;
    QDateTime m_lastTick;
    std::unique_ptr<ShopsRun> m_run;
    QString m_runId;
    QStringList m_runFolders; // of each shop of the run
    QString m_runTemplate;    // the shop list notes it as each shop's last decoration
    // Since when this program has been busy with runs and questions, one after another: a
    // time that came meanwhile is run when its turn comes, not asked about as missed.
    QDateTime m_busySince;
    SchedulePhase m_runPhase = SchedulePhase::Start;
    toolkit::Reentry m_ticking; // checks and questions keep events running
};

} // namespace shops
