// "开始装修" in the real main window: the catalogue panel's choice, the lock of the window's
// inputs while a run is under way, and the published shop in the sandbox.
#include "backup/backupwindow.h"
#include "backup/changeswindow.h"
#include "backup/shoplock.h"
#include "catalogue/cataloguepanel.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "support/controls.h"
#include "support/mainwindow.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

using namespace Qt::StringLiterals;
using sandbox::Service;
using testsupport::control;
using toolkit::MessageBox;

class TestFormMainDecoration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decoratesTheChosenTemplateWithTheWindowLocked();
    void closeDuringARun_data();
    void closeDuringARun();
    void newChoiceOrLoginClearsTheLastOutcome();
    void previewAppliesOnlyTheTickedParts();
    void previewNamesAnUnpublishedDraft();
    void publishedUseCountsOnce();
    void shopWrittenByAnotherRunIsLeftAlone();

private:
    testsupport::SandboxRun m_run;
    QTemporaryDir m_folder;
    testsupport::ScopedProgramFolder m_programFolder{m_folder.path()};
    testsupport::ScopedClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))};
    testsupport::ScopedMessageBoxAnswer m_answers{MessageBox::AnswerOk};
};

void TestFormMainDecoration::initTestCase()
{
    QVERIFY2(m_run.start(), qPrintable(m_run.sb.errorText()));
}

void TestFormMainDecoration::decoratesTheChosenTemplateWithTheWindowLocked()
{
    FormMain form;
    auto* command1 = control<QPushButton>(form, "Command1");
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* progress = control<QLabel>(form, "ZxProgress");

    // Nothing is sent before the login.
    m_run.sb.clearRequests();
    command2->click();
    QCOMPARE(MessageBox::takeShown().value(0).text, u"请先登录淘宝帐号!"_s);
    QVERIFY(m_run.sb.requests().isEmpty());

    const int shopId = sandbox::Sandbox::kBasicShopId;
    const sandbox::TemplateSpec chosen =
        testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    const QByteArray index = QByteArray::number(chosen.templateClass);
    auto* option = control<QRadioButton>(form, "Option1_" + index);
    auto* combo = control<QComboBox>(form, "Combo1_" + index);
    QCOMPARE(form.catalogue().currentTemplateId(), chosen.id);

    // While the layout request waits, the window's inputs are locked.
    sandbox::Fault hang;
    hang.service = Service::ShopAdmin;
    hang.pathPrefix = "/layout/layoutOpt.htm";
    hang.kind = sandbox::Fault::Kind::Hang;
    hang.times = 1;
    const int faultId = m_run.sb.addFault(hang);
    bool sawLocked = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (m_run.sb.requests(Service::ShopAdmin).isEmpty())
            return;
        poll.stop();
        sawLocked = !command1->isEnabled() && !command2->isEnabled() && !option->isEnabled() &&
                    !combo->isEnabled() && form.catalogue().inputsLocked() &&
                    QApplication::overrideCursor() != nullptr;
        m_run.sb.removeFault(faultId);
    });
    poll.start();
    m_run.sb.clearRequests();
    command2->click();

    QVERIFY(sawLocked);
    QCOMPARE(progress->text(), u"站点发布完成!"_s);
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(command1->isEnabled());
    QVERIFY(command2->isEnabled());
    QVERIFY(option->isEnabled());
    QVERIFY(combo->isEnabled());
    QVERIFY(!form.catalogue().inputsLocked());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const sandbox::Shop after = *m_run.sb.shop(shopId);
    QVERIFY(after.published);
    QCOMPARE(after.published->style.skinValue, chosen.skinValue);
    QCOMPARE(m_run.sb.requests(Service::TemplateApi).size(), 1); // the use report
}

void TestFormMainDecoration::closeDuringARun_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("是: the run stops") << true;
    QTest::newRow("否: nothing changes") << false;
}

