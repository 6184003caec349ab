// Every peer of the program with every fault the sandbox can make, end to end: the program
// does not crash, keeps handling window events while it waits, ends every request within its
// time-outs, leaves no half-written file in its folder, shows the outcome of an empty or
// failed answer, and works normally once the peer is well again. docs/reliability.md tables
// the rows of faultFromPeer.
#include "hardeningkit.h"

#include "backup/beforedecoration.h"
#include "catalogue/templateservice.h"
#include "download/down.h"
#include "download/update.h"
#include "download/updateswap.h"
#include "download/updateverify.h"
#include "login/logincapture.h"
#include "net/codepage.h"
#include "net/http.h"
#include "support/backupreads.h"
#include "support/files.h"
#include "support/sandboxfaults.h"
#include "support/updaterun.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace hardening;
using sandbox::Fault;
using sandbox::Service;
using testsupport::UpdateWindow;
using toolkit::MessageBox;

namespace {

enum class Peer
{
    TemplateService, // template API: recommended list, class lists, template detail
    Pictures,        // thumbnails and previews from the template web site
    UpdateFeed,      // the feed read at start
    UpdateDownload,  // the new build's download
    ShopAdmin,       // the decoration's requests to the shop-administration site
    EditionProbe,    // the edition label's question to the shop-administration site
    OpenApi,         // the seller-category list
    StorePage,       // the shop view page that the login capture reads
};

// What the program makes of the answer.
enum class Outcome
{
    Normal,  // as without a fault (a late answer)
    Failed,  // what the program does with an empty or failed answer
    Partial, // half the answer: what arrived is read as far as it goes
};

const char* peerName(Peer p)
{
    switch (p) {
    case Peer::TemplateService:
        return "template-service";
    case Peer::Pictures:
        return "pictures";
    case Peer::UpdateFeed:
        return "update-feed";
    case Peer::UpdateDownload:
        return "update-download";
    case Peer::ShopAdmin:
        return "shop-admin";
    case Peer::EditionProbe:
        return "edition-probe";
    case Peer::OpenApi:
        return "open-api";
    case Peer::StorePage:
        return "store-page";
    }
    return "";
}

} // namespace

Q_DECLARE_METATYPE(Peer)

class TestPeerFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void faultFromPeer_data();
    void faultFromPeer();

    void answerBodyIsCutAtTheCap();

private:
    Fault faultFor(Peer peer, Fault::Kind kind) const;
    void templateService(Fault::Kind kind, Outcome expected);
    void pictures(Fault::Kind kind, Outcome expected);
    void updateFeed(Fault::Kind kind, Outcome expected);
    void updateDownload(Fault::Kind kind, Outcome expected);
    void decoration(Peer peer, Fault::Kind kind, Outcome expected);
    void editionProbe(Fault::Kind kind, Outcome expected);
    void storePage(Fault::Kind kind, Outcome expected);

    BasicShopRun m_run;
    testsupport::ScopedClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))};
    testsupport::ScopedNetLimits m_limits{testLimits()};
    std::unique_ptr<QTemporaryDir> m_folder;
    std::optional<testsupport::ScopedProgramFolder> m_programFolder;
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
    Heartbeat m_heartbeat;
    QByteArray m_program; // the running build as the update tests install it
    QByteArray m_newBuild;
};

void TestPeerFaults::initTestCase()
{
    QVERIFY2(m_run.start(), qPrintable(m_run.sb.errorText()));
    // Stand-ins for the program's file: only their first bytes and the signature matter.
    m_program = executableSignature() + QByteArray("running build\n").repeated(64);
    m_newBuild = executableSignature() + QByteArray("newer build\n").repeated(64);
}

void TestPeerFaults::init()
{
    m_run.reset();
    m_folder = std::make_unique<QTemporaryDir>();
    m_programFolder.emplace(m_folder->path());
    m_answers.emplace(MessageBox::AnswerOk);
    MessageBox::takeShown();
}

void TestPeerFaults::cleanup()
{
    m_run.sb.clearFaults();
    m_answers.reset();
    m_programFolder.reset();
    // Nothing that a request wrote is left half-done in the program folder.
    QCOMPARE(leftovers(m_folder->path()), QStringList());
    m_folder.reset();
}

