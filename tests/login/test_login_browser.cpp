// The login window in its helper program (the tests' entry, ordalo-login-testable: the shipped
// helper's core, which there also hears the test's own messages: run a script, load an
// address, close the window), with a real browser engine, against the in-process sandbox and
// loopback peers. The test plays the seller through those messages, and hears every message
// of the helper.

#include "login/browsercookies.h"
#include "login/logincontroller.h"
#include "login/loginhelper.h"
#include "login/loginhelperprotocol.h"
#include "mainwindowcontrols.h"
#include "net/cookiejar.h"
#include "net/http.h"
#include "sandbox/sandbox.h"
#include "support/files.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"
#include "support/testserver.h"
#include "toolkit/messagebox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;
using loginhelper::message;

// What a login through a faulty page leaves in the main window.
enum class Capture
{
    Shop,    // the shop's values, as without a fault
    Nothing, // the earlier login's values, untouched
};

Q_DECLARE_METATYPE(Capture)

namespace {

// Host names that only this test resolves: the browser by a resolver rule among its
// switches, the HTTP client through the test's peer acting as its proxy. Domain cookies need
// a registrable domain, which a loopback address is not.
constexpr char kResolverRule[] = "--host-resolver-rules=MAP *.example.com 127.0.0.1";

// Asks again while the answer is not yet the awaited one, for a while; returns the last one.
template <typename Ask> QByteArray settled(const Ask& ask, const QByteArray& awaited)
{
    QDeadlineTimer deadline(20000);
    QByteArray answer = ask();
    while (answer != awaited && !deadline.hasExpired()) {
        QTest::qWait(50);
        answer = ask();
    }
    return answer;
}

// Fills the sandbox's login form and sends it, once per page; true when it did.
QString fillLoginForm(const QString& login, const QString& password)
{
    return uR"((function () {
        var f = document.getElementById('J_LoginForm');
        var u = document.getElementById('TPL_username');
        var p = document.getElementById('TPL_password');
        if (!f || !u || !p || window.__filled) return false;
        window.__filled = true;
        u.value = '%1';
        p.value = '%2';
        f.submit();
        return true;
    })())"_s.arg(login, password);
}

// The seller's side of the helper's window, as the test sees it through the helper's messages.
class Seller : public QObject
{
public:
    Seller()
    {
        setLoginHelperProbeForTesting(
            [this](const QJsonObject& m, const std::function<void(const QJsonObject&)>& send) {
                heard(m, send);
            });
    }
    ~Seller() override { setLoginHelperProbeForTesting({}); }

    bool open = false; // the window has shown and its run has not ended
    // What the browser's store has reported, by identity.
    QList<QNetworkCookie> inBrowser;
    // Every message of the helper, for the test at hand.
    std::function<void(const QJsonObject&)> onMessage;

    void closeWindow() { send(message(u"closeWindow"_s)); }
    void load(const QString& address) { send(message(u"load"_s, {{u"address"_s, address}})); }
    void script(const QString& code, std::function<void(const QJsonValue&)> answer = {})
    {
        const int id = ++m_lastId;
        if (answer)
            m_answers[id] = std::move(answer);
        send(message(u"script"_s, {{u"id"_s, id}, {u"code"_s, code}}));
    }

    // Loads an address in the window and waits for it; false when it did not load.
    bool loadAndWait(const QString& address, QString* landedAt = nullptr)
    {
        bool done = false;
        bool ok = false;
        const auto before = onMessage;
        onMessage = [&](const QJsonObject& m) {
            if (m.value(u"type"_s).toString() == "loadFinished"_L1) {
                done = true;
                ok = m.value(u"ok"_s).toBool();
                if (landedAt)
                    *landedAt = m.value(u"address"_s).toString();
            }
        };
        load(address);
        const bool finished = QTest::qWaitFor([&] { return done || !open; }, 30000);
        onMessage = before;
        if (!finished || !ok)
            qWarning() << "load" << address << "finished" << finished << "ok" << ok;
        return done && ok;
    }

    // The run has ended (the click returned).
    void ended()
    {
        open = false;
        m_send = nullptr;
        m_answers.clear();
    }

private:
    void send(const QJsonObject& m)
    {
        if (m_send)
            m_send(m);
    }

