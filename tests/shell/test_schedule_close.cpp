// The main window's close while timed decorations wait: what is asked, and that "是" keeps the
// program running (in the notification area, or minimised where the desktop has none) while
// "否" quits as before; what the notification area's menu says.
#include "shell/formmain.h"
#include "shell/schedulestay.h"
#include "shops/scheduleview.h"
#include "support/overrides.h"
#include "toolkit/log.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using shell::ScheduleStay;
using shops::PhaseState;
using toolkit::MessageBox;

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 0, 30));

shops::Schedule schedule(const QString& name, const QDateTime& start, PhaseState state = PhaseState::Pending)
{
    shops::Schedule s;
    s.shops.append({u"shop-1"_s, u"小店"_s, {}, {}});
    s.chosen = {7, {}, name};
    s.startAt = start.toUTC();
    s.start = state;
    return s;
}

} // namespace

class TestScheduleClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program quits with its window; the tests close and reopen it.
        QApplication::setQuitOnLastWindowClosed(false);
        // The program's data folder is this test's own: no schedules but the tests', and the
        // emptying touches no other test's files.
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
        QVERIFY(m_folder.isValid());
    }

    void cleanup() { QDir(toolkit::userDataFolder()).removeRecursively(); }

    void closeDecision_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("decorating");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<ScheduleStay::Close>("close");
        QTest::newRow("nothing waiting") << false << false << true << ScheduleStay::Close::Quit;
        QTest::newRow("the window's own decoration") << true << true << true << ScheduleStay::Close::Quit;
        QTest::newRow("waiting, with a tray") << true << false << true << ScheduleStay::Close::ToTray;
        QTest::newRow("waiting, no tray") << true << false << false << ScheduleStay::Close::Minimised;
    }

    void closeDecision()
    {
        QFETCH(bool, waiting);
        QFETCH(bool, decorating);
        QFETCH(bool, tray);
        QFETCH(ScheduleStay::Close, close);
        QCOMPARE(ScheduleStay::onClose(waiting, decorating, tray), close);
        const QString question = ScheduleStay::question(close);
        QCOMPARE(question.isEmpty(), close == ScheduleStay::Close::Quit);
        if (close == ScheduleStay::Close::ToTray)
            QCOMPARE(question,
                     u"还有尚未完成的定时装修。关闭窗口后在通知区域继续运行，直到定时装修完成吗？"_s);
        if (close == ScheduleStay::Close::Minimised)
            QVERIFY(question.contains(u"没有通知区域"_s));
        // In the notification area the program ends once nothing waits; a window shown stays.
        QCOMPARE(ScheduleStay::quitsOnItsOwn(true, waiting), !waiting);
        QVERIFY(!ScheduleStay::quitsOnItsOwn(false, waiting));
    }

    // "下次：" names the earliest time still to come and what happens then.
    void trayNextEntry()
    {
        QTemporaryDir dir;
        shops::ScheduleBook book(dir.path());
        QCOMPARE(ScheduleStay::nextEntry(book, {}), u"下次：没有等待的定时装修"_s);

        book.add(schedule(u"春节"_s, QDateTime(QDate(2026, 12, 14), QTime(11, 15))));
        shops::Schedule decorated =
            schedule(u"冬季"_s, QDateTime(QDate(2026, 12, 13), QTime(20, 0)), PhaseState::Done);
        decorated.revertAt = QDateTime(QDate(2026, 12, 14), QTime(10, 0)).toUTC();
        book.add(decorated);
        book.add(schedule(u"旧"_s, QDateTime(QDate(2026, 12, 1), QTime(8, 0)), PhaseState::Done));

        QDateTime next;
        for (const shops::Schedule& s : book.schedules())
            if (const QDateTime due = s.nextDue(); due.isValid() && (!next.isValid() || due < next))
                next = due;
        QCOMPARE(ScheduleStay::nextEntry(book, next), u"下次：2026-12-14 10:00 还原“冬季”（1 个店铺）"_s);
        QCOMPARE(ScheduleStay::nextEntry(book, decorated.revertAt.addSecs(3600 + 900)),
                 u"下次：2026-12-14 11:15 装修“春节”（1 个店铺）"_s);
    }

    // With a schedule waiting the close asks whether to go on without the window: "是" keeps
    // the program (hidden beside its tray icon, or minimised where the desktop has no
    // notification area), "否" quits as before. Nothing waiting: the question of before.
    void closeWithScheduleWaiting_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<MessageBox::Answer>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("question");
        const QString toTray = ScheduleStay::question(ScheduleStay::Close::ToTray);
        const QString minimised = ScheduleStay::question(ScheduleStay::Close::Minimised);
        QTest::newRow("waiting, stays in the tray")
            << true << MessageBox::AnswerYes << false << true << toTray;
        QTest::newRow("waiting, stays minimised")
            << true << MessageBox::AnswerYes << false << false << minimised;
        QTest::newRow("waiting, quits") << true << MessageBox::AnswerNo << true << true << toTray;
        QTest::newRow("nothing waiting")
            << false << MessageBox::AnswerYes << true << true << FormMain::closeQuestion(false);
    }

    void closeWithScheduleWaiting()
    {
        QFETCH(bool, waiting);
        QFETCH(MessageBox::Answer, answer);
        QFETCH(bool, closes);
        QFETCH(bool, tray);
        QFETCH(QString, question);
        ScheduleStay::setTrayAvailableForTesting(tray);
        const auto desktopTray = qScopeGuard([] { ScheduleStay::setTrayAvailableForTesting(std::nullopt); });
        const testsupport::ScopedProgramFolder programFolder(m_folder.path());
        const testsupport::ScopedSettings settings(toolkit::Settings::defaults());
        const testsupport::ScopedClock clock(kNow);
        const testsupport::ScopedMessageBoxAnswer answers(answer);
        {
            shops::ScheduleBook book(toolkit::userDataFolder());
            book.add(schedule(u"春节"_s, kNow.addDays(waiting ? 2 : -2),
                              waiting ? PhaseState::Pending : PhaseState::Done));
            QVERIFY(book.save());
        }

        FormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        MessageBox::takeShown();
        QCOMPARE(form.close(), closes);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).text, question);
        QCOMPARE(shown.at(0).buttons, MessageBox::YesNo);
        if (closes) {
            QVERIFY(!form.isVisible());
            QVERIFY(!form.trayIcon() || !form.trayIcon()->isVisible());
            return;
        }
        QVERIFY(form.scheduler().run() == nullptr); // waiting for its minute, nothing under way
        if (tray) {
            QVERIFY(!form.isVisible());
            QVERIFY(form.trayIcon() && form.trayIcon()->isVisible());
            QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
            // Its menu: show the window, what comes next, quit.
            const QList<QAction*> entries = form.trayIcon()->contextMenu()->actions();
            QCOMPARE(entries.size(), 3);
            QCOMPARE(entries.at(0)->text(), ScheduleStay::kShowEntry.toString());
            QCOMPARE(entries.at(1)->text(), u"下次：2026-12-16 09:00 装修“春节”（1 个店铺）"_s);
            QVERIFY(!entries.at(1)->isEnabled());
            QCOMPARE(entries.at(2)->text(), ScheduleStay::kQuitEntry.toString());
            entries.at(0)->trigger();
            QVERIFY(form.isVisible());
            QVERIFY(!form.trayIcon()->isVisible());
        } else {
            QVERIFY(form.isVisible());
            QVERIFY(form.isMinimized());
            QVERIFY(!form.trayIcon());
        }
        form.closeByProgram();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.trayIcon() || !form.trayIcon()->isVisible());
    }

    // A start missed while the program was off is asked about once the window shows, with
    // answers that say what they do; given up, nothing runs.
    void missedStartAskedOnceShown()
    {
        const testsupport::ScopedProgramFolder programFolder(m_folder.path());
        const testsupport::ScopedSettings settings(toolkit::Settings::defaults());
        const testsupport::ScopedClock clock(kNow);
        const testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerNo);
        QString id;
        {
            shops::ScheduleBook book(toolkit::userDataFolder());
            id = book.add(schedule(u"春节"_s, kNow.addSecs(-3600)));
            QVERIFY(book.save());
        }

        FormMain form;
        form.Load();
        form.show();
        QTRY_COMPARE(form.scheduleBook().find(id)->start, PhaseState::Declined);
        QList<QStringList> answerTexts;
        for (const MessageBox::Shown& shown : MessageBox::takeShown())
            if (!shown.answerTexts.isEmpty())
                answerTexts << shown.answerTexts;
        QCOMPARE(answerTexts, (QList<QStringList>{{u"现在装修"_s, u"放弃"_s}}));
        QVERIFY(!form.scheduler().isRunning());
        form.closeByProgram();
    }

    // An update waits for a timed run as for the window's own decoration, and hears its end.
    void scheduledRunCountsAsDecorating()
    {
        const testsupport::ScopedProgramFolder programFolder(m_folder.path());
        const testsupport::ScopedSettings settings(toolkit::Settings::defaults());
        const testsupport::ScopedClock clock(kNow);
        const testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerNo);
        {
            shops::ScheduleBook book(toolkit::userDataFolder());
            book.add(schedule(u"春节"_s, kNow.addSecs(-30)));
            QVERIFY(book.save());
        }

        FormMain form;
        QSignalSpy ended(&form, &FormMain::scheduledRunFinished);
        QVERIFY(!form.decorating());
        form.scheduler().tick();
        QVERIFY(form.scheduler().isRunning());
        QVERIFY(form.decorating());
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!form.decorating());
        form.closeByProgram();
    }

private:
    QTemporaryDir m_data;
    QTemporaryDir m_folder; // the program folder: no skin engine, nothing touches the build tree
};

QTEST_MAIN(TestScheduleClose)
#include "test_schedule_close.moc"
