// The start against peers that are slow, hang or fail: the main window shows and can be used
// at once, the update check holds the inputs for a moment only and never replaces the program
// under a decoration, and the catalogue says what became of its lists.
#include "backup/beforedecoration.h"
#include "catalogue/cataloguepanel.h"
#include "decoration/decorator.h"
#include "download/update.h"
#include "download/updatefeed.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "shell/global.h"
#include "support/controls.h"
#include "support/mainwindow.h"
#include "support/netlimits.h"
#include "support/overrides.h"
#include "support/sandboxsession.h"
#include "support/updaterun.h"
#include "toolkit/messagebox.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using sandbox::Fault;
using sandbox::Service;
using testsupport::control;
using toolkit::MessageBox;

namespace {

constexpr int kWait = 60000; // the merged suite runs under heavy load

const QByteArray kRecommendedPath = "/Api/User/GovermentTemplate.aspx";
const QByteArray kCustomPagePath = "/Api/User/DefineTemplatePage.aspx";
const QByteArray kFeedPath = "/api/sys/subsys.asp";

Fault hangOn(Service service, const QByteArray& path, int times = -1)
{
    Fault f;
    f.service = service;
    f.pathPrefix = path;
    f.kind = Fault::Kind::Hang;
    f.times = times;
    return f;
}

bool requested(const sandbox::Sandbox& sb, Service service, const QByteArray& path)
{
    const QList<sandbox::LoggedRequest> requests = sb.requests(service);
    return std::any_of(requests.cbegin(), requests.cend(),
                       [&path](const sandbox::LoggedRequest& r) { return r.path().startsWith(path); });
}

} // namespace

class TestStartupNetwork : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_run.start(), qPrintable(m_run.sb.errorText())); }
    void init()
    {
        m_run.reset();
        m_answers.emplace(MessageBox::AnswerOk);
        MessageBox::takeShown();
    }
    void cleanup()
    {
        m_run.sb.clearFaults();
        m_answers.reset();
    }
    void cleanupTestCase() { net::shutdownBackgroundReads(); }

    void windowIsShownAndUsableWhileStartUpPeersHang();
    void lateUpdateOfferWaitsForTheDecoration();
    void stepThatRunsOutOfTimeFailsAsAnyOther();
    void failedListsAreReadAgainAndFillThePanel();

private:
    testsupport::SandboxRun m_run;
    QTemporaryDir m_folder;
    testsupport::ScopedProgramFolder m_programFolder{m_folder.path()};
    testsupport::ScopedClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))};
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
};

void TestStartupNetwork::windowIsShownAndUsableWhileStartUpPeersHang()
{
    m_run.sb.addFault(hangOn(Service::TemplateApi, kRecommendedPath));
    m_run.sb.addFault(hangOn(Service::TemplateApi, kCustomPagePath));
    m_run.sb.addFault(hangOn(Service::UpdateFeed, kFeedPath));

    // Main()'s start, step by step; none of it waits on a peer.
    FormMain form;
    form.Load();
    form.show();
    Updater* updater = StartUpdateCheck(form, 300ms);
    QVERIFY(form.isVisible());
    auto* progress = control<QLabel>(form, "ZxProgress");
    auto* state = control<QLabel>(form, "CatalogueState");
    auto* command1 = control<QPushButton>(form, "Command1");
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* option = control<QRadioButton>(form, "Option1_1");
    auto* combo = control<QComboBox>(form, "Combo1_1");

    // While the feed has not answered, the inputs that start work are held and say why.
    QVERIFY(form.inputsHeld());
    QCOMPARE(progress->text(), Updater::checkingText());
    QVERIFY(!command1->isEnabled());
    QVERIFY(!command2->isEnabled());
    QVERIFY(!option->isEnabled());
    QVERIFY(form.isEnabled());
    QCOMPARE(state->text(), CataloguePanel::readingText());
    // All three requests are out at the same time.
    QTRY_VERIFY_WITH_TIMEOUT(requested(m_run.sb, Service::TemplateApi, kRecommendedPath) &&
                                 requested(m_run.sb, Service::TemplateApi, kCustomPagePath) &&
                                 requested(m_run.sb, Service::UpdateFeed, kFeedPath),
                             kWait);

    // A few moments later the window is free, and the check goes on.
    QTRY_VERIFY_WITH_TIMEOUT(!form.inputsHeld(), kWait);
    QVERIFY(command1->isEnabled());
    QVERIFY(command2->isEnabled());
    QVERIFY(option->isEnabled());
    QCOMPARE(progress->text(), QString());
    QCOMPARE(updater->state(), Updater::State::Checking);
    QCOMPARE(state->text(), CataloguePanel::readingText());

    // The template choices work while the start's reads still hang.
    option->setChecked(true);
    QVERIFY(combo->count() > 0);
    QVERIFY(form.catalogue().currentTemplateId() != 0);

    // The answers come at last and fill their parts.
    m_run.sb.clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!control<QWidget>(form, "ZxPic_1")->toolTip().isEmpty(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(updater->state(), Updater::State::Idle, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QString(), kWait);
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void TestStartupNetwork::lateUpdateOfferWaitsForTheDecoration()
{
    const testsupport::Installation installed(QByteArray("running build"));
    m_run.sb.offerUpdate(QString::number(runningBuildNumber() + 1), QByteArray("newer build"));
    const int feedHang = m_run.sb.addFault(hangOn(Service::UpdateFeed, kFeedPath));

    FormMain form;
    form.Load();
    form.show();
    Updater* updater = StartUpdateCheck(form, 100ms);
    QTRY_VERIFY_WITH_TIMEOUT(!form.inputsHeld(), kWait);

    testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);

    // The feed answers with a newer build while the decoration waits on the shop's site.
    const int layoutHang = m_run.sb.addFault(hangOn(Service::ShopAdmin, "/layout/layoutOpt.htm", 1));
    bool offerHeldBack = false;
    bool downloadedDuringRun = false;
    connect(updater, &Updater::stateChanged, this, [&](Updater::State s) {
        if (s == Updater::State::Downloading && form.decorating())
            downloadedDuringRun = true;
    });
    QTimer poll;
    poll.setInterval(5);
    int phase = 0;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (phase == 0 && requested(m_run.sb, Service::ShopAdmin, "/layout/layoutOpt.htm")) {
            phase = 1;
            m_run.sb.removeFault(feedHang);
        } else if (phase == 1 && updater->offerDeferred()) {
            phase = 2;
            poll.stop();
            offerHeldBack =
                form.decorating() && form.isEnabled() && updater->state() == Updater::State::Checking;
            m_run.sb.removeFault(layoutHang);
        }
    });
    poll.start();
    control<QPushButton>(form, "Command2")->click();
    poll.stop();

    QVERIFY(offerHeldBack);
    QVERIFY(!downloadedDuringRun);
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    // Once the run is over the newer build downloads, as at the start.
    QTRY_VERIFY_WITH_TIMEOUT(updater->state() != Updater::State::Checking, kWait);
    QVERIFY(!updater->offerDeferred());
    QTRY_VERIFY_WITH_TIMEOUT(
        updater->state() == Updater::State::Installed || updater->state() == Updater::State::Failed, kWait);
    QVERIFY(!downloadedDuringRun);
}