// The window's close while the shop sign's request waits for an answer.
void TestFormMainDecoration::closeDuringARun()
{
    QFETCH(bool, quit);
    m_run.reset();
    FormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* progress = control<QLabel>(form, "ZxProgress");
    const sandbox::TemplateSpec chosen =
        testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    const int shopId = sandbox::Sandbox::kBasicShopId;
    const int releasesBefore = m_run.sb.shop(shopId)->releaseCount;
    const int usesBefore = m_run.sb.useCount(chosen.id);

    // No answer comes until the fault goes: only a cancelled request ends early.
    sandbox::Fault hang;
    hang.service = Service::ShopAdmin;
    hang.pathPrefix = "/module/moduleForm.htm";
    hang.kind = sandbox::Fault::Kind::Hang;
    const int faultId = m_run.sb.addFault(hang);
    m_run.sb.clearRequests();

    QList<MessageBox::Shown> asked;
    bool accepted = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        bool waiting = false;
        for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::ShopAdmin))
            waiting = waiting || r.path() == "/module/moduleForm.htm";
        if (!waiting)
            return;
        poll.stop();
        const testsupport::ScopedMessageBoxAnswer answer(quit ? MessageBox::AnswerYes : MessageBox::AnswerNo);
        accepted = form.close();
        asked = MessageBox::takeShown();
        if (!quit)
            m_run.sb.removeFault(faultId); // the run goes on
    });
    poll.start();
    command2->click();

    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].text, u"正在装修,退出将中断装修,店铺不会发布。是否退出?"_s);
    QCOMPARE(asked[0].buttons, MessageBox::YesNo);
    QVERIFY(!form.catalogue().inputsLocked());
    // The shop-administration site's own: the chosen template's preview picture may still be
    // on its way from the template service.
    QStringList paths;
    for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::ShopAdmin))
        paths << QString::fromLatin1(r.path());
    if (quit) {
        // Gone at once, and nothing more sent: no publication, no use report, and no text
        // of a failed step, since the request did not time out but was given up.
        QVERIFY(accepted);
        QVERIFY(!form.isVisible());
        QCOMPARE(paths.last(), u"/module/moduleForm.htm"_s);
        QCOMPARE(paths.count(u"/module/moduleForm.htm"_s), 1);
        QVERIFY(!paths.contains(u"/releaseSite.htm"_s));
        QCOMPARE(m_run.sb.shop(shopId)->releaseCount, releasesBefore);
        QCOMPARE(m_run.sb.useCount(chosen.id), usesBefore);
        QCOMPARE(progress->text(), u"正在装修店招"_s);
    } else {
        QVERIFY(!accepted);
        QVERIFY(form.isVisible());
        QCOMPARE(progress->text(), u"站点发布完成!"_s);
        QCOMPARE(m_run.sb.shop(shopId)->releaseCount, releasesBefore + 1);
        QCOMPARE(m_run.sb.useCount(chosen.id), usesBefore + 1);
    }
    m_run.sb.clearFaults();

    // Without a run the question is the usual one.
    const testsupport::ScopedMessageBoxAnswer no(MessageBox::AnswerNo);
    form.show();
    form.close();
    QCOMPARE(MessageBox::takeShown().value(0).text, u"是否要退出系统?"_s);
}

// A success stays on screen only for the shop and template it belongs to.
void TestFormMainDecoration::newChoiceOrLoginClearsTheLastOutcome()
{
    m_run.reset();
    FormMain form;
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* progress = control<QLabel>(form, "ZxProgress");
    const sandbox::TemplateSpec chosen =
        testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    command2->click();
    QCOMPARE(progress->text(), u"站点发布完成!"_s);

    // Another template of the list, as the seller picks it.
    auto* combo = control<QComboBox>(form, "Combo1_" + QByteArray::number(chosen.templateClass));
    QVERIFY(combo->count() > 1);
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    QCOMPARE(progress->text(), QString());

    // Another class.
    command2->click();
    QCOMPARE(progress->text(), u"站点发布完成!"_s);
    const int other = chosen.templateClass % 3 + 1;
    control<QRadioButton>(form, "Option1_" + QByteArray::number(other))->setChecked(true);
    QCOMPARE(progress->text(), QString());
}

