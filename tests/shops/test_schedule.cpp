// The schedules of timed decorations as values and as their file: what goes in comes back, a
// file that does not read is kept aside, a run the program did not see end counts as missed,
// and what the seller is told about a schedule that cannot be saved.
#include "shops/schedule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using shops::PhaseState;

namespace {

// Fixed "now" in UTC; every schedule time here is an offset from it, so the results never depend
// on the clock.
const QDateTime kNow(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

// The reason holds a colon, quotes and a comma, the backup path is not ASCII, the start has
// milliseconds and the end is given at a +8 hour offset, so a read-back comparison covers escaping
// and millisecond precision.
shops::Row row(const QString& nick, shops::Outcome outcome)
{
    shops::Row r;
    r.nick = nick;
    r.edition = Edition::Professional;
    r.outcome = outcome;
    r.step = u"装修店招"_s;
    r.reason = u"原因：\"引号\",逗号"_s;
    r.backupFile = u"/data/backups/店铺/b1.json"_s;
    r.started = kNow.addSecs(3600).addMSecs(123);
    r.ended = kNow.addSecs(3660).toOffsetFromUtc(8 * 3600);
    return r;
}

// The schedule the problems test accepts: one shop, template 42 with its categories part off,
// start an hour after kNow and revert a day after.
shops::Schedule aSchedule()
{
    shops::Schedule s;
    // The two nullopt members are the shop's rows of the start run and the revert run, absent
    // before either has run.
    s.shops = {{u"s0000000a"_s, u"一号店"_s, std::nullopt, std::nullopt}};
    s.chosen.id = 42;
    s.chosen.name = u"春季模板"_s;
    s.parts.categories = false;
    s.startAt = kNow.addSecs(3600);
    s.revertAt = kNow.addDays(1);
    return s;
}

} // namespace

class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    // Every field of a schedule, its shops' rows of both runs and the template's whole detail
    // come back as they went in; a phase the program did not see end comes back missed.
    void readsBackWhatWasSaved_data()
    {
        QTest::addColumn<PhaseState>("start");
        QTest::addColumn<PhaseState>("revert");
        QTest::addColumn<PhaseState>("startRead");
        QTest::addColumn<PhaseState>("revertRead");
        QTest::newRow("done, declined")
            << PhaseState::Done << PhaseState::Declined << PhaseState::Done << PhaseState::Declined;
        QTest::newRow("pending") << PhaseState::Pending << PhaseState::Pending << PhaseState::Pending
                                 << PhaseState::Pending;
        // A phase saved as Running was not seen to end, so it reads back as Missed; Done, Declined
        // and Pending read back unchanged.
        QTest::newRow("start under way")
            << PhaseState::Running << PhaseState::Pending << PhaseState::Missed << PhaseState::Pending;
        QTest::newRow("revert under way")
            << PhaseState::Done << PhaseState::Running << PhaseState::Done << PhaseState::Missed;
    }
    void readsBackWhatWasSaved()
    {
        QFETCH(PhaseState, start);
        QFETCH(PhaseState, revert);
        QFETCH(PhaseState, startRead);
        QFETCH(PhaseState, revertRead);
        QTemporaryDir dir;
        // The data folder does not exist yet, so the save below has to create it.
        shops::ScheduleBook book(dir.path() + u"/data"_s);

        shops::Schedule full = aSchedule();
        // The third shop has an empty name and no rows, so empty fields must come back empty too.
        full.shops = {{u"s0000000a"_s, u"一号店"_s, row(u"一号店"_s, shops::Outcome::Done),
                       row(u"一号店"_s, shops::Outcome::Failed)},
                      {u"s0000000b"_s, u"二号店"_s, row(u"二号店"_s, shops::Outcome::Skipped), std::nullopt},
                      {u"s0000000c"_s, QString(), std::nullopt, std::nullopt}};
        // Every detail field has a distinct value, so two fields swapped on the way would fail the
        // comparison.
        full.chosen.detail = {u"v2"_s,  u"banner"_s,  u"<p>9501</p>"_s, u"9502"_s,
                              u"750"_s, u"classes"_s, u"#ffffff"_s,     u"blue"_s};
        full.parts = {true, false, true, false, true};
        full.start = start;
        full.revert = revert;
        full.startReport = u"/data/reports/a.csv"_s;
        full.revertReport = u"/data/reports/b.csv"_s;
        full.loginsCheckedAt = kNow.addMSecs(7);
        full.expiredLogins = {u"二号店"_s};
        shops::Schedule noRevert = aSchedule();
        noRevert.revertAt = QDateTime();
        // add hands back the id, which is kept on the local copies so that find can look them up
        // after the reload.
        full.id = book.add(full);
        noRevert.id = book.add(noRevert);
        QVERIFY(full.id != noRevert.id);
        QVERIFY(book.save());
        QCOMPARE(QFile::permissions(book.filePath()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        shops::ScheduleBook read(dir.path() + u"/data"_s);
        QCOMPARE(read.load(), shops::ScheduleBook::LoadEnd::Read);
        QCOMPARE(read.schedules().size(), 2);
        // The states the reload is expected to give replace the saved ones before the whole
        // schedule is compared.
        full.start = startRead;
        full.revert = revertRead;
        QCOMPARE(*read.find(full.id), full);
        QCOMPARE(*read.find(noRevert.id), noRevert);
        QVERIFY(!read.find(noRevert.id)->hasRevert());
        QCOMPARE(read.find(full.id)->startAt.timeSpec(), Qt::UTC);
        // This holds in every row, "done, declined" included, so noRevert's default states must
        // count as pending.
        QVERIFY(read.anyPending());

        // remove answers true once and false for an id already gone.
        QVERIFY(read.remove(noRevert.id));
        QVERIFY(!read.remove(noRevert.id));
        QCOMPARE(read.schedules().size(), 1);
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A valid one-schedule book; each row below breaks it in a single way.
        const QByteArray good =
            R"({"format":"ordalo-schedules","version":1,"schedules":[)"
            R"({"id":"t1","start":"pending","revert":"pending","startAt":"2026-05-01T12:00:00.000Z"}]})";
        QTest::newRow("not JSON") << QByteArray("schedules, but not JSON");
        QTest::newRow("other format") << QByteArray(good).replace("ordalo-schedules", "ordalo-shop-book");
        QTest::newRow("newer version") << QByteArray(good).replace(R"("version":1)", R"("version":2)");
        QTest::newRow("unknown state")
            << QByteArray(good).replace(R"("start":"pending")", R"("start":"later")");
        QTest::newRow("no start time") << QByteArray(good).replace("2026-05-01T12:00:00.000Z", "");
        QTest::newRow("a time that is not one") << QByteArray(good).replace("2026-05-01T12", "noon");
        // A repeated id is refused rather than one of the two winning.
        QTest::newRow("same id twice") << QByteArray(good).replace(
            "}]}", R"(},{"id":"t1","start":"done","revert":"done","startAt":"2026-05-01T12:00:00.000Z"}]})");
        // Nine MiB of trailing spaces leave the JSON valid, so only a limit on size can refuse
        // this file.
        QTest::newRow("too big") << good + QByteArray(9 << 20, ' ');
    }
    // The file is moved aside, byte for byte, the book starts empty, and saving it writes a
    // new file without touching the one kept.
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        shops::ScheduleBook book(dir.path());
        QFile file(book.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        QString problem;
        QCOMPARE(book.load(&problem), shops::ScheduleBook::LoadEnd::KeptAside);
        QVERIFY(!problem.isEmpty());
        QVERIFY(book.schedules().isEmpty());
        // The bad file is moved, not copied, so a later save cannot mix with it.
        QVERIFY(!QFile::exists(book.filePath()));
        QFile kept(book.keptAsidePath());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);

        book.add(aSchedule());
        QVERIFY(book.save());
        QCOMPARE(book.load(), shops::ScheduleBook::LoadEnd::Read);
        QCOMPARE(book.schedules().size(), 1);
        // The saved book went to a new file; the kept copy still holds the original bytes.
        kept.seek(0);
        QCOMPARE(kept.readAll(), content);
    }

    void noFileIsAnEmptyBook()
    {
        QTemporaryDir dir;
        shops::ScheduleBook book(dir.path());
        // A missing file is an empty book, not a problem, and leaves nothing pending.
        QCOMPARE(book.load(), shops::ScheduleBook::LoadEnd::NoFile);
        QVERIFY(book.schedules().isEmpty());
        QVERIFY(!book.anyPending());
    }

    void problems_data()
    {
        QTest::addColumn<shops::Schedule>("schedule");
        QTest::addColumn<QString>("problem");
        const shops::Schedule good = aSchedule();
        QTest::newRow("can be saved") << good << QString();
        shops::Schedule s = good;
        s.revertAt = QDateTime();
        QTest::newRow("no revert") << s << QString();
        s = good;
        s.shops.clear();
        QTest::newRow("no shop") << s << u"请至少选择一个店铺。"_s;
        s = good;
        s.parts = {false, false, false, false, false};
        QTest::newRow("no part") << s << u"请至少勾选一个要应用的部分。"_s;
        s = good;
        s.chosen = {};
        QTest::newRow("no template") << s << u"请先在主窗口选择一个模板。"_s;
        s = good;
        // A start equal to now is refused: it must be strictly later. An invalid start gets the
        // same text.
        s.startAt = kNow;
        QTest::newRow("start now") << s << u"开始时间必须晚于现在。"_s;
        s.startAt = QDateTime();
        QTest::newRow("no start") << s << u"开始时间必须晚于现在。"_s;
        s = good;
        // The revert must be strictly later than the start; equal or earlier gets the same text.
        s.revertAt = s.startAt;
        QTest::newRow("revert at the start") << s << u"还原时间必须晚于开始时间。"_s;
        s.revertAt = s.startAt.addSecs(-60);
        QTest::newRow("revert before the start") << s << u"还原时间必须晚于开始时间。"_s;
    }
    void problems()
    {
        QFETCH(shops::Schedule, schedule);
        QFETCH(QString, problem);
        QCOMPARE(shops::scheduleProblem(schedule, kNow), problem);
        // The same instant in another zone is the same "now".
        QCOMPARE(shops::scheduleProblem(schedule, kNow.toOffsetFromUtc(-5 * 3600)), problem);
    }

    void whatIsDue_data()
    {
        QTest::addColumn<PhaseState>("start");
        QTest::addColumn<PhaseState>("revert");
        QTest::addColumn<bool>("hasRevert");
        QTest::addColumn<int>("due"); // 0 none, 1 the start, 2 the revert
        QTest::newRow("pending") << PhaseState::Pending << PhaseState::Pending << true << 1;
        // A missed phase is still due: nextDue gives its own time again, as it does for a pending
        // one.
        QTest::newRow("start missed") << PhaseState::Missed << PhaseState::Pending << true << 1;
        QTest::newRow("started") << PhaseState::Done << PhaseState::Pending << true << 2;
        QTest::newRow("revert missed") << PhaseState::Done << PhaseState::Missed << true << 2;
        QTest::newRow("reverted") << PhaseState::Done << PhaseState::Done << true << 0;
        QTest::newRow("declined") << PhaseState::Declined << PhaseState::Declined << true << 0;
        // Without a revert time, a done start leaves the schedule finished though the revert is
        // still Pending.
        QTest::newRow("done, no revert") << PhaseState::Done << PhaseState::Pending << false << 0;
    }
    void whatIsDue()
    {
        QFETCH(PhaseState, start);
        QFETCH(PhaseState, revert);
        QFETCH(bool, hasRevert);
        QFETCH(int, due);
        shops::Schedule s = aSchedule();
        s.start = start;
        s.revert = revert;
        if (!hasRevert)
            s.revertAt = QDateTime();
        // Index 0 is an invalid QDateTime, standing for nothing due; 1 and 2 pick the start and
        // revert times.
        const QDateTime expected[] = {QDateTime(), s.startAt, s.revertAt};
        QCOMPARE(s.nextDue(), expected[due]);
        // A schedule counts as finished exactly when nothing is due.
        QCOMPARE(s.finished(), due == 0);
    }
};

QTEST_MAIN(TestSchedule)
#include "test_schedule.moc"