void TestPeerFaults::cleanupTestCase()
{
    net::shutdownBackgroundReads();
}

void TestPeerFaults::faultFromPeer_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<Outcome>("expected");

    for (const Peer peer : {Peer::TemplateService, Peer::Pictures, Peer::UpdateFeed, Peer::UpdateDownload,
                            Peer::ShopAdmin, Peer::EditionProbe, Peer::OpenApi, Peer::StorePage}) {
        for (const Fault::Kind kind : kEveryFaultKind) {
            Outcome expected = Outcome::Failed;
            if (kind == Fault::Kind::None)
                expected = Outcome::Normal;
            else if (kind == Fault::Kind::Truncate)
                expected = Outcome::Partial;
            QTest::addRow("%s/%s", peerName(peer), qPrintable(Fault::kindName(kind)))
                << peer << kind << expected;
        }
    }
}

// Huge keeps its 50 MB; the test limits keep the program's cap of 32 MiB.
Fault TestPeerFaults::faultFor(Peer peer, Fault::Kind kind) const
{
    switch (peer) {
    case Peer::TemplateService:
        return faultOfKind(kind, Service::TemplateApi);
    case Peer::Pictures:
        return faultOfKind(kind, Service::TemplateWeb);
    case Peer::UpdateFeed:
        return faultOfKind(kind, Service::UpdateFeed, "/api/");
    case Peer::UpdateDownload:
        return faultOfKind(kind, Service::UpdateFeed, "/download/");
    case Peer::ShopAdmin:
        return faultOfKind(kind, Service::ShopAdmin);
    case Peer::EditionProbe:
        return faultOfKind(kind, Service::ShopAdmin, "/design.htm");
    case Peer::OpenApi:
        return faultOfKind(kind, Service::OpenApi);
    case Peer::StorePage:
        return faultOfKind(kind, Service::Store);
    }
    return {};
}

void TestPeerFaults::faultFromPeer()
{
    QFETCH(Peer, peer);
    QFETCH(Fault::Kind, kind);
    QFETCH(Outcome, expected);
    switch (peer) {
    case Peer::TemplateService:
        templateService(kind, expected);
        break;
    case Peer::Pictures:
        pictures(kind, expected);
        break;
    case Peer::UpdateFeed:
        updateFeed(kind, expected);
        break;
    case Peer::UpdateDownload:
        updateDownload(kind, expected);
        break;
    case Peer::ShopAdmin:
    case Peer::OpenApi:
        decoration(peer, kind, expected);
        break;
    case Peer::EditionProbe:
        editionProbe(kind, expected);
        break;
    case Peer::StorePage:
        storePage(kind, expected);
        break;
    }
}

// The main window's load and a class choice: recommended thumbnails, the class's list and the
// first template's detail.
void TestPeerFaults::templateService(Fault::Kind kind, Outcome expected)
{
    FormMain form;
    auto* combo = control<QComboBox>(form, "Combo1_1");
    auto* command2 = control<QPushButton>(form, "Command2");
    m_run.sb.addFault(faultFor(Peer::TemplateService, kind));
    const int ticks = m_heartbeat.during([&] {
        form.Load();
        control<QRadioButton>(form, "Option1_1")->setChecked(true);
    });
    if (kind == Fault::Kind::None || kind == Fault::Kind::Hang)
        QVERIFY(ticks > 0);

    switch (expected) {
    case Outcome::Normal:
        QCOMPARE(combo->count(), 6);
        QVERIFY(form.catalogue().currentTemplateId() != 0);
        QVERIFY(!form.catalogue().templateDetail().shopversion.isEmpty());
        break;
    case Outcome::Failed:
        // An empty list and no template: "开始装修" refuses, since an empty detail names no
        // edition, and sends nothing to the shop.
        QCOMPARE(combo->count(), 0);
        QCOMPARE(form.catalogue().currentTemplateId(), 0);
        QCOMPARE(form.catalogue().templateDetail(), TemplateDetail());
        m_run.logIn(form);
        m_run.sb.clearRequests();
        command2->click();
        QCOMPARE(MessageBox::takeShown().value(0).text, u"旺铺基础版只能使用基础版模板!"_s);
        QVERIFY(m_run.sb.requests(Service::ShopAdmin).isEmpty());
        break;
    case Outcome::Partial:
        // The records that arrived whole are listed; the detail is read as far as it came.
        QVERIFY(combo->count() > 0 && combo->count() < 6);
        break;
    }
    QVERIFY(form.isEnabled() && command2->isEnabled());

    // Usable afterwards: the next class choice lists its templates.
    m_run.sb.clearFaults();
    control<QRadioButton>(form, "Option1_2")->setChecked(true);
    QCOMPARE(control<QComboBox>(form, "Combo1_2")->count(), 6);
    QVERIFY(form.catalogue().currentTemplateId() != 0);
}

