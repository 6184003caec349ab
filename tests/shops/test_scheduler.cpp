// Timed decorations against the in-process sandbox, the clock moved by the test: a start at
// its minute and the revert at its own, each shop put back for the parts written; the logins
// checked an hour ahead; what happens to a time that was missed, and to one that came while
// another ran.
#include "shops/scheduler.h"

#include "support/backupreads.h"
#include "support/manyshops.h"
#include "support/overrides.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using sandbox::Service;
using shops::Outcome;
using shops::PhaseState;
using shops::SchedulePhase;
using testsupport::contentsOf;

namespace {

// Local wall-clock time on a day of May 2026, as toolkit::currentDateTime() gives it.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 5, day), QTime(hour, minute));
}

constexpr int kRunMs = 120'000;

shops::Schedule scheduleOf(testsupport::ListedShops& shops, const QList<int>& indexes,
                           const decoration::Parts& parts, const QDateTime& start, const QDateTime& revert)
{
    shops::Schedule s;
    for (int i : indexes)
        s.shops.append({shops.folders.at(i), shops.book.find(shops.folders.at(i))->nick, {}, {}});
    s.chosen = shops.templateOf(sandbox::Edition::Basic);
    s.parts = parts;
    s.startAt = start.toUTC();
    s.revertAt = revert.isValid() ? revert.toUTC() : QDateTime();
    return s;
}

// What the shop's site shows and holds, part by part.
struct Look
{
    sandbox::Style style;
    QStringList contents;
    int modules = 0;
    QByteArray front;
};

Look lookOf(const testsupport::ListedShops& shops, int index)
{
    const sandbox::Shop shop = shops.shop(index);
    return {shop.site.style, contentsOf(shop.site), int(shop.site.layout.modules().size()),
            shops.frontPage(index)};
}

void compareStyle(const sandbox::Style& a, const sandbox::Style& b)
{
    QCOMPARE(a.headerColor, b.headerColor);
    QCOMPARE(a.bodyColor, b.bodyColor);
    QCOMPARE(a.skinValue, b.skinValue);
}

// The paths the shop's site was sent that were not the reads a backup makes.
QSet<QByteArray> writesTo(const testsupport::ListedShops& shops, int index)
{
    QSet<QByteArray> paths;
    for (const sandbox::LoggedRequest& r : shops.requestsOf(index))
        if (!testsupport::isBackupRead(r))
            paths.insert(r.path());
    return paths;
}

shops::Schedule onDisk(const QString& folder, const QString& id)
{
    shops::ScheduleBook book(folder);
    if (book.load() != shops::ScheduleBook::LoadEnd::Read || !book.find(id))
        return {};
    return *book.find(id);
}

} // namespace

