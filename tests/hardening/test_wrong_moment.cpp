// User actions at the wrong moment. A request keeps window events running, so clicks come in
// while it waits; each has a defined outcome: nothing nests where the window forbids it, a
// newer choice wins over an older answer, and nothing runs on a window or pane that is gone.
#include "hardeningkit.h"

#include "catalogue/templateservice.h"
#include "download/down.h"
#include "support/backupreads.h"
#include "support/sandboxfaults.h"
#include "toolkit/desktop.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace hardening;
using sandbox::Fault;
using sandbox::Service;
using toolkit::MessageBox;

using Action = std::function<void(FormMain&)>;
Q_DECLARE_METATYPE(Action)

class TestWrongMoment : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void clickDuringADecorationStartsNothing_data();
    void clickDuringADecorationStartsNothing();
    void classChangeWhileADetailWaits();
    void decorationClickWhileAChoiceIsOnItsWay_data();
    void decorationClickWhileAChoiceIsOnItsWay();
    void editionLabelIsHeldDuringADecoration();
    void editionClickWhileTheProbeWaitsSendsNoSecondProbe();
    void closingTheWindowWhileARequestWaits_data();
    void closingTheWindowWhileARequestWaits();
    void startingARunHandsTheFocusToNoPane();
    void olderPictureArrivingLastDoesNotCoverTheNewerOne();
    void pictureArrivingAfterItsPaneIsGone();
    void windowDestroyedWhileItsPicturesAreOnTheirWay();

private:
    // Runs `during` once, while the first request whose path starts with `path` waits.
    void whileWaitingFor(Service service, const QByteArray& path, const std::function<void()>& start,
                         const std::function<void()>& during);

    BasicShopRun m_run;
    QTemporaryDir m_folder;
    testsupport::ScopedProgramFolder m_programFolder{m_folder.path()};
    testsupport::ScopedClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))};
    testsupport::ScopedNetLimits m_limits{testLimits()};
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
};

void TestWrongMoment::initTestCase()
{
    QVERIFY2(m_run.start(), qPrintable(m_run.sb.errorText()));
}

void TestWrongMoment::init()
{
    m_run.reset();
    m_answers.emplace(MessageBox::AnswerOk);
    MessageBox::takeShown();
}

void TestWrongMoment::cleanup()
{
    m_run.sb.clearFaults();
    m_answers.reset();
}

void TestWrongMoment::cleanupTestCase()
{
    net::shutdownBackgroundReads();
}

void TestWrongMoment::whileWaitingFor(Service service, const QByteArray& path,
                                      const std::function<void()>& start, const std::function<void()>& during)
{
    Fault hold;
    hold.service = service;
    hold.pathPrefix = path;
    hold.kind = Fault::Kind::Hang;
    hold.times = 1;
    const int id = m_run.sb.addFault(hold);
    bool ran = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (const sandbox::LoggedRequest& r : m_run.sb.requests(service)) {
            if (!ran && r.path().startsWith(path)) {
                ran = true;
                poll.stop();
                during();
                m_run.sb.removeFault(id); // the held answer now follows
                return;
            }
        }
    });
    poll.start();
    start();
    QVERIFY(ran);
}

void TestWrongMoment::clickDuringADecorationStartsNothing_data()
{
    QTest::addColumn<Action>("action");
    QTest::newRow("second decoration click") << Action([](FormMain& f) {
        QTest::mouseClick(control<QPushButton>(f, "Command2"), Qt::LeftButton);
        f.Command2Click(); // even past the disabled button
    });
    QTest::newRow("login click") << Action(
        [](FormMain& f) { QTest::mouseClick(control<QPushButton>(f, "Command1"), Qt::LeftButton); });
    QTest::newRow("class change") << Action(
        [](FormMain& f) { QTest::mouseClick(control<QRadioButton>(f, "Option1_2"), Qt::LeftButton); });
    QTest::newRow("template choice") << Action([](FormMain& f) {
        auto* combo = control<QComboBox>(f, "Combo1_1");
        QTest::keyClick(combo, Qt::Key_Down);
    });
}