// "预览改动": the checks of "开始装修" first, then the window; "应用所选" with only the colours
// ticked writes the colours and publishes, and the categories stay.
void TestFormMainDecoration::previewAppliesOnlyTheTickedParts()
{
    FormMain form;
    m_run.sb.clearRequests();
    form.PreviewLinkClick();
    QCOMPARE(MessageBox::takeShown().value(0).text, u"请先登录淘宝帐号!"_s);
    QVERIFY(m_run.sb.requests().isEmpty());

    const int shopId = sandbox::Sandbox::kBasicShopId;
    const sandbox::TemplateSpec chosen =
        testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    const QList<sandbox::Category> categoriesBefore = m_run.sb.shop(shopId)->categories;
    bool applied = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* changes = qobject_cast<ChangesWindow*>(QApplication::activeModalWidget());
        if (!changes || !changes->plan() || applied)
            return;
        applied = true;
        for (QGroupBox* part : changes->findChildren<QGroupBox*>())
            part->setChecked(part->objectName() == "ColoursPart"_L1);
        changes->findChild<QPushButton*>(u"Apply"_s)->click();
    });
    poll.start();
    m_run.sb.clearRequests();
    form.PreviewLinkClick();
    poll.stop();

    QVERIFY(applied);
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    const sandbox::Shop after = *m_run.sb.shop(shopId);
    QCOMPARE(after.published->style.skinValue, chosen.skinValue);
    QCOMPARE(after.categories.size(), categoriesBefore.size());
    for (qsizetype i = 0; i < categoriesBefore.size(); ++i)
        QCOMPARE(after.categories[i].name, categoriesBefore[i].name);
    int styles = 0;
    for (const sandbox::LoggedRequest& r : m_run.sb.requests()) {
        QVERIFY2(r.method != "POST" && r.path() != "/layout/layoutOpt.htm", r.target.constData());
        styles += r.path() == "/template/templateStyle.htm" ? 1 : 0;
    }
    QCOMPARE(styles, 2); // sent twice, as "开始装修" sends it
    QVERIFY(control<QWidget>(form, "PreviewLink")->isEnabled());

    // The next preview of the same template offers the seller's ticks again.
    QStringList ticked;
    QTimer again;
    again.setInterval(20);
    connect(&again, &QTimer::timeout, this, [&] {
        auto* changes = qobject_cast<ChangesWindow*>(QApplication::activeModalWidget());
        if (!changes || !changes->plan())
            return;
        for (const QGroupBox* part : changes->findChildren<QGroupBox*>())
            if (part->isChecked())
                ticked << part->objectName();
        control<QPushButton>(*changes, "CloseButton")->click();
    });
    again.start();
    form.PreviewLinkClick();
    again.stop();
    QCOMPARE(ticked, QStringList{u"ColoursPart"_s});

    // A restore from "装修备份" takes the decoration's "站点发布完成!" off the main window: it
    // no longer tells what the shop shows.
    bool restored = false;
    QTimer restoring;
    restoring.setInterval(20);
    connect(&restoring, &QTimer::timeout, this, [&] {
        auto* backups = qobject_cast<BackupWindow*>(QApplication::activeModalWidget());
        if (!backups)
            return;
        if (!restored) {
            restored = true;
            const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
            control<QPushButton>(*backups, "Restore")->click();
        }
        if (backups->lastEnd())
            control<QPushButton>(*backups, "CloseButton")->click();
    });
    restoring.start();
    form.BackupLinkClick();
    restoring.stop();
    QVERIFY(restored);
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), QString());
}