// The load's thumbnails and custom-template picture, read in the background.
void TestPeerFaults::pictures(Fault::Kind kind, Outcome expected)
{
    FormMain form;
    Down* zxPic1 = form.groups().ZxPic[0];
    Down* zxPic2 = form.groups().ZxPic[1];
    Down* previewPane = form.groups().Preview;
    QSignalSpy pic1(zxPic1, &Down::readFinished);
    QSignalSpy pic2(zxPic2, &Down::readFinished);
    QSignalSpy preview(previewPane, &Down::readFinished);
    m_run.sb.addFault(faultFor(Peer::Pictures, kind));
    form.Load();
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    // Each read ends, however the peer behaves.
    QTRY_VERIFY_WITH_TIMEOUT(pic1.size() == 1 && pic2.size() == 1 && preview.size() == 1, 30000);
    tick.stop();
    if (kind == Fault::Kind::None || kind == Fault::Kind::Hang)
        QVERIFY(ticks > 0);
    const bool shown =
        !zxPic1->picture().isNull() && !zxPic2->picture().isNull() && !previewPane->picture().isNull();
    const bool blank =
        zxPic1->picture().isNull() && zxPic2->picture().isNull() && previewPane->picture().isNull();
    if (expected == Outcome::Normal)
        QVERIFY(shown);
    else
        QVERIFY(blank); // half a picture is no picture: the pane stays empty
    QVERIFY(form.isEnabled());

    m_run.sb.clearFaults();
    QVERIFY(
        zxPic1->AsyncPic(m_run.sb.baseUrl(Service::TemplateWeb) + u"/pic/definetemplate.png"_s, u"Pic"_s));
    QTRY_COMPARE_WITH_TIMEOUT(pic1.size(), 2, 30000);
    QVERIFY(!zxPic1->picture().isNull());
}

void TestPeerFaults::updateFeed(Fault::Kind kind, Outcome expected)
{
    const QString program = m_folder->filePath(u"ordalo"_s);
    QVERIFY(writeFile(program, m_program));
    m_run.sb.offerUpdate(u"101"_s, m_newBuild);
    m_run.sb.addFault(faultFor(Peer::UpdateFeed, kind));

    UpdateWindow w;
    w.updater.setRunningVersion(u"1.0.0"_s);
    w.updater.setProgramFilePath(program);
    w.updater.setTimeouts(1500ms, 20s);
    std::optional<testsupport::UpdateDecision> decided;
    const int ticks = m_heartbeat.during([&] { decided = w.check(30000); });
    QVERIFY(decided);
    if (kind == Fault::Kind::None || kind == Fault::Kind::Hang)
        QVERIFY(ticks > 0);

    if (expected == Outcome::Normal) {
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Installed, 30000);
        QCOMPARE(readFile(program), m_newBuild);
        QCOMPARE(w.closes, 1);
    } else if (expected == Outcome::Partial) {
        // Half the feed still names the newer build but neither its address nor its
        // signature: an unsigned offer is ignored before anything is downloaded, without a word.
        QCOMPARE(decided->state, Updater::State::Ignored);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::NoSignature);
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(readFile(program), m_program);
        QVERIFY(decided->windowEnabled);
        for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::UpdateFeed))
            QVERIFY(!r.path().startsWith("/download/"));
    } else {
        // No feed, no update: the program starts as it is, without a word.
        QCOMPARE(decided->state, Updater::State::Idle);
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(readFile(program), m_program);
        QVERIFY(decided->windowEnabled);
        for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::UpdateFeed))
            QVERIFY(!r.path().startsWith("/download/"));
    }
    QVERIFY(!QFile::exists(backupPathFor(program)) || expected == Outcome::Normal);
}

