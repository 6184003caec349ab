// The program's side of the login helper, against a stand-in helper (fakeloginhelper.cpp):
// the messages, the cookies both ways, and every way a helper can fail, after which the main
// window takes input again.

#include "login/logincontroller.h"
#include "login/loginhelper.h"
#include "mainwindowcontrols.h"
#include "net/cookiejar.h"
#include "support/helpercommands.h"
#include "support/overrides.h"
#include "toolkit/messagebox.h"
#include "toolkit/settings.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(LoginHelperEnd)

namespace {
using ScopedLimits =
    testsupport::ScopedSeam<std::optional<LoginHelperLimits>, &setLoginHelperLimitsForTesting>;
const QString kShopView = u"http://store.example/shop/view_shop.htm"_s;
} // namespace

class TestLoginHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void savedCookiesRoundTrip();
    void faultsAreReported_data();
    void faultsAreReported();
    void helperEndsWithItsInput();
    void helperRefusesAnotherVersion();
    void onlyTheTestsEntryHearsTestCommands_data();
    void onlyTheTestsEntryHearsTestCommands();

private:
    QTemporaryDir m_folder;
};

void TestLoginHelper::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QFile page(m_folder.filePath(u"page.html"_s));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body>shop page</body></html>");
}

void TestLoginHelper::runs_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("present");
    QTest::addColumn<LoginHelperEnd>("end");
    QTest::addColumn<bool>("captured");

    QTest::newRow("capture") << u"capture"_s << true << LoginHelperEnd::Closed << true;
    QTest::newRow("closed by the seller") << u"close"_s << true << LoginHelperEnd::Closed << false;
    QTest::newRow("missing") << u"capture"_s << false << LoginHelperEnd::Missing << false;
    QTest::newRow("another version") << u"version"_s << true << LoginHelperEnd::OtherVersion << false;
    QTest::newRow("crash mid-page") << u"crash"_s << true << LoginHelperEnd::Crashed << false;
    QTest::newRow("killed") << u"killed"_s << true << LoginHelperEnd::Crashed << false;
    QTest::newRow("hangs") << u"hang"_s << true << LoginHelperEnd::Unresponsive << false;
}