// After a run that wrote and did not publish, the preview's "现在" is the unpublished draft of
// the admin pages; once a run publishes, it is what customers see again.
void TestFormMainDecoration::previewNamesAnUnpublishedDraft()
{
    m_run.reset();
    FormMain form;
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* progress = control<QLabel>(form, "ZxProgress");
    testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    const auto nowCaptions = [this, &form] {
        QStringList captions;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* changes = qobject_cast<ChangesWindow*>(QApplication::activeModalWidget());
            if (!changes || !changes->plan())
                return;
            for (const char* name : {"LayoutNowCaption", "ColoursNowCaption", "SignNowCaption",
                                     "ContentNowCaption", "CategoriesNowCaption"})
                captions << control<QLabel>(*changes, name)->text();
            control<QPushButton>(*changes, "CloseButton")->click();
        });
        poll.start();
        form.PreviewLinkClick();
        return captions;
    };
    const QString now = u"现在"_s;
    const QString draft = u"现在（未发布的草稿，顾客看不到）"_s;
    QCOMPARE(nowCaptions(), QStringList({now, now, now, now, now}));

    // Everything up to the publication is written; the categories are live at once.
    sandbox::Fault down = faultOfKind(sandbox::Fault::Kind::Status, Service::ShopAdmin, "/releaseSite.htm");
    down.times = 1;
    m_run.sb.addFault(down);
    command2->click();
    QVERIFY2(progress->text().startsWith(u"站点发布失败,请重试!"_s), qPrintable(progress->text()));
    QCOMPARE(nowCaptions(), QStringList({draft, draft, draft, draft, now}));

    // A restore from "装修备份" that publishes, and one whose publication fails.
    const auto restore = [this, &form] {
        std::optional<backup::RestoreEnd> end;
        QTimer restoring;
        restoring.setInterval(20);
        connect(&restoring, &QTimer::timeout, this, [&] {
            auto* backups = qobject_cast<BackupWindow*>(QApplication::activeModalWidget());
            if (!backups)
                return;
            if (!end) {
                const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
                control<QPushButton>(*backups, "Restore")->click();
                end = backups->lastEnd();
            }
            control<QPushButton>(*backups, "CloseButton")->click();
        });
        restoring.start();
        form.BackupLinkClick();
        return end;
    };
    QCOMPARE(restore(), std::optional(backup::RestoreEnd::Restored));
    QCOMPARE(nowCaptions(), QStringList({now, now, now, now, now}));
    m_run.sb.addFault(down);
    QCOMPARE(restore(), std::optional(backup::RestoreEnd::Failed));
    QCOMPARE(nowCaptions(), QStringList({draft, draft, draft, draft, now}));

    command2->click();
    QCOMPARE(progress->text(), u"站点发布完成!"_s);
    QCOMPARE(nowCaptions(), QStringList({now, now, now, now, now}));
}

// "使用次数" counts a published decoration once its use report has been answered, as the
// template service then counts it; a run that did not publish counts nothing.
void TestFormMainDecoration::publishedUseCountsOnce()
{
    m_run.reset();
    FormMain form;
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* useCount = control<QLabel>(form, "UseCount");
    const sandbox::TemplateSpec chosen =
        testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    const int before = m_run.sb.useCount(chosen.id);
    QCOMPARE(useCount->text(), QString::number(before));

    command2->click();
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    QCOMPARE(m_run.sb.useCount(chosen.id), before + 1);
    QCOMPARE(useCount->text(), QString::number(before + 1));

    sandbox::Fault down = faultOfKind(sandbox::Fault::Kind::Status, Service::ShopAdmin, "/releaseSite.htm");
    down.times = 1;
    m_run.sb.addFault(down);
    command2->click();
    QCOMPARE(useCount->text(), QString::number(before + 1));

    // The use report got no answer: the service may not have counted it.
    const int lost = m_run.sb.addFault(faultOfKind(sandbox::Fault::Kind::Drop, Service::TemplateApi));
    command2->click();
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    QCOMPARE(useCount->text(), QString::number(before + 1));
    m_run.sb.removeFault(lost);

    // Chosen again, the count is the service's.
    testsupport::chooseTemplate(form, chosen);
    QCOMPARE(useCount->text(), QString::number(m_run.sb.useCount(chosen.id)));
}

// While another run (the shop list's, the command line's) holds the shop's lock, "开始装修" says
// so and sends nothing; once it is free the click decorates.
void TestFormMainDecoration::shopWrittenByAnotherRunIsLeftAlone()
{
    FormMain form;
    auto* command2 = control<QPushButton>(form, "Command2");
    testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    MessageBox::takeShown();
    {
        backup::ShopLock other(form.session().nick);
        QVERIFY(other.tryLock());
        m_run.sb.clearRequests();
        command2->click();
        QCOMPARE(MessageBox::takeShown().value(0).text, backup::kShopBusyWindowText.toString());
        QVERIFY(m_run.sb.requests(Service::ShopAdmin).isEmpty());
    }
    command2->click();
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    QVERIFY(!m_run.sb.requests(Service::ShopAdmin).isEmpty());
}

QTEST_MAIN(TestFormMainDecoration)
#include "test_formmain_decoration.moc"