    void heard(const QJsonObject& m, const std::function<void(const QJsonObject&)>& send)
    {
        m_send = send;
        const QString type = m.value(u"type"_s).toString();
        if (type == "shown"_L1) {
            open = true;
        } else if (type == "cookie"_L1) {
            if (const std::optional<QNetworkCookie> c =
                    loginhelper::cookieFromText(m.value(u"cookie"_s).toString())) {
                inBrowser.removeIf([&](const QNetworkCookie& k) { return k.hasSameIdentifier(*c); });
                if (m.value(u"set"_s).toBool())
                    inBrowser.append(*c);
            }
        } else if (type == "scriptResult"_L1) {
            const auto found = m_answers.find(m.value(u"id"_s).toInt());
            if (found != m_answers.end()) {
                const auto answer = std::move(found->second);
                m_answers.erase(found);
                answer(m.value(u"value"_s));
            }
        }
        if (onMessage)
            onMessage(m);
    }

    std::function<void(const QJsonObject&)> m_send;
    std::map<int, std::function<void(const QJsonValue&)>> m_answers;
    int m_lastId = 0;
};

// Puts the tests' build of the helper where the program looks for it.
bool placeHelper(const QString& programFolder)
{
    const testsupport::ScopedProgramFolder folder(programFolder);
    return QFile::exists(loginHelperPath()) ||
           QFile::link(QStringLiteral(ORDALO_LOGIN_HELPER), loginHelperPath());
}

// A click on "登录淘宝": body runs once the window shows (with window events running), then the
// window is closed, unless it closed already. False when the window never showed.
bool withLoginWindow(Seller& seller, LoginController& controller, const std::function<void()>& body = {})
{
    bool ran = false;
    QTimer starter;
    starter.setInterval(20);
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (!seller.open || ran)
            return;
        ran = true;
        starter.stop();
        if (body)
            body();
        seller.closeWindow();
    });
    starter.start();
    controller.Command1Click();
    seller.ended();
    return ran;
}

} // namespace

class TestLoginBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void basicShopLogin();
    void clientIsLoggedInAfterBrowserLogin();
    void professionalShopLogin();
    void editionProbe();
    void noShopAfterShopLogin();
    void closingTheWindowChangesNothing();
    void clientLogoutReachesBrowser();
    void loginSurvivesRestart();
    void cookiesRoundTrip_data();
    void cookiesRoundTrip();
    void pageFaults_data();
    void pageFaults();
    void loginOverHttps_data();
    void loginOverHttps();
    void noHelperOutlivesTheLogin();

private:
    // Clicks "登录淘宝" and, once the sandbox's form shows, logs in with it. Returns when the
    // window is gone; false when it had to be closed because nothing happened.
    bool logInThroughWindow(const QString& login, const QString& password);
    QList<sandbox::LoggedRequest> designRequests() const;

    QTemporaryDir m_programFolder;
    QTemporaryDir m_profileFolder;
    std::optional<testsupport::ScopedProgramFolder> m_programFolderInForce;
    sandbox::Sandbox m_sandbox;
    std::optional<testsupport::ScopedSettings> m_settings;
    MainWindowControls m_main;
    ShopSession m_context;
    std::unique_ptr<LoginController> m_controller;
    QString m_trace;
    Seller m_seller;
    bool& m_open = m_seller.open;
};

void TestLoginBrowser::initTestCase()
{
    QVERIFY(m_programFolder.isValid());
    QVERIFY(m_profileFolder.isValid());
    // The program finds its login helper beside itself.
    QVERIFY(placeHelper(m_programFolder.path()));
    m_programFolderInForce.emplace(m_programFolder.path());
    LoginController::setBrowserProfileFolderForTesting(m_profileFolder.path());
    m_trace = m_programFolder.filePath(u"trace.log"_s);

    QVERIFY2(m_sandbox.start(sandbox::Options::anyPorts()), qPrintable(m_sandbox.errorText()));
    m_settings.emplace(m_sandbox.settings());
    m_controller = std::make_unique<LoginController>(m_main.controls(), m_context, &m_main.window);
    m_main.window.show();
}

void TestLoginBrowser::cleanupTestCase()
{
    m_controller.reset();
    m_sandbox.stop();
    m_settings.reset();
    m_programFolderInForce.reset();
}

bool TestLoginBrowser::logInThroughWindow(const QString& login, const QString& password)
{
    const QString fill = fillLoginForm(login, password);
    // The form is filled from outside the window's own code, as a person would type.
    QTimer typist;
    typist.setInterval(50);
    connect(&typist, &QTimer::timeout, this, [&] {
        if (m_seller.open)
            m_seller.script(fill);
    });
    bool gaveUp = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        gaveUp = true;
        m_seller.closeWindow();
    });
    typist.start();
    watchdog.start(120000);
    m_controller->Command1Click();
    m_seller.ended();
    return !gaveUp;
}

