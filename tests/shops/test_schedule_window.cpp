// The windows of timed decorations against the in-process sandbox: a schedule made from the
// shops and parts ticked in the shop list, saved with the times of its form and its logins
// checked at once; a schedule refused with the book's own reason and nothing saved; the list's
// states, reports and cancelling after runs (the book's states set directly).
#include "shops/scheduledialog.h"
#include "shops/scheduler.h"
#include "shops/scheduleview.h"
#include "shops/schedulewindow.h"
#include "shops/shopswindow.h"
#include "support/controls.h"
#include "support/manyshops.h"
#include "support/overrides.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using namespace Qt::StringLiterals;
using shops::PhaseState;
using testsupport::control;
using toolkit::MessageBox;

namespace {

using enum ScheduleWindow::Column;

// Runs `act` once on the modal window of type T as soon as it shows; while it runs, events of
// nested windows go on.
template <typename T> class WhenShown
{
public:
    // Every 20 ms the constructor checks the active modal widget. It acts only when that widget
    // casts to T. Because modal windows block the test in their own event loop, the timer fires
    // inside that loop, so the act runs while the window is open.
    explicit WhenShown(std::function<void(T&)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!window || m_done)
                return;
            // The flag is set before the act runs because the act may open another modal window,
            // whose nested loop fires this timer again. Without the flag, the act would run a
            // second time on the same window.
            m_done = true;
            m_act(*window);
        });
        // The timer keeps polling after the act and stops only when this object is destroyed. The
        // lambda captures this, so the object must outlive every timeout.
        m_poll.start(20);
    }
    // Tests read this after the blocking click returns, to prove the window really appeared.
    bool done() const { return m_done; }

private:
    std::function<void(T&)> m_act;
    QTimer m_poll;
    bool m_done = false;
};

// The times of the form, in local time as the seller types them.
void setTimes(ScheduleDialog& dialog, const QDateTime& start, const QDateTime& revert)
{
    control<QDateTimeEdit>(dialog, "StartAt")->setDateTime(start);
    // An invalid revert means the schedule has no revert: the box is unticked and RevertAt is left
    // as it was.
    control<QCheckBox>(dialog, "RevertCheck")->setChecked(revert.isValid());
    if (revert.isValid())
        control<QDateTimeEdit>(dialog, "RevertAt")->setDateTime(revert);
}

// A missing row yields a marker text instead of a null dereference, so a failing QCOMPARE shows a
// readable mismatch.
QString cell(const ScheduleWindow& window, int row, int column)
{
    const QTreeWidgetItem* item = control<QTreeWidget>(window, "ScheduleList")->topLevelItem(row);
    return item ? item->text(column) : u"(no row)"_s;
}

// Thirty seconds into 09:00, so a start typed as 09:00 is already behind the clock by half a
// minute.
const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 0, 30));

} // namespace

class TestScheduleWindow : public QObject
{
    Q_OBJECT

private slots:
    // "定时装修" in the shop list: the shops and parts ticked there and the main window's
    // template, at the times of the form; saved, and each login checked at once (one has
    // expired: the list and a message say so).
    void newScheduleFromTickedShops()
    {
        // The toolkit clock stays at kNow for the whole test, so the dates in the list cells are
        // fixed.
        const testsupport::ScopedClock clock(kNow);
        const testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerOk);
        testsupport::ListedShops shops(3);
        // The third shop's login is expired, so the save-time check must name only
        // shops.known.at(2).
        shops.expire(2);
        const shops::BatchTemplate chosen = shops.templateOf(sandbox::Edition::Basic);
        shops::ScheduleBook book(shops.dir.path());
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        ShopsWindow list(shops.logins, shops.store, [&] { return std::optional(chosen); });
        list.setScheduler(&scheduler);
        // Folders 0 and 2 are ticked and 1 is skipped; the schedule keeps the shops in this ticked
        // order.
        list.setTicked(shops.folders.at(0), true);
        list.setTicked(shops.folders.at(2), true);
        // With this box unticked, the saved parts have only their fifth flag false, as compared
        // below.
        control<QCheckBox>(list, "PartCategories")->setChecked(false);

