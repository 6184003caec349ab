#include "shops/scheduler.h"

#include "shops/batchrestore.h"
#include "shops/batchrun.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace shops {

namespace {

QDateTime nowUtc()
{
    return toolkit::currentDateTime().toUTC();
}

// The shop's row from an earlier go at the phase, when the shop ended there: a phase the
// program ended during is run again, when the seller says so, for the shops it had not finished.
bool endedBefore(const ScheduledShop& shop, SchedulePhase phase)
{
    const std::optional<Row>& row = phase == SchedulePhase::Start ? shop.decorated : shop.reverted;
    return row && row->outcome != Outcome::NotStarted && row->outcome != Outcome::Running;
}

// The check an hour ahead has been made: one when the schedule was saved, a day before, says
// nothing of a login that expires meanwhile.
bool checkedWithinTheHour(const Schedule& s)
{
    return s.loginsCheckedAt.isValid() &&
           s.loginsCheckedAt >= s.startAt.addSecs(-std::chrono::seconds(Scheduler::kLoginCheckAhead).count());
}

const char* phaseName(SchedulePhase phase)
{
    return phase == SchedulePhase::Start ? "start" : "revert";
}

// A wall clock that moved this much more (or less) than the time that elapsed was set, or the
// machine slept.
constexpr qint64 kClockStepMs = 60'000;
// The single shot is armed for at most this long; the interval's ticks go on meanwhile.
constexpr qint64 kLongestShotMs = 24LL * 3600 * 1000;

} // namespace

Scheduler::Scheduler(ScheduleBook& book, ShopLogins& logins, backup::Store store, QObject* parent)
    : QObject(parent), m_book(book), m_logins(logins), m_store(std::move(store))
{
    connect(&m_timer, &QTimer::timeout, this, &Scheduler::tick);
    // Precise: a coarse timer may come a twentieth of its time late, minutes for a far minute.
    m_dueTimer.setSingleShot(true);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dueTimer, &QTimer::timeout, this, &Scheduler::tick);
    m_sinceTick.start();
}

// A run under way is stopped and waited for by its own end; its schedule stays Running in the
// file and is asked about as missed at the next start.
Scheduler::~Scheduler() = default;

void Scheduler::start(std::chrono::milliseconds interval)
{
    m_timer.start(interval);
    tick();
}

bool Scheduler::isRunning() const
{
    return m_run != nullptr;
}

QDateTime Scheduler::nextDue() const
{
    QDateTime next;
    for (const Schedule& s : m_book.schedules())
        if (const QDateTime due = s.nextDue(); due.isValid() && (!next.isValid() || due < next))
            next = due;
    return next;
}

void Scheduler::tick()
{
    const toolkit::Reentry::Entry entry(m_ticking);
    if (entry.nested())
        return;
    noteClock(nowUtc());
    if (!m_run) {
        bool started = false;
        while (!started) {
            const QDateTime now = nowUtc();
            const std::optional<Due> due = dueNow(now);
            if (!due)
                break;
            if (!m_busySince.isValid())
                m_busySince = now;
            started = settle(*due, now);
        }
        if (!started) {
            m_busySince = QDateTime();
            checkLoginsAhead(nowUtc());
        }
    }
    armDueTimer();
}

void Scheduler::noteClock(const QDateTime& now)
{
    // A sleep or a clock set only makes this a late tick; the rules for late times judge it.
    const qint64 wall = m_lastTick.isValid() ? m_lastTick.msecsTo(now) : 0;
    const qint64 elapsed = m_sinceTick.restart();
    if (m_lastTick.isValid() && std::abs(wall - elapsed) > kClockStepMs)
        qCInfo(lcShops).noquote() << "schedules: the wall clock moved" << wall / 1000 << "s while"
                                  << elapsed / 1000 << "s elapsed";
    m_lastTick = now;
}

std::optional<Scheduler::Due> Scheduler::dueNow(const QDateTime& now) const
{
    // A revert before any start: a shop decorated for a time goes back when that time is over.
    std::optional<Due> revert;
    std::optional<Due> start;
    for (const Schedule& s : m_book.schedules()) {
        if (s.start == PhaseState::Done && s.hasRevert() && awaits(s.revert) &&
            (s.revert == PhaseState::Missed || now >= s.revertAt) && (!revert || s.revertAt < revert->at))
            revert = Due{s.id, SchedulePhase::Revert, s.revertAt};
        if (awaits(s.start) && (s.start == PhaseState::Missed || now >= s.startAt) &&
            (!start || s.startAt < start->at))
            start = Due{s.id, SchedulePhase::Start, s.startAt};
    }
    return revert ? revert : start;
}