QList<sandbox::LoggedRequest> TestLoginBrowser::designRequests() const
{
    QList<sandbox::LoggedRequest> found;
    for (const sandbox::LoggedRequest& r : m_sandbox.requests(sandbox::Service::ShopAdmin))
        if (r.path() == "/design.htm")
            found.append(r);
    return found;
}

void TestLoginBrowser::basicShopLogin()
{
    const QByteArray traceBefore = readFile(m_trace);
    QVERIFY(logInThroughWindow(u"basic"_s, u"basic123"_s));
    QVERIFY(!m_open);

    const std::optional<sandbox::Shop> shop = m_sandbox.shop(sandbox::Sandbox::kBasicShopId);
    QVERIFY(shop);
    QCOMPARE(m_context.Sid, QString::number(shop->sid));
    QCOMPARE(m_context.PageId, QString::number(shop->pageId));
    QCOMPARE(m_context.HeaderWidgetId, QString::number(shop->site.layout.headerWidgetId()));
    QCOMPARE(m_context.FooterWidgetId, QString::number(shop->site.layout.footerWidgetId()));
    QVERIFY(!m_context.TbToken.isEmpty());
    QCOMPARE(m_main.TbName->text(), u"小鱼儿"_s);
    QCOMPARE(m_main.ShopUrl->text(), m_sandbox.shopAddress(sandbox::Sandbox::kBasicShopId));
    QCOMPARE(m_main.ShopType->text(), u"旺铺基础版"_s);
    QVERIFY(m_main.ShopUrl->isEnabled());
    QVERIFY(m_main.WangPu->isVisible());
    QVERIFY(m_main.Command2->isEnabled());

    // One whole page more, ending in CR LF, without the form token.
    const QByteArray trace = readFile(m_trace);
    QVERIFY(trace.startsWith(traceBefore));
    const QByteArray added = trace.mid(traceBefore.size());
    QVERIFY(added.endsWith("</html>\r\n"));
    QCOMPARE(added.count("</html>"), 1);
    QVERIFY(added.contains("J_TokenField"));
    QVERIFY(!added.contains(m_context.TbToken.toLatin1()));
    QCOMPARE(QFile(m_trace).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

void TestLoginBrowser::clientIsLoggedInAfterBrowserLogin()
{
    // The login cookie reached the jar, so the shop-administration site knows the seller.
    const QString answer =
        HttpGetText(m_sandbox.baseUrl(sandbox::Service::ShopAdmin) +
                    "/design.htm?action=free_user_action&event_submit_do_free_shoufei=true&_tb_token_="_L1 +
                    m_context.TbToken);
    QVERIFY2(answer.contains(u"小鱼儿充值小铺"_s), qPrintable(answer.left(300)));
    QVERIFY(answer.contains(u"旺铺基础版"_s));
}

void TestLoginBrowser::professionalShopLogin()
{
    QVERIFY(logInThroughWindow(u"pro"_s, u"pro123"_s));
    const std::optional<sandbox::Shop> shop = m_sandbox.shop(sandbox::Sandbox::kProfessionalOfferedShopId);
    QVERIFY(shop);
    QCOMPARE(m_context.Sid, QString::number(shop->sid));
    QCOMPARE(m_context.HeaderWidgetId, QString::number(shop->site.layout.headerWidgetId()));
    QCOMPARE(m_main.TbName->text(), u"云端数码"_s);
    QCOMPARE(m_main.ShopUrl->text(), m_sandbox.shopAddress(sandbox::Sandbox::kProfessionalOfferedShopId));
    QCOMPARE(m_main.ShopType->text(), u"旺铺专业版"_s);
}

void TestLoginBrowser::editionProbe()
{
    // Logged in as the professional shop: its edition is not asked about again.
    const qsizetype before = designRequests().size();
    m_controller->ShopTypeClick();
    QCOMPARE(designRequests().size(), before);

    // A caption that still says basic is raised by the site's answer, sent as the seller.
    m_context.edition = Edition::Basic;
    m_main.ShopType->setText(u"旺铺基础版"_s);
    m_controller->ShopTypeClick();
    const QList<sandbox::LoggedRequest> requests = designRequests();
    QCOMPARE(requests.size(), before + 1);
    QCOMPARE(requests.last().query().bytes("_tb_token_"), m_context.TbToken.toLatin1());
    QCOMPARE(m_main.ShopType->text(), u"旺铺专业版"_s);

    for (const Edition edition : {Edition::NoShop, Edition::None}) {
        const QString caption = editionCaption(edition);
        m_context.edition = edition;
        m_main.ShopType->setText(caption);
        m_controller->ShopTypeClick();
        QCOMPARE(m_main.ShopType->text(), caption);
    }
    QCOMPARE(designRequests().size(), before + 1);
}

void TestLoginBrowser::noShopAfterShopLogin()
{
    QVERIFY(logInThroughWindow(u"basic"_s, u"basic123"_s));
    const ShopContext shopLogin = m_context;
    const QByteArray traceBefore = readFile(m_trace);

    QVERIFY(logInThroughWindow(u"noshop"_s, u"noshop123"_s));
    QVERIFY(!m_open);
    ShopContext noShop = shopLogin;
    noShop.edition = Edition::NoShop;
    QVERIFY(m_context == noShop);
    QCOMPARE(m_main.TbName->text(), QString());
    QCOMPARE(m_main.ShopUrl->text(), QString());
    QCOMPARE(m_main.ShopType->text(), u"未开通店铺"_s);
    QVERIFY(m_main.ShopUrl->isEnabled());
    QVERIFY(m_main.WangPu->isVisible());
    QCOMPARE(readFile(m_trace), traceBefore);
}

void TestLoginBrowser::closingTheWindowChangesNothing()
{
    m_main.TbName->setText(u"不变"_s);
    const ShopContext before = m_context;
    QVERIFY(withLoginWindow(m_seller, *m_controller));
    QVERIFY(!m_open);
    QVERIFY(m_context == before);
    QCOMPARE(m_main.TbName->text(), u"不变"_s);
    QVERIFY(toolkit::MessageBox::takeShown().isEmpty());
}

void TestLoginBrowser::clientLogoutReachesBrowser()
{
    QVERIFY(logInThroughWindow(u"basic"_s, u"basic123"_s));
    const auto holdsLogin = [this] {
        return std::any_of(m_seller.inBrowser.begin(), m_seller.inBrowser.end(),
                           [](const QNetworkCookie& c) { return c.name() == "cookie2"; });
    };
    const QString loginPage = loginAddress();
    bool checked = false;
    // The login page as the window's browser sees it: 1 when it greets the seller by name, 0
    // when it does not, -1 without an answer.
    const auto greets = [&] {
        if (!m_seller.loadAndWait(loginPage))
            return -1;
        bool answered = false;
        bool byName = false;
        m_seller.script(u"document.body.innerText.indexOf('已登录') >= 0"_s, [&](const QJsonValue& v) {
            byName = v.toBool();
            answered = true;
        });
        if (!QTest::qWaitFor([&] { return answered; }, 20000))
            return -1;
        return byName ? 1 : 0;
    };
    QVERIFY(withLoginWindow(m_seller, *m_controller, [&] {
        // The next window starts with the login.
        QTRY_VERIFY_WITH_TIMEOUT(holdsLogin(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(greets(), 1, 30000);
        // The sandbox's logout answer deletes the login cookie; the browser loses it too (the
        // store reports its changes in its own time, so the page is asked again meanwhile).
        HttpGetText(m_sandbox.baseUrl(sandbox::Service::Login) + "/member/logout.jhtml"_L1);
        QTRY_VERIFY_WITH_TIMEOUT(!holdsLogin(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(greets(), 0, 30000);
        checked = true;
    }));
    QVERIFY(checked);
}

void TestLoginBrowser::loginSurvivesRestart()
{
    // Two runs of the program, one after the other, on one profile folder.
    QTemporaryDir profileFolder;
    QVERIFY(profileFolder.isValid());
    for (const char* step : {"store", "check"}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(), {u"--persistence-run"_s, QString::fromLatin1(step),
                                                            m_programFolder.path(), profileFolder.path()});
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == 0, step);
    }
    // The folder is the user's alone, and the jar's copy of the login too.
    const QFile::Permissions others = QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther;
    QCOMPARE(QFileInfo(profileFolder.path()).permissions() & others, QFile::Permissions());
    QCOMPARE(QFileInfo(profileFolder.filePath(u"ordalo-cookies.txt"_s)).permissions() & others,
             QFile::Permissions());
}

void TestLoginBrowser::cookiesRoundTrip_data()
{
    QTest::addColumn<bool>("viaBrowser");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("setCookies");
    QTest::addColumn<QString>("echoHost");
    QTest::addColumn<QString>("echoPath");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("held"); // names both stores must hold, alike

    const QString ip = u"127.0.0.1"_s;
    for (const bool viaBrowser : {false, true}) {
        const char* side = viaBrowser ? "browser sets, " : "client sets, ";
        const auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s%s", side, name); };
        // Each side's rows under a path of their own, so that no row sees another's cookies.
        const QString p = viaBrowser ? u"/b"_s : u"/c"_s;
        row("host-only") << viaBrowser << ip << QStringList{u"h=1; Path="_s + p + u"/r1"_s} << ip
                         << p + u"/r1/echo"_s << QByteArray("h=1") << QStringList{u"h"_s};
        // A host cookie must stay one in the other store: a sub-host does not get it.
        row("host-only, not for a sub-host")
            << viaBrowser << u"a.example.com"_s << QStringList{u"ho=1; Path="_s + p + u"/r2"_s}
            << u"x.a.example.com"_s << p + u"/r2/echo"_s << QByteArray() << QStringList{u"ho"_s};
        row("host-only, for its host")
            << viaBrowser << u"a.example.com"_s << QStringList{u"hh=1; Path="_s + p + u"/r3"_s}
            << u"a.example.com"_s << p + u"/r3/echo"_s << QByteArray("hh=1") << QStringList{u"hh"_s};
        row("domain") << viaBrowser << u"a.example.com"_s
                      << QStringList{u"d=1; Domain=example.com; Path="_s + p + u"/r4"_s} << u"b.example.com"_s
                      << p + u"/r4/echo"_s << QByteArray("d=1") << QStringList{u"d"_s};
        row("HttpOnly") << viaBrowser << ip << QStringList{u"ht=1; HttpOnly; Path="_s + p + u"/r5"_s} << ip
                        << p + u"/r5/echo"_s << QByteArray("ht=1") << QStringList{u"ht"_s};
        row("session") << viaBrowser << ip << QStringList{u"se=1; Path="_s + p + u"/r6"_s} << ip
                       << p + u"/r6/echo"_s << QByteArray("se=1") << QStringList{u"se"_s};
        row("persistent") << viaBrowser << ip << QStringList{u"pe=1; Max-Age=86400; Path="_s + p + u"/r7"_s}
                          << ip << p + u"/r7/echo"_s << QByteArray("pe=1") << QStringList{u"pe"_s};
        row("expired") << viaBrowser << ip
                       << QStringList{u"x=1; Path="_s + p + u"/r8"_s,
                                      u"x=; Max-Age=0; Path="_s + p + u"/r8"_s}
                       << ip << p + u"/r8/echo"_s << QByteArray() << QStringList();
        row("overwritten") << viaBrowser << ip
                           << QStringList{u"o=1; Path="_s + p + u"/r9"_s, u"o=2; Path="_s + p + u"/r9"_s}
                           << ip << p + u"/r9/echo"_s << QByteArray("o=2") << QStringList{u"o"_s};
        row("longer path first") << viaBrowser << ip
                                 << QStringList{u"m=1; Path="_s + p + u"/r10"_s,
                                                u"n=2; Path="_s + p + u"/r10/deep"_s}
                                 << ip << p + u"/r10/deep/echo"_s << QByteArray("n=2; m=1")
                                 << QStringList{u"m"_s, u"n"_s};
    }
    // A secure cookie never travels over plain HTTP, from either side; a browser refuses it
    // from a plain HTTP answer, the client keeps it for https and hands it on as such. (A
    // browser treats loopback addresses as secure, hence a host name.)
    const QString named = u"a.example.com"_s;
    QTest::newRow("client sets, secure") << false << named << QStringList{u"s=1; Secure; Path=/r11"_s}
                                         << named << u"/r11/echo"_s << QByteArray() << QStringList{u"s"_s};
    QTest::newRow("browser sets, secure") << true << named << QStringList{u"s2=1; Secure; Path=/r12"_s}
                                          << named << u"/r12/echo"_s << QByteArray() << QStringList();
}

void TestLoginBrowser::cookiesRoundTrip()
{
    QFETCH(bool, viaBrowser);
    QFETCH(QString, host);
    QFETCH(QStringList, setCookies);
    QFETCH(QString, echoHost);
    QFETCH(QString, echoPath);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, held);

    // The peer: "/set?c=<Set-Cookie value>" sets a cookie, any ".../echo?who=" records the
    // Cookie header it was sent. It is also the HTTP client's proxy for the example.com hosts.
    TestServer peer;
    QMutex mutex;
    std::map<std::string, QByteArray> received;
    peer.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.ends_with("/set") && req.has_param("c"))
            res.set_header("Set-Cookie", req.get_param_value("c"));
        if (req.path.ends_with("/echo")) {
            QMutexLocker lock(&mutex);
            received[req.get_param_value("who")] = QByteArray::fromStdString(req.get_header_value("Cookie"));
        }
        res.set_content("<html><body>ok</body></html>", "text/html");
    });
    // One request per connection: a browser's idle connection would hold stop() for seconds.
    peer.server.set_keep_alive_max_count(1);
    peer.start();
    QTRY_VERIFY(peer.server.is_running());

    const QString port = QString::number(peer.port());
    const auto address = [&](const QString& h, const QString& pathAndQuery) {
        return u"http://%1:%2%3"_s.arg(h, port, pathAndQuery);
    };
    const QString setPath = echoPath.left(echoPath.indexOf(u'/', 1)) + "/set?c="_L1;

    bool checked = false;
    QVERIFY(withLoginWindow(m_seller, *m_controller, [&] {
        // The proxy is the client's alone: the helper has started without it.
        qputenv("http_proxy", peer.base().toLatin1());
        qputenv("no_proxy", "127.0.0.1,localhost");
        const auto unsetProxy = qScopeGuard([] {
            qunsetenv("http_proxy");
            qunsetenv("no_proxy");
        });
        for (const QString& setCookie : setCookies) {
            const QString url =
                address(host, setPath + QString::fromLatin1(QUrl::toPercentEncoding(setCookie)));
            if (viaBrowser)
                QVERIFY(m_seller.loadAndWait(url));
            else
                HttpGetText(url);
        }

        const auto browserSends = [&] {
            if (!m_seller.loadAndWait(address(echoHost, echoPath + "?who=browser"_L1)))
                return QByteArray("(no answer)");
            QMutexLocker lock(&mutex);
            return received["browser"];
        };
        const auto clientSends = [&] {
            HttpGetText(address(echoHost, echoPath + "?who=client"_L1));
            QMutexLocker lock(&mutex);
            return received["client"];
        };
        // Each side answers for itself at once; the other side hears of the change a little later.
        QCOMPARE(settled(browserSends, expected), expected);
        QCOMPARE(settled(clientSends, expected), expected);

        // Both stores hold the same cookie, flags and expiry included.
        for (const QString& name : held) {
            const auto find = [&](const QList<QNetworkCookie>& cookies) {
                for (const QNetworkCookie& c : cookies)
                    if (c.name() == name.toLatin1() && echoPath.startsWith(c.path()))
                        return c;
                return QNetworkCookie();
            };
            QTRY_VERIFY2_WITH_TIMEOUT(
                loginmodule::sameCookie(find(CookieJar::instance().everyCookie()), find(m_seller.inBrowser)),
                qPrintable(name), 20000);
            const QNetworkCookie c = find(m_seller.inBrowser);
            QCOMPARE(c.isHttpOnly(), setCookies.last().contains(u"HttpOnly"_s));
            QCOMPARE(c.isSecure(), setCookies.last().contains(u"Secure"_s));
            QCOMPARE(c.isSessionCookie(), !setCookies.last().contains(u"Max-Age"_s));
        }
        checked = true;
    }));
    QVERIFY(checked);
}

