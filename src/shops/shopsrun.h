#pragma once

#include "login/logincheck.h"
#include "login/shopsession.h"
#include "shops/report.h"
#include "toolkit/log.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// Work over several shops side by side: each shop on a worker thread of its own (at most a
// number at once) with a cookie jar that thread makes from the shop's cookies, its row of the
// report posted to the UI thread as it changes, one stop for all. What is done to each shop
// (a decoration, a preview, a restore) is the work a kind of run hands in.
namespace shops {

// One shop of a run: what its login captured, and its login's cookies.
struct ShopJob
{
    ShopSession session; // its jar is not used: the run gives each shop a jar of its own
    QList<QNetworkCookie> cookies;
    // Known before the run to go no further (a login that has expired): the shop is skipped
    // with this reason, and nothing is sent for it.
    QString skipReason;
};

// What a shop's run left, for the caller to keep.
struct ShopEnd
{
    ShopSession session; // the new sid after a switch, the draft note; its jar null
    // The shop's jar when it ended: the cookies the site set or changed meanwhile included.
    QList<QNetworkCookie> cookies;
    bool ended = false;
};

// Texts of the report that no one-shop run shows.
using login::kNeedsLoginText;
inline constexpr auto kStoppedText = QStringView(u"已停止,店铺未发布");

// A shop's turn, on its worker thread.
struct ShopTurn
{
    int index = 0;
    // The job's session with the worker's own jar; as it is when the work returns, it is the
    // shop's end.
    ShopSession& shop;
    const std::atomic_bool& cancel; // set by stop(); every gate made with it honours it
    Row& row;                       // Running, its start time set
    std::function<void()> changed;  // posts the row as it is now to the UI thread
    // Another row of this run, before this one, is the same shop.
    bool sameShopEarlier = false;

    bool cancelled() const { return cancel.load(); }
    void show(const QString& stepText)
    {
        row.step = stepText;
        changed();
    }
    // The shop's outcome; its step only where it stopped at one, with why.
    void end(Outcome outcome, const QString& step, const QString& why)
    {
        row.outcome = outcome;
        row.step = step;
        row.reason = why;
    }
};

// What a shop's work leaves for the UI thread: called there once the shop has ended, before
// its last rowChanged. Empty: nothing.
using AtEnd = std::function<void()>;
// A shop's work, run on its worker. It holds copies only, so that it shares nothing with the
// UI thread but the cancel flag.
using ShopWork = std::function<AtEnd(ShopTurn& turn)>;

// Lives on the UI thread; its signals come there. A kind of run derives from it and starts
// it with the work of each shop.
class ShopsRun : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultShopsAtOnce = 8;

    // Stops every shop and waits for each to end: a shop's request under way ends at once.
    ~ShopsRun() override;

    void setShopsAtOnce(int count);

    // Every shop stops at its next step, the request under way ends, and nothing more goes
    // out; shops whose turn has not come stay "未开始".
    void stop();
    bool isRunning() const { return m_started && !m_finished; }
    bool isFinished() const { return m_finished; }

    int shopCount() const { return int(m_rows.size()); }
    QList<Row> rows() const { return m_rows; }
    Row row(int index) const { return m_rows.value(index); }
    ShopEnd shopEnd(int index) const { return m_ends.value(index); }
    // The shops as the run left them, for a run after it (a restore): each one's session and
    // cookies at its end, or as given when it has not ended; a reason to skip one stays.
    QList<ShopJob> jobsAfter() const;
    // Where the shops' locks are kept (the program's data folder unless set); before start().
    void setDataFolder(const QString& folder) { m_dataFolder = folder; }

    // The report saved when the run finished; empty before, for a run that keeps none (a
    // preview), or when it could not be written (the log says why).
    QString reportPath() const { return m_reportPath; }

signals:
    // A shop's row as it is now; the shop has ended when its outcome is no longer Running.
    void rowChanged(int index, const shops::Row& row);
    // Every shop has ended, and the report, if the run keeps one, is saved.
    void finished();

protected:
    enum class Report
    {
        Saved, // as CSV when the run has finished
        None,
    };
    enum class Access
    {
        // Each shop's turn holds the shop's lock (backup::ShopLock) from before its first
        // request to its end; a shop whose lock another run holds is skipped, nothing sent.
        Writes,
        Reads,
    };
    // `kind` names the run in the log.
    ShopsRun(QList<ShopJob> jobs, Report report, Access access, const char* kind, QObject* parent);

    // Starts each shop with the work `workFor` makes for it here, on the UI thread. False, with
    // nothing started, when it has started before.
    bool startWith(const std::function<ShopWork(int index)>& workFor);
    const QList<ShopJob>& jobs() const { return m_jobs; }

    // Where the report is saved when the run has finished (reportsFolder() unless set).
    void setReportsFolder(const QString& folder) { m_reportsFolder = folder; }

private:
    void post(int index, const Row& row);
    void end(int index, const Row& row, const ShopEnd& shopEnd, const AtEnd& atEnd);
    void finish();

    QList<ShopJob> m_jobs;
    Report m_report;
    Access m_access;
    const char* m_kind;
    int m_atOnce = kDefaultShopsAtOnce;
    QList<Row> m_rows;
    QList<ShopEnd> m_ends;
    QString m_reportsFolder = reportsFolder();
    QString m_dataFolder = toolkit::userDataFolder();
    QString m_reportPath;
    QDateTime m_startedAt;
    int m_ended = 0;
    bool m_started = false;
    bool m_finished = false;
    // Read by every worker; outlives them all (the destructor waits for them).
    std::atomic_bool m_cancel{false};
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace shops