bool Scheduler::settle(const Due& due, const QDateTime& now)
{
    Schedule s = *m_book.find(due.id);
    const bool isStart = due.phase == SchedulePhase::Start;
    PhaseState& state = isStart ? s.start : s.revert;
    const bool inTime =
        state != PhaseState::Missed && (now <= due.at.addSecs(std::chrono::seconds(kLateAfter).count()) ||
                                        (m_busySince.isValid() && due.at >= m_busySince));
    if (inTime)
        return begin(s.id, due.phase);

    if (isStart && s.hasRevert() && now >= s.revertAt) {
        // Decorating now would outlast its own end.
        qCInfo(lcShops).noquote() << "schedule" << s.id << "lapsed: both its times passed";
        s.start = PhaseState::Declined;
        s.revert = PhaseState::Declined;
        put(s);
        emit lapsed(s.id);
        return false;
    }
    if (state != PhaseState::Missed) {
        state = PhaseState::Missed;
        put(s);
    }
    qCInfo(lcShops).noquote() << "schedule" << s.id << phaseName(due.phase) << "missed; asking";
    const bool runLate = m_askLate && m_askLate(s, due.phase);
    // Events ran while the seller chose: the schedule may have gone or changed meanwhile.
    const Schedule* still = m_book.find(due.id);
    if (!still || (isStart ? still->start : still->revert) != PhaseState::Missed)
        return false;
    if (runLate)
        return begin(due.id, due.phase);
    s = *still;
    qCInfo(lcShops).noquote() << "schedule" << s.id << phaseName(due.phase) << "declined";
    if (!isStart || s.hasRevert())
        s.revert = PhaseState::Declined; // after a declined start: nothing decorated to put back
    if (isStart)
        s.start = PhaseState::Declined;
    put(s);
    return false;
}

QStringList Scheduler::listedFolders(const Schedule& schedule) const
{
    QStringList folders;
    for (const ScheduledShop& shop : schedule.shops)
        if (m_logins.book().find(shop.folder))
            folders << shop.folder;
    return folders;
}

bool Scheduler::begin(const QString& id, SchedulePhase phase)
{
    const bool isStart = phase == SchedulePhase::Start;
    {
        Schedule s = *m_book.find(id);
        (isStart ? s.start : s.revert) = PhaseState::Running;
        put(s);
    }
    // Checked right before: a login that expired since is skipped before anything is sent.
    m_logins.checkNow(listedFolders(*m_book.find(id)));
    const Schedule* found = m_book.find(id);
    if (!found || (isStart ? found->start : found->revert) != PhaseState::Running)
        return false; // cancelled while the logins were checked
    // As they are now: the schedule or the shop list may have changed during the check.
    const Schedule s = *found;
    QStringList folders = listedFolders(s);
    for (const ScheduledShop& shop : s.shops)
        if (endedBefore(shop, phase))
            folders.removeOne(shop.folder);
    const QList<ShopJob> jobs = m_logins.jobsFor(folders);

    const QString reports = m_reportsFolder.isEmpty() ? reportsFolder() : m_reportsFolder;
    m_runId = id;
    m_runPhase = phase;
    m_runFolders = folders;
    m_runTemplate = s.chosen.name;
    // Each shop's row is kept as soon as the shop ends: should the program end before the run
    // does, a second go leaves out the shops already done.
    const auto keepRows = [this](ShopsRun* run) {
        connect(run, &ShopsRun::rowChanged, this, [this](int index, const Row& row) {
            if (row.outcome != Outcome::Running && row.outcome != Outcome::NotStarted)
                keepRow(m_runId, m_runPhase, m_runFolders.value(index), row);
        });
    };
    bool started = false;
    if (isStart) {
        auto decoration = std::make_unique<BatchRun>(jobs, QList<BatchTemplate>{s.chosen}, m_store);
        decoration->setParts(s.parts);
        decoration->setShopsAtOnce(toolkit::settings().shopsAtOnce);
        decoration->setReportsFolder(reports);
        connect(decoration.get(), &BatchRun::templateUseReported, this, &Scheduler::templateUseReported);
        BatchRun* starting = decoration.get();
        m_run = std::move(decoration);
        keepRows(starting);
        started = starting->start();
    } else {
        // A shop the decoration did not reach has no row: one not started, which the restore skips.
        QList<Row> rows;
        for (const QString& folder : folders) {
            const auto shop = std::find_if(s.shops.cbegin(), s.shops.cend(),
                                           [&folder](const ScheduledShop& k) { return k.folder == folder; });
            Row row;
            row.nick = shop->nick;
            rows << shop->decorated.value_or(row);
        }
        auto restore = std::make_unique<BatchRestore>(jobs, rows, m_store);
        restore->setShopsAtOnce(toolkit::settings().shopsAtOnce);
        restore->setReportsFolder(reports);
        BatchRestore* starting = restore.get();
        m_run = std::move(restore);
        keepRows(starting);
        started = starting->start();
    }
    // Queued: the run is let go in runEnded, never inside its own signal.
    connect(m_run.get(), &ShopsRun::finished, this, &Scheduler::runEnded, Qt::QueuedConnection);
    qCInfo(lcShops).noquote() << "schedule" << id << phaseName(phase) << "of" << folders.size() << "shops";
    emit runStarted(id, phase);
    if (!started) {
        qCWarning(lcShops).noquote() << "schedule" << id << phaseName(phase) << "could not start";
        QMetaObject::invokeMethod(this, &Scheduler::runEnded, Qt::QueuedConnection);
    }
    return true;
}