void TestLoginBrowser::pageFaults_data()
{
    QTest::addColumn<sandbox::Service>("service");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<sandbox::Fault::Kind>("kind");
    QTest::addColumn<Capture>("capture");

    using Kind = sandbox::Fault::Kind;
    const struct
    {
        const char* name;
        sandbox::Service service;
        QByteArray path;
    } pages[] = {{"login page", sandbox::Service::Login, "/member/login.jhtml"},
                 {"shop view", sandbox::Service::Store, "/shop/view_shop.htm"}};
    for (const auto& page : pages) {
        for (const Kind kind : kEveryFaultKind) {
            // Only a page that loaded is looked at, and only one with the shop's sid is
            // captured: a page of garbage at the shop view address loads but captures nothing.
            const Capture capture = kind == Kind::None ? Capture::Shop : Capture::Nothing;
            QTest::addRow("%s, %s", page.name, qPrintable(sandbox::Fault::kindName(kind)))
                << page.service << page.path << kind << capture;
        }
    }
}

void TestLoginBrowser::pageFaults()
{
    QFETCH(sandbox::Service, service);
    QFETCH(QByteArray, path);
    QFETCH(sandbox::Fault::Kind, kind);
    QFETCH(Capture, capture);

    // What an earlier login left: a fault must not wipe it.
    const ShopContext earlier{u"earlier-sid"_s, u"earlier-token"_s, u"7"_s, u"8"_s, u"9"_s, Edition::Basic};
    static_cast<ShopContext&>(m_context) = earlier;
    m_main.TbName->setText(u"之前的掌柜"_s);
    m_main.ShopType->setText(u"旺铺基础版"_s);
    const QByteArray traceBefore = readFile(m_trace);

    const auto hits = [&] {
        qsizetype n = 0;
        for (const sandbox::LoggedRequest& r : m_sandbox.requests(service))
            n += r.path() == path;
        return n;
    };
    const qsizetype hitsBefore = hits();
    const int faultId = m_sandbox.addFault(faultOfKind(kind, service, path));
    auto removeFault = qScopeGuard([&] { m_sandbox.removeFault(faultId); });

    // The seller: fills the form whenever one shows, and closes the window once the faulty
    // page has come to rest without a capture, or after waiting a while on one that hangs.
    int ticks = 0;
    int ticksAtFault = -1;
    bool gaveUp = false;
    bool loadedAfterFault = false; // a load ended, well or not, once the faulty page was asked for
    const QString fill = fillLoginForm(u"basic"_s, u"basic123"_s);
    const auto step = [&] {
        m_seller.script(fill, [&](const QJsonValue& sent) {
            if (sent.toBool() || !loadedAfterFault)
                return;
            // A second turn lets a capture under way finish before the window is judged.
            m_seller.script(u"0"_s, [&](const QJsonValue&) { m_seller.closeWindow(); });
        });
    };
    m_seller.onMessage = [&](const QJsonObject& m) {
        const QString type = m.value(u"type"_s).toString();
        if (type == "shown"_L1) {
            step();
        } else if (type == "loadFinished"_L1) {
            loadedAfterFault = loadedAfterFault || hits() > hitsBefore;
            step();
        } else if (type == "renderGone"_L1) {
            // A page whose renderer died answers no script; the seller closes the window.
            m_seller.closeWindow();
        }
    };
    const auto forget = qScopeGuard([&] { m_seller.onMessage = nullptr; });
    QObject scope;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, &scope, [&] {
        ++ticks;
        if (ticksAtFault < 0 && hits() > hitsBefore)
            ticksAtFault = ticks;
        if (!m_open)
            return;
        // A page that never comes: the window kept working for a while, the seller gives up.
        if (kind == sandbox::Fault::Kind::Hang && ticksAtFault >= 0 && ticks - ticksAtFault >= 50)
            m_seller.closeWindow();
        // A huge page takes the browser over a minute to load on an idle machine, and twice
        // that on a busy one; the seller's patience is only the net against a window that
        // never comes to rest.
        if (ticks >= 30000) { // five minutes
            gaveUp = true;
            m_seller.closeWindow();
        }
    });
    ticker.start();
    m_controller->Command1Click();
    m_seller.ended();
    m_seller.onMessage = nullptr; // the next login below is an ordinary one
    ticker.stop();

    QVERIFY(!gaveUp);
    QVERIFY(!m_open);
    QVERIFY(hits() > hitsBefore);
    QVERIFY(toolkit::MessageBox::takeShown().isEmpty());
    switch (capture) {
    case Capture::Shop:
        QCOMPARE(m_context.Sid, QString::number(m_sandbox.shop(sandbox::Sandbox::kBasicShopId)->sid));
        QCOMPARE(m_main.TbName->text(), u"小鱼儿"_s);
        break;
    case Capture::Nothing:
        QVERIFY(m_context == earlier);
        QCOMPARE(m_main.TbName->text(), u"之前的掌柜"_s);
        QCOMPARE(m_main.ShopType->text(), u"旺铺基础版"_s);
        QCOMPARE(readFile(m_trace), traceBefore);
        break;
    }

    // Once the peer is well again, the next login works.
    removeFault.dismiss();
    m_sandbox.removeFault(faultId);
    if (capture != Capture::Shop) {
        QVERIFY(logInThroughWindow(u"basic"_s, u"basic123"_s));
        QCOMPARE(m_main.TbName->text(), u"小鱼儿"_s);
    }
}