void TestPeerFaults::updateDownload(Fault::Kind kind, Outcome expected)
{
    const QString program = m_folder->filePath(u"ordalo"_s);
    QVERIFY(writeFile(program, m_program));
    m_run.sb.offerUpdate(u"101"_s, m_newBuild);
    m_run.sb.addFault(faultFor(Peer::UpdateDownload, kind));

    UpdateWindow w;
    w.updater.setRunningVersion(u"1.0.0"_s);
    w.updater.setProgramFilePath(program);
    w.updater.setTimeouts(1500ms, 20s);
    const auto decided = w.check(30000);
    QVERIFY(decided);
    QCOMPARE(decided->state, Updater::State::Downloading);
    QVERIFY(!decided->windowEnabled);
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(w.updater.state() != Updater::State::Downloading, 30000);
    tick.stop();
    if (kind == Fault::Kind::None || kind == Fault::Kind::Hang)
        QVERIFY(ticks > 0);

    if (expected == Outcome::Normal) {
        QCOMPARE(w.updater.state(), Updater::State::Installed);
        QCOMPARE(readFile(program), m_newBuild);
        QCOMPARE(readFile(backupPathFor(program)), m_program);
        return;
    }
    // Any bytes but the signed build take the failure path: the message, the window back,
    // the program and its folder as they were.
    QCOMPARE(w.updater.state(), Updater::State::Failed);
    QCOMPARE(MessageBox::takeShown().value(0).text, u"软件更新异常，请重试！"_s);
    QVERIFY(w.window.isEnabled());
    QCOMPARE(readFile(program), m_program);
    QVERIFY(!QFile::exists(backupPathFor(program)));
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"ordalo"_s});
}