void TestLoginHelper::runs()
{
    QFETCH(QString, mode);
    QFETCH(bool, present);
    QFETCH(LoginHelperEnd, end);
    QFETCH(bool, captured);

    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const testsupport::ScopedProgramFolder folder(programFolder.path());
    if (present)
        QVERIFY(QFile::link(QStringLiteral(ORDALO_FAKE_LOGIN_HELPER), loginHelperPath()));
    const QString record = programFolder.filePath(u"record.txt"_s);
    qputenv("ORDALO_FAKE_HELPER", mode.toLatin1());
    qputenv("ORDALO_FAKE_RECORD", QFile::encodeName(record));
    qputenv("ORDALO_FAKE_ADDRESS", kShopView.toLatin1());
    qputenv("ORDALO_FAKE_PAGE", QFile::encodeName(m_folder.filePath(u"page.html"_s)));
    const ScopedLimits limits(LoginHelperLimits{std::chrono::seconds(60), std::chrono::seconds(2)});

    CookieJar::instance().clear();
    QNetworkCookie held("injar", "1");
    held.setDomain(u"127.0.0.1"_s);
    held.setPath(u"/"_s);
    CookieJar::instance().insertCookie(held);

    QWidget window;
    auto* button = new QPushButton(u"登录淘宝"_s, &window);
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
    window.show();

    bool capturedPage = false;
    bool cookieBeforeCapture = false;
    LoginHelperSession session;
    session.startAddress = u"http://login.example/member/login.jhtml"_s;
    session.profileFolder = programFolder.filePath(u"profile"_s);
    session.classify = [](const QString& address) {
        return address == kShopView ? LoginPageKind::ShopView : LoginPageKind::Ignore;
    };
    session.capture = [&](const QString& text, const std::optional<QString>& token) {
        const QList<QNetworkCookie> jar = CookieJar::instance().everyCookie();
        cookieBeforeCapture = std::any_of(jar.begin(), jar.end(), [](const QNetworkCookie& c) {
            return c.name() == "fromlogin" && c.value() == "yes";
        });
        capturedPage = text.contains(u"shop page"_s) && token == u"tok"_s;
        return true;
    };
    session.noShop = [] {};

    // The seller clicks the main window while the helper runs: the click goes nowhere.
    QTimer clicker;
    clicker.setInterval(20);
    connect(&clicker, &QTimer::timeout, this, [&] { QTest::mouseClick(button, Qt::LeftButton); });
    clicker.start();
    QString failure;
    const LoginHelperEnd ended = runLoginHelper(session, &window, &failure);
    clicker.stop();

    QCOMPARE(ended, end);
    QCOMPARE(failure.isEmpty(), end == LoginHelperEnd::Closed);
    QCOMPARE(capturedPage, captured);
    QCOMPARE(cookieBeforeCapture, captured);
    QCOMPARE(clicks, 0);
    if (present && mode != "version"_L1) {
        // The program's cookies went to the helper with the start.
        QFile sent(record);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        const QByteArray lines = sent.readAll();
        QVERIFY(lines.contains("\"type\":\"start\""));
        QVERIFY(lines.contains("injar=1"));
    }

    // The window is the seller's again.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

void TestLoginHelper::savedCookiesRoundTrip()
{
    const QString file = m_folder.filePath(u"saved.txt"_s);
    CookieJar::instance().clear();
    QNetworkCookie lasting("lasting", "yes");
    lasting.setDomain(u"127.0.0.1"_s);
    lasting.setPath(u"/"_s);
    lasting.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    QNetworkCookie brief = lasting;
    brief.setName("brief");
    brief.setExpirationDate({});
    CookieJar::instance().insertCookie(lasting);
    CookieJar::instance().insertCookie(brief);
    QVERIFY(saveLastingCookies(file));

    CookieJar::instance().clear();
    takeSavedCookies(file);
    const QList<QNetworkCookie> jar = CookieJar::instance().everyCookie();
    QCOMPARE(jar.size(), 1);
    QCOMPARE(jar.first().name(), QByteArray("lasting"));
}

void TestLoginHelper::faultsAreReported_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("told");

    QTest::newRow("missing") << u"capture"_s << false << u"找不到登录组件（ordalo-login）"_s;
    QTest::newRow("another version") << u"version"_s << true << u"版本不符"_s;
    QTest::newRow("crash mid-page") << u"crash"_s << true << u"意外关闭"_s;
    QTest::newRow("killed") << u"killed"_s << true << u"意外关闭"_s;
    QTest::newRow("hangs") << u"hang"_s << true << u"停止响应"_s;
}