        // The start is 11:15 today and the revert 08:00 tomorrow, both local and both after kNow;
        // the row shows them as "2026-12-14 11:15" and "2026-12-15 08:00".
        const QDateTime start(kNow.date(), QTime(11, 15));
        const QDateTime revert(kNow.date().addDays(1), QTime(8, 0));
        QStringList row;
        QStringList formTexts;
        // Only read and act inside: a check failing there would leave the form open.
        WhenShown<ScheduleDialog> form([&](ScheduleDialog& dialog) {
            formTexts << control<QLabel>(dialog, "ShopsText")->text()
                      << control<QLabel>(dialog, "TemplateText")->text();
            setTimes(dialog, start, revert);
            control<QPushButton>(dialog, "OkButton")->click();
        });
        // The cells are read only after NewSchedule's click returns, that is, after the form has
        // closed and the new row exists.
        WhenShown<ScheduleWindow> window([&](ScheduleWindow& w) {
            control<QPushButton>(w, "NewSchedule")->click();
            // The columns from kTemplate to kReport run in order, which gives the nine cells
            // compared below.
            for (int c = kTemplate; c <= kReport; ++c)
                row << cell(w, 0, c);
            control<QPushButton>(w, "CloseButton")->click();
        });
        // Messages shown earlier are cleared, so the takeShown further down sees only those caused
        // by this flow.
        MessageBox::takeShown();
        // This click blocks until the window's CloseButton ends its modal loop.
        control<QPushButton>(list, "ScheduleShops")->click();
        QVERIFY(window.done() && form.done());
        QCOMPARE(formTexts,
                 (QStringList{u"%1、%2"_s.arg(shops.known.at(0).nick, shops.known.at(2).nick), chosen.name}));

        QCOMPARE(book.schedules().size(), 1);
        const shops::Schedule s = book.schedules().constFirst();
        QCOMPARE(s.shops.size(), 2);
        QCOMPARE(s.shops.at(0).folder, shops.folders.at(0));
        QCOMPARE(s.shops.at(1).folder, shops.folders.at(2));
        QCOMPARE(s.shops.at(1).nick, shops.known.at(2).nick);
        QCOMPARE(s.chosen.id, chosen.id);
        QCOMPARE(s.parts, (decoration::Parts{true, true, true, true, false}));
        // The form takes local time, but the book stores UTC.
        QCOMPARE(s.startAt, start.toUTC());
        QCOMPARE(s.revertAt, revert.toUTC());
        QCOMPARE(s.start, PhaseState::Pending);
        // The logins are checked at save time, before any tick, so the expired shop is already
        // recorded.
        QCOMPARE(s.expiredLogins, QStringList{shops.known.at(2).nick});
        // On disk as in memory.
        shops::ScheduleBook reread(shops.dir.path());
        QCOMPARE(reread.load(), shops::ScheduleBook::LoadEnd::Read);
        QCOMPARE(reread.schedules(), book.schedules());