class TestScheduler : public QObject
{
    Q_OBJECT

private slots:
    void startAndRevertAtTheirMinutes_data()
    {
        QTest::addColumn<decoration::Parts>("parts");
        QTest::newRow("every part") << decoration::Parts{};
        QTest::newRow("colours only") << decoration::Parts{false, true, false, false, false};
    }
    // Two basic shops and one that left the list: nothing at 23:59 but the logins' check, the
    // decoration at 00:00 (published, rows and report kept), and at 00:30 each shop as it was,
    // only the parts written sent back.
    void startAndRevertAtTheirMinutes()
    {
        QFETCH(decoration::Parts, parts);
        testsupport::ListedShops shops(4);
        const QList<int> listed{0, 3};
        shops::Schedule schedule = scheduleOf(shops, {0, 1, 3}, parts, at(2, 0, 0), at(2, 0, 30));
        QVERIFY(shops.logins.remove(shops.folders.at(1)));
        QList<Look> before;
        for (int i = 0; i < 4; ++i)
            before << lookOf(shops, i);

        testsupport::ScopedClock clock(at(1, 23, 59));
        shops::ScheduleBook book(shops.dir.path());
        const QString id = book.add(schedule);
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        scheduler.setReportsFolder(shops.dir.path() + u"/reports"_s);
        int asked = 0;
        scheduler.setAskLate([&asked](const shops::Schedule&, SchedulePhase) { return ++asked, false; });
        QSignalSpy ended(&scheduler, &shops::Scheduler::runFinished);
        shops.sb.clearRequests();

        scheduler.tick();
        QVERIFY(!scheduler.isRunning());
        QCOMPARE(book.find(id)->start, PhaseState::Pending);
        QCOMPARE(book.find(id)->loginsCheckedAt, at(1, 23, 59));
        QVERIFY(book.find(id)->expiredLogins.isEmpty());
        QCOMPARE(shops.sb.requests(Service::Store).size(), 2);
        QVERIFY(shops.sb.requests(Service::ShopAdmin).isEmpty());

        toolkit::setClockForTesting(at(2, 0, 0));
        scheduler.tick();
        QVERIFY(scheduler.isRunning());
        // Were the program to end now, the start would be read back as missed.
        QCOMPARE(onDisk(shops.dir.path(), id).start, PhaseState::Missed);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kRunMs);
        const shops::Schedule started = *book.find(id);
        QCOMPARE(started.start, PhaseState::Done);
        QCOMPARE(started.revert, PhaseState::Pending);
        QCOMPARE(onDisk(shops.dir.path(), id), started);
        QList<shops::Row> runRows;
        for (int k : {0, 2}) {
            const shops::Row row = *started.shops.at(k).decorated;
            QCOMPARE(row.outcome, Outcome::Done);
            QVERIFY(!row.backupFile.isEmpty());
            runRows << row;
        }
        QCOMPARE(started.shops.at(1).decorated->outcome, Outcome::Skipped);
        QCOMPARE(started.shops.at(1).decorated->reason, shops::kShopRemovedText.toString());
        QFile report(started.startReport);
        QVERIFY2(report.open(QIODevice::ReadOnly), qPrintable(started.startReport));
        QCOMPARE(report.readAll(), shops::reportCsv(runRows));
        for (int i : listed) {
            const Look now = lookOf(shops, i);
            QCOMPARE(shops.shop(i).releaseCount, 1);
            QCOMPARE(shops.book.find(shops.folders.at(i))->lastTemplate, schedule.chosen.name);
            QVERIFY(now.front != before.at(i).front);
            QVERIFY(now.style.headerColor != before.at(i).style.headerColor);
            if (!parts.layout) {
                QCOMPARE(now.modules, before.at(i).modules);
                QCOMPARE(now.contents, before.at(i).contents);
            }
        }
        QVERIFY(shops.requestsOf(1).isEmpty());