void TestWrongMoment::clickDuringADecorationStartsNothing()
{
    QFETCH(Action, action);
    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    m_run.logIn(form);
    const sandbox::TemplateSpec chosen = m_run.choose(form);
    const TemplateDetail detail = form.catalogue().templateDetail();
    QSignalSpy loginClicks(control<QPushButton>(form, "Command1"), &QPushButton::clicked);
    m_run.sb.clearRequests();

    whileWaitingFor(
        Service::ShopAdmin, "/layout/layoutOpt.htm", [&] { control<QPushButton>(form, "Command2")->click(); },
        [&] { action(form); });

    // One run, one layout request, one publication; the choice it read is still the choice.
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    int layouts = 0, releases = 0;
    for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::ShopAdmin)) {
        layouts += r.path() == "/layout/layoutOpt.htm";
        releases += r.path() == "/releaseSite.htm";
    }
    QCOMPARE(layouts, 1);
    QCOMPARE(releases, 1);
    QCOMPARE(loginClicks.size(), 0);
    QCOMPARE(form.catalogue().currentTemplateId(), chosen.id);
    QCOMPARE(form.catalogue().templateDetail(), detail);
    // Only the use report went to the template service: no list or detail was fetched.
    QCOMPARE(m_run.sb.requests(Service::TemplateApi).size(), 1);
    QVERIFY(MessageBox::takeShown().isEmpty());
}

// Outside a decoration the class buttons stay usable while a detail loads: the newer choice
// wins, and the older detail arriving last is dropped.
void TestWrongMoment::classChangeWhileADetailWaits()
{
    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    m_run.sb.clearRequests();
    whileWaitingFor(
        Service::TemplateApi, "/api/User/Templatedetail.aspx",
        [&] { control<QRadioButton>(form, "Option1_1")->setChecked(true); },
        [&] { control<QRadioButton>(form, "Option1_2")->setChecked(true); });

    auto* combo2 = control<QComboBox>(form, "Combo1_2");
    QCOMPARE(combo2->currentIndex(), 0);
    const qint32 second = combo2->currentData().toInt();
    QCOMPARE(form.catalogue().currentTemplateId(), second);
    QCOMPARE(form.catalogue().templateDetail(), FetchTemplateDetail(second).detail);
    QVERIFY(combo2->isEnabled());
    QVERIFY(!control<QComboBox>(form, "Combo1_1")->isEnabled());
}

// "开始装修" clicked while a newer template choice is on its way (its detail, or the class
// list that chooses its first entry): the template shown is not yet the one whose detail is
// at hand, so the click is refused with a word and sends nothing. The id and the detail stay
// the previous template's until the new detail arrives, and then change together; the next
// click decorates the new template and reports its id.
void TestWrongMoment::decorationClickWhileAChoiceIsOnItsWay_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Action>("choose");

    QTest::newRow("template detail") << QByteArray("/api/User/Templatedetail.aspx") << Action([](FormMain& f) {
        // The next entry of the same list: another basic template.
        auto* combo = control<QComboBox>(f, "Combo1_1");
        combo->setCurrentIndex(combo->currentIndex() + 1);
        emit combo->activated(combo->currentIndex());
    });
    QTest::newRow("class list") << QByteArray("/api/User/TemplateList.aspx") << Action([](FormMain& f) {
        control<QRadioButton>(f, "Option1_2")->setChecked(true);
    });
}