// Through the main window's controller: one message, the earlier login as it was, the window
// the seller's again, and the next click starts the login anew.
void TestLoginHelper::faultsAreReported()
{
    QFETCH(QString, mode);
    QFETCH(bool, present);
    QFETCH(QString, told);

    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const testsupport::ScopedProgramFolder folder(programFolder.path());
    LoginController::setBrowserProfileFolderForTesting(programFolder.filePath(u"profile"_s));
    const auto profileBack = qScopeGuard([] { LoginController::setBrowserProfileFolderForTesting({}); });
    if (present)
        QVERIFY(QFile::link(QStringLiteral(ORDALO_FAKE_LOGIN_HELPER), loginHelperPath()));
    qputenv("ORDALO_FAKE_HELPER", mode.toLatin1());
    qputenv("ORDALO_FAKE_RECORD", QFile::encodeName(programFolder.filePath(u"record.txt"_s)));
    qputenv("ORDALO_FAKE_ADDRESS", (toolkit::settings().storeBase() + "/shop/view_shop.htm"_L1).toLatin1());
    qputenv("ORDALO_FAKE_PAGE", QFile::encodeName(m_folder.filePath(u"page.html"_s)));
    const ScopedLimits limits(LoginHelperLimits{std::chrono::seconds(60), std::chrono::seconds(2)});

    MainWindowControls w;
    const ShopContext earlier{u"earlier-sid"_s, u"earlier-token"_s, u"7"_s, u"8"_s, u"9"_s, Edition::Basic};
    ShopSession ctx;
    static_cast<ShopContext&>(ctx) = earlier;
    w.TbName->setText(u"之前的掌柜"_s);
    w.ShopType->setText(u"旺铺基础版"_s);
    int clicks = 0;
    connect(w.Command2, &QPushButton::clicked, this, [&] { ++clicks; });
    w.window.show();
    LoginController controller(w.controls(), ctx, &w.window);
    const testsupport::ScopedMessageBoxAnswer answers(toolkit::MessageBox::AnswerOk);

    for (int click = 0; click < 2; ++click) {
        controller.Command1Click();
        const QList<toolkit::MessageBox::Shown> shown = toolkit::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(told), qPrintable(shown.first().text));
        QCOMPARE(ctx, earlier);
        QCOMPARE(w.TbName->text(), u"之前的掌柜"_s);
        QCOMPARE(w.ShopType->text(), u"旺铺基础版"_s);
        QTest::mouseClick(w.Command2, Qt::LeftButton);
        QCOMPARE(clicks, click + 1);
    }
}

// The real helper: a program that is gone, or has let go of the login, ends it.
void TestLoginHelper::helperEndsWithItsInput()
{
#ifdef ORDALO_LOGIN_HELPER
    QProcess helper;
    helper.start(QStringLiteral(ORDALO_LOGIN_HELPER), {});
    QVERIFY(helper.waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine(), 60000);
    QVERIFY(helper.readLine().contains("\"type\":\"hello\""));
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
#else
    QSKIP("the login helper is not built");
#endif
}

void TestLoginHelper::helperRefusesAnotherVersion()
{
#ifdef ORDALO_LOGIN_HELPER
    QProcess helper;
    helper.start(QStringLiteral(ORDALO_LOGIN_HELPER), {});
    QVERIFY(helper.waitForStarted(60000));
    helper.write("{\"type\":\"start\",\"version\":99,\"address\":\"about:blank\"}\n");
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 2);
#else
    QSKIP("the login helper is not built");
#endif
}

void TestLoginHelper::onlyTheTestsEntryHearsTestCommands_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<bool>("answers");

#ifdef ORDALO_LOGIN_HELPER
    QTest::newRow("shipped") << QStringLiteral(ORDALO_LOGIN_HELPER) << false;
#endif
#ifdef ORDALO_LOGIN_TEST_ENTRY
    QTest::newRow("tests' entry") << QStringLiteral(ORDALO_LOGIN_TEST_ENTRY) << true;
#endif
}

// The shipped helper and the tests' entry run one core; only the latter adds the tests' commands,
// and the check tells the two apart (tests/packaging runs it on the installed helper).
void TestLoginHelper::onlyTheTestsEntryHearsTestCommands()
{
    QFETCH(QString, helper);
    QFETCH(bool, answers);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const testsupport::HelperHearing h = testsupport::askTestCommands(helper, folder.path());
    QVERIFY2(h.failure.isEmpty(), qPrintable(h.failure + u": "_s + h.heard.join(u' ')));
    QCOMPARE(h.exitCode, 0);
    QVERIFY(h.heard.contains(u"shown"_s));
    QCOMPARE(h.heard.contains(u"grabbed"_s), answers);
    QCOMPARE(h.heard.contains(u"loadFinished"_s), answers);
    if (!answers)
        QVERIFY2(!h.heard.contains(u"scriptResult"_s), qPrintable(h.heard.join(u' ')));
}

QTEST_MAIN(TestLoginHelper)
#include "test_loginhelper.moc"