// "开始装修" in the main window with a fault at the shop-administration site or the open API.
void TestPeerFaults::decoration(Peer peer, Fault::Kind kind, Outcome expected)
{
    FormMain form;
    QVERIFY(hardening::loadSettled(form));
    m_run.logIn(form);
    m_run.choose(form);
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* progress = control<QLabel>(form, "ZxProgress");
    const int shopId = sandbox::Sandbox::kBasicShopId;
    const int releasesBefore = m_run.sb.shop(shopId)->releaseCount;

    // Where the fault keeps the backup before the first write from being taken, the seller is
    // asked once and goes on: the decoration then meets the fault itself.
    std::optional<testsupport::ScopedMessageBoxAnswer> goOn(std::in_place, MessageBox::AnswerYes);
    m_run.sb.addFault(faultFor(peer, kind));
    m_run.sb.clearRequests();
    const int ticks = m_heartbeat.during([&] { command2->click(); });
    if (kind == Fault::Kind::None || kind == Fault::Kind::Hang)
        QVERIFY(ticks > 0);
    const QList<MessageBox::Shown> asked = MessageBox::takeShown();
    goOn.reset();
    if (peer == Peer::ShopAdmin && expected != Outcome::Normal) {
        QCOMPARE(asked.size(), 1);
        // Garbage arrives whole: the parts that need no page are kept, the question names the rest.
        QVERIFY2(asked[0].text.startsWith(backup::kNoBackupQuestion.toString()), qPrintable(asked[0].text));
    } else {
        QVERIFY(asked.isEmpty());
    }
    QVERIFY(command2->isEnabled() && control<QPushButton>(form, "Command1")->isEnabled());
    QVERIFY(!form.catalogue().inputsLocked());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const sandbox::Shop shop = *m_run.sb.shop(shopId);
    bool categoriesSaved = false;
    QByteArray catsDel;
    for (const sandbox::LoggedRequest& r : m_run.sb.requests(Service::ShopAdmin)) {
        if (r.path() == "/category/index.htm") {
            categoriesSaved = true;
            catsDel = r.body.mid(r.body.indexOf("&cats-del=") + 10);
        }
    }
    // Garbage arrives whole with status 200: the run goes on and reads what it can.
    const bool answered = expected == Outcome::Normal || kind == Fault::Kind::Garbage;
    if (peer == Peer::ShopAdmin) {
        if (expected == Outcome::Normal) {
            QCOMPARE(progress->text(), u"站点发布完成!"_s);
            QCOMPARE(shop.releaseCount, releasesBefore + 1);
        } else if (answered) {
            // No answer says the site was published: the seller is told to try again, and
            // that the categories saved are live all the same.
            QCOMPARE(progress->text(),
                     u"站点发布失败,请重试!"_s +
                         (categoriesSaved ? decoration::kCategoriesLiveNote.toString() : QString()));
            QCOMPARE(shop.releaseCount, releasesBefore);
        } else {
            // No whole answer to the first step (an answer cut short included): the run stops
            // there, names it, and publishes nothing.
            QCOMPARE(progress->text(), u"设置页面布局失败,店铺未发布,请重试!"_s);
            QCOMPARE(testsupport::afterBackupReads(m_run.sb.requests(Service::ShopAdmin)).size(), 1);
            QCOMPARE(shop.releaseCount, releasesBefore);
        }
    } else if (answered) {
        // Without the category list nothing is deleted; the template's categories are still
        // saved and the site published.
        QCOMPARE(progress->text(), u"站点发布完成!"_s);
        QCOMPARE(shop.releaseCount, releasesBefore + 1);
        if (expected == Outcome::Normal)
            QVERIFY(!catsDel.isEmpty());
        else
            QCOMPARE(catsDel, QByteArray());
    } else {
        // Without a whole list the old categories would stay beside the new ones: the run
        // stops before the category save, and publishes nothing.
        // The backup taken before it (without the categories it could not read) is offered.
        QCOMPARE(progress->text(),
                 u"配置宝贝分类信息失败,店铺未发布,请重试!"_s + backup::kRestoreNote.toString());
        QVERIFY(!categoriesSaved);
        QCOMPARE(shop.releaseCount, releasesBefore);
    }

    // Usable afterwards: the next click decorates and publishes.
    m_run.sb.clearFaults();
    command2->click();
    QCOMPARE(progress->text(), u"站点发布完成!"_s);
}

// A click on the edition label of a professional shop whose caption still says basic (it
// was upgraded after the login). Only an answer that names the professional edition raises
// the caption; anything else leaves it as it was, without a word.
void TestPeerFaults::editionProbe(Fault::Kind kind, Outcome expected)
{
    FormMain form;
    QVERIFY(m_run.logInAs(u"pro"_s, u"pro123"_s));
    form.shopContext().TbToken = QString::fromLatin1(m_run.session.token);
    form.shopContext().edition = Edition::Basic;
    auto* shopType = control<QLabel>(form, "ShopType");
    shopType->setText(u"旺铺基础版"_s);

    m_run.sb.clearRequests();
    m_run.sb.addFault(faultFor(Peer::EditionProbe, kind));
    const int ticks = m_heartbeat.during([&] { form.ShopTypeClick(); });
    if (kind == Fault::Kind::None || kind == Fault::Kind::Hang)
        QVERIFY(ticks > 0);
    QCOMPARE(m_run.sb.requests(Service::ShopAdmin).size(), 1);
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(form.isEnabled());
    // Half the page ends before the edition's name.
    QCOMPARE(shopType->text(), expected == Outcome::Normal ? u"旺铺专业版"_s : u"旺铺基础版"_s);

    // Usable afterwards: the next click asks again and raises the caption.
    m_run.sb.clearFaults();
    form.ShopTypeClick();
    QCOMPARE(shopType->text(), u"旺铺专业版"_s);
}