void TestWrongMoment::decorationClickWhileAChoiceIsOnItsWay()
{
    QFETCH(QByteArray, path);
    QFETCH(Action, choose);
    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    m_run.logIn(form);
    const sandbox::TemplateSpec before = m_run.choose(form);
    QCOMPARE(before.templateClass, 1);
    const TemplateChoice previous = form.catalogue().templateChoice();
    QCOMPARE(previous.id, before.id);
    m_run.sb.clearRequests();

    bool pendingSeen = false;
    std::optional<TemplateChoice> duringWait;
    whileWaitingFor(
        Service::TemplateApi, path, [&] { choose(form); },
        [&] {
            pendingSeen = form.catalogue().choicePending();
            duringWait = form.catalogue().templateChoice();
            QTest::mouseClick(control<QPushButton>(form, "Command2"), Qt::LeftButton);
        });

    QVERIFY(pendingSeen);
    QCOMPARE(duringWait, std::optional(previous));
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, u"模板信息正在加载,请稍候再点击装修按钮!"_s);
    QCOMPARE(shown[0].title, u"提醒"_s);
    QVERIFY(m_run.sb.requests(Service::ShopAdmin).isEmpty());
    for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::TemplateApi))
        QVERIFY2(!r.path().startsWith("/Api/User/FeedBackTemplate.aspx"), r.target.constData());
    QVERIFY(control<QLabel>(form, "ZxProgress")->text().isEmpty());

    // The choice has arrived whole: the new id with its own detail.
    QVERIFY(!form.catalogue().choicePending());
    const TemplateChoice chosen = form.catalogue().templateChoice();
    QVERIFY(chosen.id != previous.id);
    sandbox::TemplateSpec written;
    for (const sandbox::TemplateSpec& t : m_run.sb.templates()) {
        if (t.id == chosen.id)
            written = t;
    }
    QCOMPARE(written.id, chosen.id);
    QCOMPARE(written.edition, sandbox::Edition::Basic);
    QVERIFY(written.skinValue != before.skinValue);
    QCOMPARE(chosen.detail, FetchTemplateDetail(chosen.id).detail);

    m_run.sb.clearRequests();
    control<QPushButton>(form, "Command2")->click();
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    QVERIFY(MessageBox::takeShown().isEmpty());
    const sandbox::Shop after = *m_run.sb.shop(sandbox::Sandbox::kBasicShopId);
    QVERIFY(after.published);
    QCOMPARE(after.published->style.skinValue, written.skinValue);
    const QList<sandbox::LoggedRequest> reports = m_run.sb.requests(Service::TemplateApi);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].target, "/Api/User/FeedBackTemplate.aspx?templateid=" + QByteArray::number(written.id));
}

// The edition label during a decoration: its probe would rewrite the edition that the run
// reads throughout, so it is disabled with the other inputs, and a call past the disabled
// label sends no probe either. Afterwards it is enabled again.
void TestWrongMoment::editionLabelIsHeldDuringADecoration()
{
    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    m_run.logIn(form);
    m_run.choose(form);
    auto* shopType = control<QLabel>(form, "ShopType");
    const QString caption = shopType->text();
    QCOMPARE(caption, u"旺铺基础版"_s);
    QVERIFY(shopType->isEnabled());
    m_run.sb.clearRequests();

    bool heldDuringRun = false;
    whileWaitingFor(
        Service::ShopAdmin, "/layout/layoutOpt.htm", [&] { control<QPushButton>(form, "Command2")->click(); },
        [&] {
            heldDuringRun = !shopType->isEnabled();
            QTest::mouseClick(shopType, Qt::LeftButton);
            form.ShopTypeClick(); // even past the disabled label
        });

    QVERIFY(heldDuringRun);
    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::ShopAdmin))
        QVERIFY2(!r.path().startsWith("/design.htm"), r.path().constData());
    QCOMPARE(form.shopContext().edition, Edition::Basic);
    QCOMPARE(shopType->text(), caption);
    QVERIFY(MessageBox::takeShown().isEmpty());

    // Given back with the other inputs: a click now probes.
    QVERIFY(shopType->isEnabled());
    m_run.sb.clearRequests();
    QTest::mouseClick(shopType, Qt::LeftButton);
    int probes = 0;
    for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::ShopAdmin))
        probes += r.path().startsWith("/design.htm");
    QCOMPARE(probes, 1);
    QCOMPARE(shopType->text(), caption);
}

// The edition label clicked again while its probe waits: the answer on its way will tell,
// so no second probe is sent.
void TestWrongMoment::editionClickWhileTheProbeWaitsSendsNoSecondProbe()
{
    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    m_run.logIn(form);
    auto* shopType = control<QLabel>(form, "ShopType");
    shopType->setText(u"旺铺基础版"_s);
    m_run.sb.clearRequests();

    whileWaitingFor(
        Service::ShopAdmin, "/design.htm", [&] { form.ShopTypeClick(); }, [&] { form.ShopTypeClick(); });

    int probes = 0;
    for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::ShopAdmin))
        probes += r.path() == "/design.htm";
    QCOMPARE(probes, 1);
    QCOMPARE(shopType->text(), u"旺铺基础版"_s);
    QVERIFY(MessageBox::takeShown().isEmpty());
}