        shops.sb.clearRequests();
        toolkit::setClockForTesting(at(2, 0, 29));
        scheduler.tick();
        QVERIFY(!scheduler.isRunning());
        toolkit::setClockForTesting(at(2, 0, 30));
        scheduler.tick();
        QVERIFY(scheduler.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, kRunMs);
        const shops::Schedule reverted = *book.find(id);
        QCOMPARE(reverted.revert, PhaseState::Done);
        QVERIFY(reverted.finished());
        QVERIFY(QFile::exists(reverted.revertReport));
        QCOMPARE(onDisk(shops.dir.path(), id), reverted);
        QCOMPARE(reverted.shops.at(1).reverted->reason, shops::kShopRemovedText.toString());
        for (int k : {0, 2})
            QCOMPARE(reverted.shops.at(k).reverted->outcome, Outcome::Done);
        for (int i : listed) {
            const Look now = lookOf(shops, i);
            compareStyle(now.style, before.at(i).style);
            QCOMPARE(now.contents, before.at(i).contents);
            QCOMPARE(now.modules, before.at(i).modules);
            QCOMPARE(now.front, before.at(i).front);
            const QSet<QByteArray> written = writesTo(shops, i);
            if (!parts.layout)
                QCOMPARE(written, (QSet<QByteArray>{"/template/templateStyle.htm", "/releaseSite.htm"}));
            else
                QVERIFY(written.contains("/module/moduleSave.htm"));
        }
        QCOMPARE(asked, 0);
    }

    // The check an hour before the start, once: a login that no longer holds is named.
    void loginsCheckedAnHourAhead()
    {
        testsupport::ListedShops shops(2);
        shops.expire(1);
        // Checked when it is saved, in the afternoon...
        testsupport::ScopedClock clock(at(1, 15, 0));
        shops::ScheduleBook book(shops.dir.path());
        const QString id = book.add(scheduleOf(shops, {0, 1}, {}, at(2, 0, 0), {}));
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        QSignalSpy expired(&scheduler, &shops::Scheduler::loginsExpired);
        shops.sb.clearRequests();
        const QString nick = shops.book.find(shops.folders.at(1))->nick;
        QCOMPARE(scheduler.checkLogins(id), QStringList{nick});
        QCOMPARE(expired.size(), 1);
        shops.sb.clearRequests();

        toolkit::setClockForTesting(at(1, 22, 59));
        scheduler.tick();
        QCOMPARE(book.find(id)->loginsCheckedAt, at(1, 15, 0));
        QVERIFY(shops.sb.requests().isEmpty());

        // ... and again, once, an hour before its start.
        for (const QDateTime& now : {at(1, 23, 0), at(1, 23, 30)}) {
            toolkit::setClockForTesting(now);
            scheduler.tick();
            QCOMPARE(expired.size(), 2);
            QCOMPARE(expired.constLast().at(0).toString(), id);
            QCOMPARE(expired.constLast().at(1).toStringList(), QStringList{nick});
            QCOMPARE(shops.sb.requests(Service::Store).size(), 2);
            QCOMPARE(onDisk(shops.dir.path(), id).expiredLogins, QStringList{nick});
            QCOMPARE(book.find(id)->loginsCheckedAt, at(1, 23, 0));
        }
        QVERIFY(!scheduler.isRunning());
    }

    void missedTimes_data()
    {
        QTest::addColumn<int>("minutesLate"); // after the start; the revert is an hour after it
        QTest::addColumn<PhaseState>("start");
        QTest::addColumn<PhaseState>("revert");
        QTest::addColumn<int>("answer"); // -1: no one to ask
        QTest::addColumn<QString>("askedAbout");
        QTest::addColumn<PhaseState>("startAfter");
        QTest::addColumn<PhaseState>("revertAfter");
        QTest::addColumn<bool>("lapsed");

        const auto P = PhaseState::Pending;
        const auto M = PhaseState::Missed;
        const auto D = PhaseState::Done;
        const auto X = PhaseState::Declined;
        QTest::newRow("within the margin") << 2 << P << P << 0 << QString() << D << P << false;
        QTest::newRow("late, declined") << 10 << P << P << 0 << u"start"_s << X << X << false;
        QTest::newRow("late, run") << 10 << P << P << 1 << u"start"_s << D << P << false;
        QTest::newRow("no one to ask") << 10 << P << P << -1 << QString() << X << X << false;
        QTest::newRow("missed while off") << 1 << M << P << 0 << u"start"_s << X << X << false;
        QTest::newRow("past both times") << 90 << P << P << 1 << QString() << X << X << true;
        QTest::newRow("revert late, declined") << 70 << D << P << 0 << u"revert"_s << D << X << false;
    }
    // A time more than two minutes gone is asked about (the schedule shown as missed), and
    // runs only on a yes; one whose revert has passed too is given up unasked.
    void missedTimes()
    {
        QFETCH(int, minutesLate);
        QFETCH(PhaseState, start);
        QFETCH(PhaseState, revert);
        QFETCH(int, answer);
        QFETCH(QString, askedAbout);
        QFETCH(PhaseState, startAfter);
        QFETCH(PhaseState, revertAfter);
        QFETCH(bool, lapsed);
        testsupport::ListedShops shops(1);
        shops::Schedule schedule =
            scheduleOf(shops, {0}, {false, true, false, false, false}, at(2, 0, 0), at(2, 1, 0));
        schedule.start = start;
        schedule.revert = revert;
        testsupport::ScopedClock clock(at(2, 0, 0).addSecs(60 * minutesLate));
        shops::ScheduleBook book(shops.dir.path());
        const QString id = book.add(schedule);
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        scheduler.setReportsFolder(shops.dir.path() + u"/reports"_s);
        QStringList asked;
        if (answer >= 0)
            scheduler.setAskLate([&](const shops::Schedule& s, SchedulePhase phase) {
                const bool isStart = phase == SchedulePhase::Start;
                const bool shownMissed = (isStart ? s.start : s.revert) == PhaseState::Missed;
                asked << (isStart ? u"start"_s : u"revert"_s) +
                             (shownMissed ? QString() : u" (not missed)"_s);
                return answer == 1;
            });
        QSignalSpy lapses(&scheduler, &shops::Scheduler::lapsed);
        QSignalSpy ended(&scheduler, &shops::Scheduler::runFinished);
        shops.sb.clearRequests();

        scheduler.tick();
        const bool runs = startAfter == PhaseState::Done && start != PhaseState::Done;
        QCOMPARE(scheduler.isRunning(), runs);
        if (runs)
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kRunMs);
        QCOMPARE(asked, askedAbout.isEmpty() ? QStringList() : QStringList{askedAbout});
        QCOMPARE(book.find(id)->start, startAfter);
        QCOMPARE(book.find(id)->revert, revertAfter);
        QCOMPARE(lapses.size(), lapsed ? 1 : 0);
        QCOMPARE(onDisk(shops.dir.path(), id), *book.find(id));
        if (runs) {
            QCOMPARE(book.find(id)->shops.constFirst().decorated->outcome, Outcome::Done);
            QCOMPARE(shops.shop(0).releaseCount, 1);
        } else {
            QVERIFY(shops.sb.requests().isEmpty());
        }
    }

    // The program ended during a start: run late, it goes on with the shops it had not
    // finished, and the row of the one it had is kept as it was.
    void resumedAfterTheProgramEnded()
    {
        testsupport::ListedShops shops(4); // the first and the fourth are basic
        testsupport::ScopedClock clock(at(2, 0, 30));
        shops::Schedule schedule =
            scheduleOf(shops, {0, 3}, {false, true, false, false, false}, at(2, 0, 0), at(2, 2, 0));
        schedule.start = PhaseState::Missed;
        shops::Row finished;
        finished.nick = schedule.shops.at(0).nick;
        finished.outcome = Outcome::Done;
        finished.backupFile = u"before.json"_s;
        schedule.shops[0].decorated = finished;
        shops::ScheduleBook book(shops.dir.path());
        const QString id = book.add(schedule);
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        scheduler.setReportsFolder(shops.dir.path() + u"/reports"_s);
        scheduler.setAskLate([](const shops::Schedule&, SchedulePhase) { return true; });
        QSignalSpy ended(&scheduler, &shops::Scheduler::runFinished);
        shops.sb.clearRequests();

        scheduler.tick();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kRunMs);
        const shops::Schedule after = *book.find(id);
        QCOMPARE(after.start, PhaseState::Done);
        QCOMPARE(*after.shops.at(0).decorated, finished);
        QCOMPARE(after.shops.at(1).decorated->outcome, Outcome::Done);
        QVERIFY(writesTo(shops, 0).isEmpty());
        QCOMPARE(shops.shop(3).releaseCount, 1);
    }

    // A start whose minute came while another schedule's run was under way runs when that run
    // has ended, unasked, however long it took.
    void dueWhileAnotherRan()
    {
        testsupport::ListedShops shops(1);
        const decoration::Parts colours{false, true, false, false, false};
        testsupport::ScopedClock clock(at(2, 0, 0));
        shops::ScheduleBook book(shops.dir.path());
        const QString first = book.add(scheduleOf(shops, {0}, colours, at(2, 0, 0), {}));
        const QString second = book.add(scheduleOf(shops, {0}, colours, at(2, 0, 5), {}));
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        scheduler.setReportsFolder(shops.dir.path() + u"/reports"_s);
        int asked = 0;
        scheduler.setAskLate([&asked](const shops::Schedule&, SchedulePhase) { return ++asked, false; });
        QStringList order;
        connect(&scheduler, &shops::Scheduler::runFinished, this, [&order](const QString& id) {
            // The workers have ended; the first run took ten minutes.
            order << id;
            toolkit::setClockForTesting(at(2, 0, 10));
        });

        scheduler.tick();
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, kRunMs);
        QCOMPARE(order, (QStringList{first, second}));
        QCOMPARE(asked, 0);
        for (const QString& id : {first, second})
            QCOMPARE(book.find(id)->start, PhaseState::Done);
        QCOMPARE(shops.shop(0).releaseCount, 2);
        QVERIFY(!book.anyPending());
    }
};

QTEST_MAIN(TestScheduler)
#include "test_scheduler.moc"