void TestStartupNetwork::stepThatRunsOutOfTimeFailsAsAnyOther()
{
    FormMain form;
    form.Load();
    testsupport::logInAndChoose(m_run.sb, form, u"basic"_s, u"basic123"_s);
    const int releasesBefore = m_run.sb.shop(sandbox::Sandbox::kBasicShopId)->releaseCount;

    // The peer holds the layout step; only the deadline can end it, since nothing at all
    // would end at the idle time-out only after minutes.
    net::Limits limits;
    limits.idleTimeout = 10min;
    limits.formDeadline = 1500ms;
    limits.pageDeadline = 1500ms;
    const testsupport::ScopedNetLimits shortDeadline(limits);
    m_run.sb.addFault(hangOn(Service::ShopAdmin, "/layout/layoutOpt.htm", 1));
    auto* command2 = control<QPushButton>(form, "Command2");
    command2->click();

    // The backup taken before the first write is offered.
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(),
             u"设置页面布局失败,店铺未发布,请重试!"_s + backup::kRestoreNote.toString());
    QCOMPARE(m_run.sb.shop(sandbox::Sandbox::kBasicShopId)->releaseCount, releasesBefore);
    QVERIFY(command2->isEnabled());
    QVERIFY(control<QPushButton>(form, "Command1")->isEnabled());
    QVERIFY(!form.decorating());
}

void TestStartupNetwork::failedListsAreReadAgainAndFillThePanel()
{
    // Peers that never answer: each read ends by its deadline and says so.
    net::Limits limits;
    limits.pageDeadline = 1000ms;
    std::optional<testsupport::ScopedNetLimits> shortDeadline(std::in_place, limits);
    m_run.sb.addFault(hangOn(Service::TemplateApi, kRecommendedPath, 1));
    m_run.sb.addFault(hangOn(Service::TemplateApi, kCustomPagePath, 1));

    FormMain form;
    form.Load();
    form.show();
    auto* state = control<QLabel>(form, "CatalogueState");
    auto* pic = control<QWidget>(form, "ZxPic_1");
    QCOMPARE(state->text(), CataloguePanel::readingText());
    QTRY_VERIFY_WITH_TIMEOUT(form.catalogue().failed() && !form.catalogue().reading(), kWait);
    QVERIFY(state->text().startsWith(CataloguePanel::failedText()));
    QVERIFY(state->text().contains(u"<a href=\"retry\">"_s));
    QVERIFY(pic->toolTip().isEmpty());
    shortDeadline.reset();

    // The link reads again what failed; the peer answers now.
    emit state->linkActivated(u"retry"_s);
    QVERIFY(!form.catalogue().failed());
    QCOMPARE(state->text(), QString());
    QVERIFY(!pic->toolTip().isEmpty());
    QVERIFY(!control<QPushButton>(form, "ZxUrl_1")->property("Tag").toString().isEmpty());

    // A class list that fails is read again the same way.
    Fault broken;
    broken.service = Service::TemplateApi;
    broken.pathPrefix = "/api/User/TemplateList.aspx";
    broken.kind = Fault::Kind::Status;
    broken.status = 502;
    broken.times = 1;
    m_run.sb.addFault(broken);
    auto* option = control<QRadioButton>(form, "Option1_2");
    auto* combo = control<QComboBox>(form, "Combo1_2");
    option->setChecked(true);
    QCOMPARE(combo->count(), 0);
    QVERIFY(form.catalogue().failed());
    QVERIFY(state->text().startsWith(CataloguePanel::failedText()));
    emit state->linkActivated(u"retry"_s);
    QVERIFY(combo->count() > 0);
    QVERIFY(form.catalogue().currentTemplateId() != 0);
    QCOMPARE(state->text(), QString());
}

QTEST_MAIN(TestStartupNetwork)
#include "test_startup_network.moc"