// Closing the window asks; a "yes" hides it and the program ends once the work under way has
// ended. A decoration under way is cancelled at once and publishes nothing (its question says
// so), and nothing that finishes afterwards touches a window that is gone or shows it again.
// A "no" leaves everything as it was.
void TestWrongMoment::closingTheWindowWhileARequestWaits_data()
{
    QTest::addColumn<Service>("service");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Action>("start");
    QTest::addColumn<Action>("check");
    QTest::addColumn<bool>("quit");

    const Action decorate = [](FormMain& f) { control<QPushButton>(f, "Command2")->click(); };
    const Action published = [this](FormMain& f) {
        QCOMPARE(control<QLabel>(f, "ZxProgress")->text(), u"站点发布完成!"_s);
        QVERIFY(m_run.sb.shop(sandbox::Sandbox::kBasicShopId)->published);
    };
    const Action stoppedUnpublished = [this](FormMain& f) {
        QCOMPARE(control<QLabel>(f, "ZxProgress")->text(), u"正在设置页面布局"_s);
        // Only the layout request went out: no publication, no use report.
        QVERIFY(m_run.sb.requests(Service::TemplateApi).isEmpty() ||
                !m_run.sb.requests(Service::TemplateApi).last().path().startsWith("/Api/User/FeedBack"));
        const QList<sandbox::LoggedRequest> sent =
            testsupport::afterBackupReads(m_run.sb.requests(Service::ShopAdmin));
        QCOMPARE(sent.size(), 1);
        for (const sandbox::LoggedRequest& r : sent)
            QCOMPARE(r.path(), QByteArray("/layout/layoutOpt.htm"));
    };
    const Action chooseClass2 = [](FormMain& f) { control<QRadioButton>(f, "Option1_2")->setChecked(true); };
    const Action class2Listed = [](FormMain& f) {
        QCOMPARE(control<QComboBox>(f, "Combo1_2")->count(), 6);
        QVERIFY(f.catalogue().currentTemplateId() != 0);
    };
    const Action probe = [](FormMain& f) {
        f.shopContext().edition = Edition::Basic;
        control<QLabel>(f, "ShopType")->setText(u"旺铺基础版"_s);
        f.ShopTypeClick();
    };
    const Action probed = [](FormMain& f) {
        QCOMPARE(control<QLabel>(f, "ShopType")->text(), u"旺铺基础版"_s);
    };

    for (const bool quit : {true, false}) {
        const char* answer = quit ? "yes" : "no";
        QTest::addRow("decoration, %s", answer)
            << Service::ShopAdmin << QByteArray("/layout/layoutOpt.htm") << decorate
            << (quit ? stoppedUnpublished : published) << quit;
        QTest::addRow("class list, %s", answer)
            << Service::TemplateApi << QByteArray("/api/User/TemplateList.aspx") << chooseClass2
            << class2Listed << quit;
        QTest::addRow("template detail, %s", answer)
            << Service::TemplateApi << QByteArray("/api/User/Templatedetail.aspx") << chooseClass2
            << class2Listed << quit;
        QTest::addRow("edition probe, %s", answer)
            << Service::ShopAdmin << QByteArray("/design.htm") << probe << probed << quit;
    }
}

void TestWrongMoment::closingTheWindowWhileARequestWaits()
{
    QFETCH(Service, service);
    QFETCH(QByteArray, path);
    QFETCH(Action, start);
    QFETCH(Action, check);
    QFETCH(bool, quit);

    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    form.show();
    m_run.logIn(form);
    m_run.choose(form);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    m_answers->set(quit ? MessageBox::AnswerYes : MessageBox::AnswerNo);
    bool closed = false;

    whileWaitingFor(
        service, path, [&] { start(form); }, [&] { closed = form.close(); });

    QCOMPARE(closed, quit);
    // The last window is gone, so the program's event loop ends once this handler returns.
    QCOMPARE(form.isVisible(), !quit);
    QVERIFY(QApplication::quitOnLastWindowClosed());
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    const bool decorating = path == "/layout/layoutOpt.htm";
    QCOMPARE(shown[0].text,
             decorating ? u"正在装修,退出将中断装修,店铺不会发布。是否退出?"_s : u"是否要退出系统?"_s);
    check(form);
    QVERIFY(form.isEnabled());
}