void TestLoginBrowser::loginOverHttps_data()
{
    QTest::addColumn<bool>("authorityConfigured");
    QTest::newRow("no authority configured") << false;
    QTest::newRow("the sandbox's authority configured") << true;
}

void TestLoginBrowser::loginOverHttps()
{
    QFETCH(bool, authorityConfigured);
    sandbox::Options options = sandbox::Options::anyPorts();
    // An address of its own, so that its session cookie never meets the other sandbox's.
    options.useSingleAddress(u"127.0.0.6"_s);
    options.tls = true;
    sandbox::Sandbox tlsBox;
    QVERIFY2(tlsBox.start(options), qPrintable(tlsBox.errorText()));
    toolkit::Settings https = tlsBox.settings();
    QVERIFY(QFile::exists(https.caFile));
    if (!authorityConfigured)
        https.caFile.clear();
    const testsupport::ScopedSettings inForce(https);
    const ShopContext earlier = m_context;

    if (authorityConfigured) {
        QVERIFY(logInThroughWindow(u"switched"_s, u"switched123"_s));
        QVERIFY(!m_open);
        QCOMPARE(m_context.Sid,
                 QString::number(tlsBox.shop(sandbox::Sandbox::kProfessionalSwitchedShopId)->sid));
        QCOMPARE(m_main.TbName->text(), u"星河百货"_s);
        QVERIFY(!tlsBox.requests(sandbox::Service::Login).isEmpty());
        return;
    }

    // The engine refuses the certificate: the page never loads, and the seller closes the window.
    bool refused = false;
    bool gaveUp = false;
    m_seller.onMessage = [&](const QJsonObject& m) {
        if (m.value(u"type"_s).toString() == "loadFinished"_L1 && !m.value(u"ok"_s).toBool()) {
            refused = true;
            m_seller.closeWindow();
        }
    };
    const auto forget = qScopeGuard([&] { m_seller.onMessage = nullptr; });
    QObject scope;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &scope, [&] {
        gaveUp = true;
        m_seller.closeWindow();
    });
    watchdog.start(120000);
    m_controller->Command1Click();
    m_seller.ended();
    QVERIFY(!gaveUp);
    QVERIFY(refused);
    QVERIFY(tlsBox.requests().isEmpty()); // not even the login page was asked for
    QVERIFY(m_context == earlier);
}