        QCOMPARE(row,
                 (QStringList{chosen.name, u"%1、%2"_s.arg(shops.known.at(0).nick, shops.known.at(2).nick),
                              u"页面布局、配色、店招、自定义内容区"_s, u"2026-12-14 11:15"_s, u"等待"_s,
                              u"2026-12-15 08:00"_s, u"等待"_s,
                              u"需重新登录：%1"_s.arg(shops.known.at(2).nick), QString()}));
        // The expired login produces exactly one notice, built by expiredLoginsNotice for this
        // schedule.
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).text, shops::expiredLoginsNotice(&s, {shops.known.at(2).nick}));
    }

    // A schedule the book refuses: the form says the book's reason and stays open, and nothing
    // is saved. What the shop list lacks is said before any form.
    void refusedScheduleSavesNothing_data()
    {
        QTest::addColumn<bool>("withShops");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("revert");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("formShown");
        const QDateTime later = kNow.addSecs(3 * 3600);
        // kNow minus an hour is 08:30 on the same day.
        QTest::newRow("start in the past")
            << true << kNow.addSecs(-3600) << QDateTime() << shops::kStartNotAheadText.toString() << true;
        // A start at 09:00 while the clock reads 09:00:30 falls in the current minute and is
        // refused, so the start must be at a later minute.
        QTest::newRow("start this minute") << true << QDateTime(kNow.date(), QTime(9, 0)) << QDateTime()
                                           << shops::kStartNotAheadText.toString() << true;
        // Here later is 12:00:30, and the revert one minute before it is refused.
        QTest::newRow("revert before the start")
            << true << later << later.addSecs(-60) << shops::kRevertNotAfterStartText.toString() << true;
        // With no shop in the draft the form never opens, and the refusal comes from
        // NewScheduleClick itself.
        QTest::newRow("no shop ticked")
            << false << later << QDateTime() << shops::kNoScheduledShopText.toString() << false;
    }

    void refusedScheduleSavesNothing()
    {
        QFETCH(bool, withShops);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, revert);
        QFETCH(QString, reason);
        QFETCH(bool, formShown);
        const testsupport::ScopedClock clock(kNow);
        const testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerOk);
        testsupport::ListedShops shops(1);
        shops::ScheduleBook book(shops.dir.path());
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        shops::Schedule draft;
        if (withShops)
            draft.shops.append({shops.folders.at(0), shops.known.at(0).nick, {}, {}});
        // A draft with this chosen template and optionally one shop stands in for what the shop
        // list would pass.
        draft.chosen = {7, {}, u"模板"_s};
        ScheduleWindow window(scheduler, draft);

        QList<MessageBox::Shown> shown;
        bool stillOpen = false;
        WhenShown<ScheduleDialog> form([&](ScheduleDialog& dialog) {
            setTimes(dialog, start, revert);
            // Clearing first means shown holds only what the OK click caused.
            MessageBox::takeShown();
            control<QPushButton>(dialog, "OkButton")->click();
            shown = MessageBox::takeShown();
            // The form must still be visible after a refused OK; Cancel then ends its loop so
            // NewScheduleClick returns.
            stillOpen = dialog.isVisible();
            control<QPushButton>(dialog, "CancelButton")->click();
        });
        MessageBox::takeShown();
        window.NewScheduleClick();
        // When no form opens, the refusal message is collected here instead of inside the poller.
        if (!formShown)
            shown = MessageBox::takeShown();

        QCOMPARE(form.done(), formShown);
        QCOMPARE(stillOpen, formShown);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).text, reason);
        QVERIFY(book.schedules().isEmpty());
        // Not even an empty book file may be written for a refused schedule.
        QVERIFY(!QFileInfo::exists(book.filePath()));
        QCOMPARE(control<QTreeWidget>(window, "ScheduleList")->topLevelItemCount(), 0);
    }

    // After runs: each phase's state, the revert's time or "不还原", the logins to renew, the
    // newest report and "打开报告"; "取消定时装修" asks, then removes a schedule that has not
    // run and gives up the revert of one that has.
    void listShowsStatesAfterRuns()
    {
        const testsupport::ScopedClock clock(kNow);
        // Not const, because the answer is switched to Yes further down.
        testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerNo);
        testsupport::ListedShops shops(1);
        shops::ScheduleBook book(shops.dir.path());
        // Each schedule starts at 20:00 on Dec 13, local time. A revert is set two days later,
        // giving "2026-12-15 20:00". With nullopt the revertAt stays invalid, and its cell shows
        // the no-revert text.
        const auto add = [&](PhaseState start, std::optional<PhaseState> revert, QString report = {}) {
            shops::Schedule s;
            s.shops.append({shops.folders.at(0), shops.known.at(0).nick, {}, {}});
            s.chosen = {7, {}, u"冬季"_s};
            s.startAt = QDateTime(QDate(2026, 12, 13), QTime(20, 0)).toUTC();
            if (revert) {
                s.revertAt = s.startAt.addDays(2);
                s.revert = *revert;
            }
            s.start = start;
            s.startReport = report;
            return book.add(s);
        };
        // The rows appear in the order the schedules were added, which is the order of expected.
        const QString done =
            add(PhaseState::Done, PhaseState::Pending, shops.dir.path() + u"/r/start.html"_s);
        const QString missed = add(PhaseState::Missed, std::nullopt);
        const QString declined = add(PhaseState::Declined, PhaseState::Declined);
        const QString running = add(PhaseState::Running, PhaseState::Pending);
        // Only the missed schedule gets expired logins; update alone changes memory, and save
        // writes the book that the scheduler and window then read.
        shops::Schedule withExpired = *book.find(missed);
        withExpired.expiredLogins = {u"小店"_s, u"大店"_s};
        QVERIFY(book.update(withExpired));
        QVERIFY(book.save());
        shops::Scheduler scheduler(book, shops.logins, shops.store);
        ScheduleWindow window(scheduler, {});

        struct Expected
        {
            QString start, revertAt, revert, logins, report;
        };
        // The report cell shows the phase word and the file name only, not the folder.
        const QList<Expected> expected = {
            {u"完成"_s, u"2026-12-15 20:00"_s, u"等待"_s, {}, u"装修 start.html"_s},
            {u"已错过"_s, u"不还原"_s, {}, u"需重新登录：小店、大店"_s, {}},
            {u"已放弃"_s, u"2026-12-15 20:00"_s, u"已放弃"_s, {}, {}},
            {u"进行中"_s, u"2026-12-15 20:00"_s, u"等待"_s, {}, {}},
        };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(cell(window, i, kStartAt), u"2026-12-13 20:00"_s);
            QCOMPARE(cell(window, i, kStartState), expected[i].start);
            QCOMPARE(cell(window, i, kRevertAt), expected[i].revertAt);
            QCOMPARE(cell(window, i, kRevertState), expected[i].revert);
            QCOMPARE(cell(window, i, kLogins), expected[i].logins);
            QCOMPARE(cell(window, i, kReport), expected[i].report);
        }

        auto* cancel = control<QPushButton>(window, "CancelSchedule");
        auto* report = control<QPushButton>(window, "OpenReport");
        // Cancelling is allowed for the done and missed schedules but not for the declined or
        // running ones. The report button is enabled only for the done one, the only schedule with
        // a startReport.
        const QList<std::pair<QString, bool>> cancellable = {
            {done, true}, {missed, true}, {declined, false}, {running, false}};
        for (const auto& [id, can] : cancellable) {
            window.select(id);
            QCOMPARE(cancel->isEnabled(), can);
            QCOMPARE(report->isEnabled(), id == done);
        }

        QStringList opened;
        // The opener records the local path instead of launching a browser.
        const testsupport::ScopedBrowserOpener opener([&](const QUrl& url) { opened << url.toLocalFile(); });
        window.select(done);
        report->click();
        QCOMPARE(opened, QStringList{shops.dir.path() + u"/r/start.html"_s});

        // Asked first; "否" keeps it.
        MessageBox::takeShown();
        // With the answer No, exactly one question is asked and nothing changes.
        cancel->click();
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QCOMPARE(book.find(done)->revert, PhaseState::Pending);

        // With Yes, the started schedule keeps its Done start but its revert turns Declined, while
        // the missed one, never run, is removed.
        answers.set(MessageBox::AnswerYes);
        cancel->click();
        window.select(missed);
        cancel->click();
        shops::ScheduleBook reread(shops.dir.path());
        QCOMPARE(reread.load(), shops::ScheduleBook::LoadEnd::Read);
        // Four were added and only the missed one is gone, leaving three.
        QCOMPARE(reread.schedules().size(), 3);
        QVERIFY(!reread.find(missed));
        QCOMPARE(reread.find(done)->revert, PhaseState::Declined);
        QCOMPARE(reread.find(done)->start, PhaseState::Done);
        QCOMPARE(control<QTreeWidget>(window, "ScheduleList")->topLevelItemCount(), 3);
        // Row 0 is still the done schedule, now showing the same text as the declined revert.
        QCOMPARE(cell(window, 0, kRevertState), u"已放弃"_s);
    }

    // The texts of the list and of the questions, without a window.
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        shops::Schedule s;
        s.chosen.name = u"春节"_s;
        // The times are built locally and stored in UTC; the questions show them back as local
        // time.
        s.startAt = QDateTime(QDate(2027, 2, 1), QTime(0, 0)).toUTC();
        s.revertAt = QDateTime(QDate(2027, 2, 8), QTime(6, 30)).toUTC();
        QTest::newRow("late start")
            << shops::lateQuestion(s, shops::SchedulePhase::Start)
            << u"定时装修“春节”的开始时间 2027-02-01 00:00 已经错过（电脑关机、睡眠或时钟改变）。"
               u"现在装修吗？"_s;
        QTest::newRow("late revert")
            << shops::lateQuestion(s, shops::SchedulePhase::Revert)
            << u"定时装修“春节”的还原时间 2027-02-08 06:30 已经错过（电脑关机、睡眠或时钟改变）。"
               u"现在还原吗？"_s;
        // reportsText shows the file names without their folders, start first.
        s.startReport = u"/data/reports/report-20270201-000000.csv"_s;
        s.revertReport = u"/data/reports/report-20270208-063000.csv"_s;
        QTest::newRow("both reports")
            << shops::reportsText(s) << u"装修 report-20270201-000000.csv；还原 report-20270208-063000.csv"_s;
        // With no parts at all the text is empty, not a placeholder.
        QTest::newRow("no parts") << shops::partsText({false, false, false, false, false}) << QString();
        // Ticking only the second and third flags gives those two names in flag order.
        QTest::newRow("two parts") << shops::partsText({false, true, true, false, false}) << u"配色、店招"_s;
    }

    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

// QTEST_MAIN creates the QApplication that the widgets and modal loops need.
QTEST_MAIN(TestScheduleWindow)
#include "test_schedule_window.moc"