// The clicked button is disabled for the run; the focus it had must not travel down the tab
// chain to a picture pane, which would load a preview or open a template page by itself.
void TestWrongMoment::startingARunHandsTheFocusToNoPane()
{
    QList<QUrl> opened;
    const testsupport::ScopedBrowserOpener opener([&opened](const QUrl& url) { opened.append(url); });
    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    m_run.logIn(form);
    m_run.choose(form);
    auto* command2 = control<QPushButton>(form, "Command2");
    command2->setFocus();
    QTRY_VERIFY(command2->hasFocus());
    QSignalSpy pane1(form.groups().ZxPic[0], &Down::focused);
    QSignalSpy pane2(form.groups().ZxPic[1], &Down::focused);
    QSignalSpy preview(form.groups().Preview, &Down::focused);

    QTest::keyClick(command2, Qt::Key_Space);

    QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), u"站点发布完成!"_s);
    QCOMPARE(opened, QList<QUrl>());
    QCOMPARE(pane1.size() + pane2.size() + preview.size(), 0);
    QVERIFY(command2->hasFocus());
}

// The user picks another template while the first one's preview is on its way: the first
// picture, arriving last, does not cover the second.
void TestWrongMoment::olderPictureArrivingLastDoesNotCoverTheNewerOne()
{
    const QList<RecommendedTemplate> recommended = FetchRecommendedTemplates();
    QVERIFY(recommended.size() >= 2);
    const QString older = recommended[0].bigpicture;
    const QString newer = recommended[1].bigpicture;
    Fault slow;
    slow.service = Service::TemplateWeb;
    slow.pathPrefix = QUrl(older).path().toUtf8();
    slow.latencyMs = kFaultLatencyMs;
    m_run.sb.addFault(slow);

    Down pane;
    QSignalSpy finished(&pane, &Down::readFinished);
    QVERIFY(pane.AsyncPic(older, u"Pic"_s));
    QVERIFY(pane.AsyncPic(newer, u"Pic"_s));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);

    net::Request r;
    r.url = newer.toUtf8();
    QImage expected;
    QVERIFY(expected.loadFromData(net::perform(r).body));
    QCOMPARE(pane.picture().toImage().convertToFormat(QImage::Format_RGB32),
             expected.convertToFormat(QImage::Format_RGB32));
}

// A pane destroyed while its picture is on its way: the read is dropped with it.
void TestWrongMoment::pictureArrivingAfterItsPaneIsGone()
{
    const QString address = FetchRecommendedTemplates().value(0).bigpicture;
    QVERIFY(!address.isEmpty());
    Fault slow;
    slow.service = Service::TemplateWeb;
    slow.latencyMs = kFaultLatencyMs;
    m_run.sb.addFault(slow);

    auto* gone = new Down;
    QVERIFY(gone->AsyncPic(address, u"Pic"_s));
    QTRY_COMPARE(m_run.sb.requests(Service::TemplateWeb).size(), 1);
    delete gone;
    // A pane that outlives it reads the same slow address; once its picture has arrived, the
    // gone pane's answer has come and gone too.
    Down witness;
    QSignalSpy finished(&witness, &Down::readFinished);
    QVERIFY(witness.AsyncPic(address, u"Pic"_s));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(!witness.picture().isNull());
}

// The main window closed and destroyed while the load's thumbnails are still on their way.
void TestWrongMoment::windowDestroyedWhileItsPicturesAreOnTheirWay()
{
    Fault slow;
    slow.service = Service::TemplateWeb;
    slow.latencyMs = kFaultLatencyMs;
    m_run.sb.addFault(slow);
    auto form = std::make_unique<FormMain>();
    form->Load();
    QTRY_COMPARE(m_run.sb.requests(Service::TemplateWeb).size(), 3);
    form.reset();

    Down witness;
    QSignalSpy finished(&witness, &Down::readFinished);
    QVERIFY(
        witness.AsyncPic(m_run.sb.baseUrl(Service::TemplateWeb) + u"/pic/definetemplate.png"_s, u"Pic"_s));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
}

QTEST_MAIN(TestWrongMoment)
#include "test_wrong_moment.moc"
