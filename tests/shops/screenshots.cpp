// Draws the guide's pictures of the shop list against the in-process sandbox: the list with
// each shop's login checked, the preview of the shops ticked, the list after a run over them
// (one published, one stopped at a failed step, two skipped for their edition, one for its
// expired login), and after the restore of that run; then the timed decorations: a new one's
// form, and the list with one that ran at its minute and one whose login has expired.
//   xvfb-run -a build/tests/ordalo-shops-screenshots docs/screenshots
#include "shops/scheduledialog.h"
#include "shops/scheduler.h"
#include "shops/scheduleview.h"
#include "shops/schedulewindow.h"
#include "shops/shopswindow.h"

#include "support/manyshops.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"."_s;
    testsupport::ListedShops shops(5); // basic, professional, professional, basic, professional
    const shops::BatchTemplate basic = shops.templateOf(sandbox::Edition::Basic);
    QTemporaryDir folder;
    const testsupport::ScopedProgramFolder programFolder(folder.path());
    const testsupport::ScopedMessageBoxAnswer yes(toolkit::MessageBox::AnswerYes);
    shops.logins.makeCurrent(shops.folders.at(0));
    shops.expire(1);

    shops::ScheduleBook book(shops.dir.path());
    shops::Scheduler scheduler(book, shops.logins, shops.store);
    ShopsWindow window(shops.logins, shops.store, [&] { return std::optional(basic); });
    window.setScheduler(&scheduler);
    window.resize(1180, 420);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("shop list not shown");
    window.load();
    for (int i = 0; i < 4; ++i)
        window.setTicked(shops.folders.at(i), true);
    window.grab().save(out + u"/19-shop-list.png"_s);

    // What the template would change in each, read and nothing written.
    window.PreviewShopsClick();
    if (!window.run() || !QTest::qWaitFor([&] { return window.run()->isFinished(); }, 120'000))
        qFatal("preview did not finish");
    window.grab().save(out + u"/21-shops-preview.png"_s);

    // The fourth shop's custom content does not save: it stops there, unpublished.
    window.setTicked(shops.folders.at(4), true);
    sandbox::Fault fault =
        faultOfKind(sandbox::Fault::Kind::Status, sandbox::Service::ShopAdmin, "/module/moduleSave.htm");
    fault.status = 502;
    fault.shopId = shops.known.at(3).shopId;
    shops.sb.addFault(fault);
    window.DecorateShopsClick();
    if (!window.run() || !QTest::qWaitFor([&] { return window.run()->isFinished(); }, 120'000))
        qFatal("run did not finish");
    window.grab().save(out + u"/20-shops-decorated.png"_s);

    // The run's shops put back as they were before it.
    shops.sb.clearFaults();
    window.RestoreRunClick();
    if (!QTest::qWaitFor([&] { return window.run()->isFinished(); }, 120'000))
        qFatal("restore did not finish");
    window.grab().save(out + u"/22-shops-restored.png"_s);

    // A schedule for the sale's midnight that ran, put back a day later; another still to come,
    // one of whose logins has expired.
    const auto local = [](int day, int hour) { return QDateTime(QDate(2026, 12, day), QTime(hour, 0)); };
    testsupport::ScopedClock clock(local(11, 22));
    const auto scheduleOf = [&](const QList<int>& indexes, const QDateTime& start, const QDateTime& revert) {
        shops::Schedule s;
        for (int i : indexes)
            s.shops.append({shops.folders.at(i), shops.book.find(shops.folders.at(i))->nick, {}, {}});
        s.chosen = basic;
        s.startAt = start.toUTC();
        s.revertAt = revert.isValid() ? revert.toUTC() : QDateTime();
        return s;
    };
    const QString sale = book.add(scheduleOf({0, 3}, local(12, 0), local(13, 0)));
    shops::Schedule draft = scheduleOf({0, 1}, {}, {});
    ScheduleDialog form(draft);
    form.findChild<QDateTimeEdit*>(u"StartAt"_s)->setDateTime(local(24, 0));
    form.findChild<QCheckBox*>(u"RevertCheck"_s)->setChecked(true);
    form.findChild<QDateTimeEdit*>(u"RevertAt"_s)->setDateTime(local(25, 0));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("schedule form not shown");
    form.grab().save(out + u"/23-schedule-new.png"_s);
    form.close();

    const QString later = book.add(scheduleOf({0, 1}, local(24, 0), {}));
    toolkit::setClockForTesting(local(12, 0));
    scheduler.tick();
    if (!QTest::qWaitFor([&] { return book.find(sale)->start == shops::PhaseState::Done; }, 120'000))
        qFatal("timed decoration did not finish");
    toolkit::setClockForTesting(local(12, 8));
    shops.expire(1);
    scheduler.checkLogins(later);
    ScheduleWindow list(scheduler, {});
    list.resize(1180, 360);
    list.show();
    if (!QTest::qWaitForWindowExposed(&list))
        qFatal("schedule list not shown");
    list.select(sale);
    list.grab().save(out + u"/24-schedule-list.png"_s);

    // The question about a start the machine slept through, shown for real and closed once drawn.
    toolkit::MessageBox::clearNextAnswer();
    QTimer::singleShot(500, [&out] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->grab().save(out + u"/25-schedule-missed.png"_s);
            box->close();
        }
    });
    toolkit::MessageBox::ask(&list, shops::lateQuestion(*book.find(later), shops::SchedulePhase::Start),
                             ScheduleWindow::kTitle.toString(),
                             shops::lateRunAnswer(shops::SchedulePhase::Start),
                             shops::kGiveUpAnswer.toString());
    return 0;
}