void Scheduler::runEnded()
{
    if (!m_run)
        return;
    const std::unique_ptr<ShopsRun> run = std::move(m_run);
    const QString id = m_runId;
    const SchedulePhase phase = m_runPhase;
    const QStringList folders = m_runFolders;
    const bool isStart = phase == SchedulePhase::Start;
    for (const QString& folder :
         m_logins.keepRunEnds(folders, *run, isStart ? std::optional(m_runTemplate) : std::nullopt))
        emit shopSessionChanged(folder, m_logins.check(folder).session);

    if (const Schedule* found = m_book.find(id)) {
        Schedule s = *found;
        for (ScheduledShop& shop : s.shops) {
            const qsizetype index = folders.indexOf(shop.folder);
            Row row;
            if (index >= 0) {
                row = run->row(int(index));
            } else if (endedBefore(shop, phase)) {
                continue;
            } else {
                row.nick = shop.nick;
                row.outcome = Outcome::Skipped;
                row.reason = kShopRemovedText.toString();
            }
            (isStart ? shop.decorated : shop.reverted) = row;
        }
        (isStart ? s.startReport : s.revertReport) = run->reportPath();
        (isStart ? s.start : s.revert) = PhaseState::Done;
        put(s);
    }
    qCInfo(lcShops).noquote() << "schedule" << id << phaseName(phase) << "finished";
    emit runFinished(id, phase);
    tick();
}

void Scheduler::checkLoginsAhead(const QDateTime& now)
{
    QStringList ids;
    for (const Schedule& s : m_book.schedules())
        if (s.start == PhaseState::Pending && !checkedWithinTheHour(s) && now < s.startAt &&
            now >= s.startAt.addSecs(-std::chrono::seconds(kLoginCheckAhead).count()))
            ids << s.id;
    for (const QString& id : std::as_const(ids))
        checkLogins(id);
}

QStringList Scheduler::checkLogins(const QString& id)
{
    // Held so that a tick while the reads keep events running leaves at once.
    const toolkit::Reentry::Entry entry(m_ticking);
    const Schedule* found = m_book.find(id);
    if (!found)
        return {};
    const QList<ScheduledShop> shops = found->shops;
    const QStringList folders = listedFolders(*found);
    m_logins.checkNow(folders);
    QStringList expired;
    for (const ScheduledShop& shop : shops) {
        if (!folders.contains(shop.folder))
            continue;
        const login::LoginCheck check = m_logins.check(shop.folder);
        if (check.state == login::LoginState::LoggedIn)
            emit shopSessionChanged(shop.folder, check.session);
        if (check.state != login::LoginState::NeedsLogin)
            continue;
        const shopbook::KnownShop* known = m_logins.book().find(shop.folder);
        expired << (known && !known->nick.isEmpty() ? known->nick : shop.nick);
    }
    found = m_book.find(id);
    if (!found)
        return expired;
    Schedule s = *found;
    s.loginsCheckedAt = nowUtc();
    s.expiredLogins = expired;
    put(s);
    if (!expired.isEmpty()) {
        qCInfo(lcShops).noquote() << "schedule" << id << ":" << expired.size() << "logins do not hold";
        emit loginsExpired(id, expired);
    }
    return expired;
}

void Scheduler::keepRow(const QString& id, SchedulePhase phase, const QString& folder, const Row& row)
{
    const Schedule* found = m_book.find(id);
    if (!found)
        return;
    Schedule s = *found;
    for (ScheduledShop& shop : s.shops)
        if (shop.folder == folder)
            (phase == SchedulePhase::Start ? shop.decorated : shop.reverted) = row;
    put(s);
}

void Scheduler::put(const Schedule& schedule)
{
    if (!m_book.update(schedule))
        return;
    m_book.save(); // a failure is logged there; the schedule runs on from memory
    emit scheduleChanged(schedule.id);
}

void Scheduler::armDueTimer()
{
    m_dueTimer.stop();
    // Not started, the caller ticks; a run under way ticks when it ends.
    if (!m_timer.isActive() || m_run)
        return;
    QDateTime next = nextDue();
    for (const Schedule& s : m_book.schedules())
        if (s.start == PhaseState::Pending && !checkedWithinTheHour(s))
            if (const QDateTime check = s.startAt.addSecs(-std::chrono::seconds(kLoginCheckAhead).count());
                check > nowUtc() && (!next.isValid() || check < next))
                next = check;
    if (!next.isValid() || next <= nowUtc())
        return;
    m_dueTimer.start(int(std::clamp(nowUtc().msecsTo(next), qint64(0), kLongestShotMs)));
}

} // namespace shops