// The login capture of the shop view page. The browser loads the page; the capture reads the
// text of whatever page arrived at that address. Here the page comes through the program's
// own client with the login's cookie, and the capture runs on its text.
void TestPeerFaults::storePage(Fault::Kind kind, Outcome expected)
{
    QWidget window;
    LoginControls controls{new QLabel(&window), new QLabel(&window), new QLabel(&window), new QLabel(&window),
                           new QPushButton(&window)};
    controls.TbName->setText(u"before"_s);
    controls.ShopType->setText(u"旺铺基础版"_s);
    const ShopContext earlier{u"earlier-sid"_s, u"earlier-token"_s, u"7"_s, u"8"_s, u"9"_s, Edition::Basic};
    ShopSession session;
    static_cast<ShopContext&>(session) = earlier;
    const ShopContext& context = session;
    m_run.sb.addFault(faultFor(Peer::StorePage, kind));
    QString page;
    const int ticks = m_heartbeat.during(
        [&] { page = HttpGetText(m_run.sb.baseUrl(Service::Store) + u"/shop/view_shop.htm"_s); });
    if (kind == Fault::Kind::None || kind == Fault::Kind::Hang)
        QVERIFY(ticks > 0);
    const QString token = QString::fromLatin1(m_run.session.token);
    const bool counted = applyShopCapture(page, token, session, controls);

    const sandbox::Shop shop = *m_run.sb.shop(sandbox::Sandbox::kBasicShopId);
    if (expected == Outcome::Normal) {
        QCOMPARE(context.Sid, QString::number(shop.sid));
        QCOMPARE(controls.TbName->text(), shop.nick);
        QCOMPARE(controls.ShopType->text(), u"旺铺基础版"_s);
    } else if (expected == Outcome::Failed) {
        // A page without the shop's sid is no capture: the earlier login and its captions
        // stay. (In the login window only a page that loaded is looked at: a dropped or
        // hanging answer never reaches this point there.)
        QVERIFY(!counted);
        QCOMPARE(context, earlier);
        QCOMPARE(controls.TbName->text(), u"before"_s);
        QCOMPARE(controls.ShopType->text(), u"旺铺基础版"_s);
    } else {
        // The first half holds the sid: a capture of the values that arrived.
        QVERIFY(counted);
        QCOMPARE(context.Sid, QString::number(shop.sid));
    }
    // trace.log holds a captured page whole, then CR LF, and never the token; a refused page
    // is not copied.
    const QByteArray trace = readFile(m_folder->filePath(u"trace.log"_s));
    QCOMPARE(trace, counted ? gbkEncode(maskFormToken(page, token) + u"\r\n"_s) : QByteArray());
    if (!token.isEmpty())
        QVERIFY(!trace.contains(token.toLatin1()));
}

// A body of 50 MB with the product's limits: every way the program reads stops at 32 MiB.
void TestPeerFaults::answerBodyIsCutAtTheCap()
{
    const testsupport::ScopedNetLimits productLimits(net::Limits{});
    const qint64 cap = net::limits().maxBodyBytes;
    QCOMPARE(cap, 32LL * 1024 * 1024);
    Fault huge;
    huge.service = Service::TemplateApi;
    huge.kind = Fault::Kind::Huge;
    huge.bytes = 50LL * 1000 * 1000;
    m_run.sb.addFault(huge);
    const QString address =
        m_run.sb.baseUrl(Service::TemplateApi) + u"/api/User/TemplateList.aspx?templateclass=1"_s;

    net::Request request;
    request.url = address.toUtf8();
    const net::Response raw = net::perform(request);
    QVERIFY(!raw.completed);
    QCOMPARE(qint64(raw.body.size()), cap);
    QCOMPARE(raw.errorText, u"the answer is larger than allowed"_s);

    const QString text = HttpGetText(address);
    QVERIFY(text.size() <= cap);
    QVERIFY(text.size() > 0);
    QVERIFY(readTemplateList(text).isEmpty());

    const QString post = HttpPostForm(m_run.sb.hostAndPort(Service::TemplateApi),
                                      u"/Api/User/GovermentTemplate.aspx"_s, QString(), QString(), false);
    QVERIFY(post.size() <= cap);

    // The background read of the download control ends as failed, with no bytes handed on.
    Down pane;
    QSignalSpy done(&pane, &Down::updateCompleted);
    QVERIFY(pane.AsyncDown(address, u"Update"_s));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QCOMPARE(done[0][0].toString(), QString());
    QCOMPARE(done[0][1].toByteArray(), QByteArray());
}

QTEST_MAIN(TestPeerFaults)
#include "test_peer_faults.moc"