void TestLoginBrowser::noHelperOutlivesTheLogin()
{
    // No browser engine in this process, and no process left below it once the window is gone.
    qint64 helperPid = 0;
    QVERIFY(withLoginWindow(m_seller, *m_controller, [&] {
        const QDir proc(u"/proc"_s);
        for (const QString& pid : proc.entryList(QDir::Dirs)) {
            QFile stat(proc.filePath(pid) + "/stat"_L1);
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray all = stat.readAll();
            const qsizetype close = all.lastIndexOf(')');
            const QList<QByteArray> rest = all.mid(close + 2).split(' ');
            if (rest.size() > 1 && rest[1].toLongLong() == QCoreApplication::applicationPid())
                helperPid = pid.toLongLong();
        }
    }));
    QVERIFY(helperPid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(u"/proc/%1/stat"_s.arg(helperPid)) ||
                                 readFile(u"/proc/%1/stat"_s.arg(helperPid)).contains(") Z "),
                             20000);
}

// One run of the program for loginSurvivesRestart: "store" puts a lasting and a session
// cookie into the jar and ends once the browser holds the lasting one; "check" ends with 0
// when the jar starts with the lasting cookie and without the session one.
int persistenceRun(const QString& step, const QString& programFolder, const QString& profileFolder)
{
    const testsupport::ScopedProgramFolder folder(programFolder);
    LoginController::setBrowserProfileFolderForTesting(profileFolder);
    MainWindowControls main;
    ShopSession context;
    LoginController controller(main.controls(), context, &main.window);
    Seller seller;

    const auto jarHolds = [] {
        const QList<QNetworkCookie> cookies = CookieJar::instance().everyCookie();
        return std::any_of(cookies.begin(), cookies.end(), [](const QNetworkCookie& c) {
            return c.name() == "lasting" && c.value() == "yes";
        });
    };
    if (step == "store"_L1) {
        QNetworkCookie brief("brief", "yes");
        brief.setDomain(u"127.0.0.1"_s);
        brief.setPath(u"/"_s);
        CookieJar::instance().insertCookie(brief);
        QNetworkCookie lasting = brief;
        lasting.setName("lasting");
        lasting.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        CookieJar::instance().insertCookie(lasting);
        bool held = false;
        withLoginWindow(seller, controller, [&] {
            held = QTest::qWaitFor(
                [&] {
                    return std::any_of(seller.inBrowser.begin(), seller.inBrowser.end(),
                                       [](const QNetworkCookie& c) { return c.name() == "lasting"; });
                },
                30000);
        });
        return held ? 0 : 1;
    }
    withLoginWindow(seller, controller); // takes the cookies kept by the last run
    const QList<QNetworkCookie> cookies = CookieJar::instance().everyCookie();
    const bool sessionEnded = std::none_of(cookies.begin(), cookies.end(),
                                           [](const QNetworkCookie& c) { return c.name() == "brief"; });
    return jarHolds() && sessionEnded ? 0 : 1;
}

int main(int argc, char** argv)
{
    // The browser engine (in the helper, which inherits this process's environment) takes its
    // switches from this variable alone once it is set.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " \"";
    flags += kResolverRule;
    flags += '"';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QApplication app(argc, argv);
    if (argc == 5 && argv[1] == std::string_view("--persistence-run"))
        return persistenceRun(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]));
    TestLoginBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_login_browser.moc"
