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

// What of the login counted, which decides whether the jar keeps the browser's cookies.
enum class Counted
{
    Nothing,
    Page,   // the shop page was captured
    NoShop, // the account's no-shop page
};
Q_DECLARE_METATYPE(Counted)

char* toString(LoginHelperEnd end)
{
    static const char* const names[] = {"Closed", "Missing", "OtherVersion", "Crashed", "Unresponsive"};
    return qstrdup(names[int(end)]);
}

namespace {
using ScopedLimits =
    testsupport::ScopedSeam<std::optional<LoginHelperLimits>, &setLoginHelperLimitsForTesting>;
const QString kShopView = u"http://store.example/shop/view_shop.htm"_s;
const QString kNoShop = u"http://store.example/shop/noshop.htm"_s;
const QString kShopPage = u"<html><body>shop page</body></html>"_s;

// The names of the jar's cookies, in order.
QStringList jarNames()
{
    QStringList names;
    for (const QNetworkCookie& c : CookieJar::instance().everyCookie())
        names.append(QString::fromLatin1(c.name() + '=' + c.value()));
    names.sort();
    return names;
}

// A silence far shorter than the greeting's limit, and a stand-in that dies long before that
// limit: a silence judged by the greeting's limit ends the run as a crash, not as a hang. A line
// limit far above the stand-in's pages, yet small enough to pass at once.
LoginHelperLimits testLimits()
{
    return {std::chrono::minutes(10), std::chrono::seconds(2), 1024 * 1024};
}

// The stand-in's behaviour and the line it babbles, for every run of it.
void playHelper(const QString& mode, const QString& line, const QString& record, const QString& address,
                const QString& page)
{
    qputenv("ORDALO_FAKE_HELPER", mode.toLatin1());
    qputenv("ORDALO_FAKE_LINE", line.toUtf8());
    qputenv("ORDALO_FAKE_RECORD", QFile::encodeName(record));
    qputenv("ORDALO_FAKE_ADDRESS", address.toLatin1());
    qputenv("ORDALO_FAKE_PAGE", QFile::encodeName(page));
    qputenv("ORDALO_FAKE_LIFETIME", "30");
    // Past the line limit, yet little enough to hold in memory should the limit not stop it.
    qputenv("ORDALO_FAKE_BYTES", QByteArray::number(testLimits().lineBytes * 4));
}

// Lines a helper may write that are no message of the protocol: none of them is a sign of life.
void addBabbleRows(const std::function<void(const char* name, const QString& line)>& row)
{
    row("babbles text", u"alive"_s);
    row("babbles a line cut short", u"{\"type\":\"alive\""_s);
    row("babbles JSON without a type", u"{\"kind\":\"alive\"}"_s);
    row("babbles a type the protocol lacks", u"{\"type\":\"loadFinished\",\"ok\":true}"_s);
    row("babbles a message without its fields", u"{\"type\":\"loaded\"}"_s);
    row("babbles a message with fields of the wrong kind",
        u"{\"type\":\"cookie\",\"set\":\"yes\",\"cookie\":1}"_s);
}
} // namespace

class TestLoginHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void savedCookiesRoundTrip();
    void aShopsOwnJarLeavesTheProgramsAlone();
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
    page.write(kShopPage.toUtf8());
}

void TestLoginHelper::runs_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<LoginHelperEnd>("end");
    QTest::addColumn<Counted>("counted");
    QTest::addColumn<QString>("cause"); // in the failure line for the log
    QTest::addColumn<QString>("line");  // what a babbling stand-in writes
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("present");

    const auto row = [](const char* name, const QString& mode, LoginHelperEnd end, Counted counted,
                        const QString& cause = {}, const QString& line = {},
                        const QString& address = kShopView, const QString& page = kShopPage,
                        bool present = true) {
        QTest::newRow(name) << mode << end << counted << cause << line << address << page << present;
    };
    using E = LoginHelperEnd;
    const QString silent = u"stopped answering"_s;
    const QString tooLong = u"line longer than 1048576 bytes"_s;
    row("capture", u"capture"_s, E::Closed, Counted::Page);
    row("no shop", u"capture"_s, E::Closed, Counted::NoShop, {}, {}, kNoShop);
    // Told to resume, the stand-in's seller closes the window: nothing of the login counts.
    row("a page without a shop", u"capture"_s, E::Closed, Counted::Nothing, {}, {}, kShopView,
        u"<html><body>系统繁忙</body></html>"_s);
    // The page's address is judged again: one read after the window had left the shop view is
    // no capture, whatever its text.
    row("a page that moved on before its read", u"moved"_s, E::Closed, Counted::Nothing);
    row("closed by the seller", u"close"_s, E::Closed, Counted::Nothing);
    row("missing", u"capture"_s, E::Missing, Counted::Nothing, {}, {}, kShopView, kShopPage, false);
    row("another version", u"version"_s, E::OtherVersion, Counted::Nothing);
    row("crash mid-page", u"crash"_s, E::Crashed, Counted::Nothing);
    row("killed", u"killed"_s, E::Crashed, Counted::Nothing);
    row("hangs", u"hang"_s, E::Unresponsive, Counted::Nothing, silent);
    addBabbleRows([&](const char* name, const QString& line) {
        row(name, u"babble"_s, E::Unresponsive, Counted::Nothing, silent, line);
    });
    // A line past the limit ends the login at once, as a helper that writes no message would.
    row("a line that never ends", u"endless"_s, E::Unresponsive, Counted::Nothing, tooLong);
    row("a message longer than the limit", u"overlong"_s, E::Unresponsive, Counted::Nothing, tooLong);
}

void TestLoginHelper::runs()
{
    QFETCH(QString, mode);
    QFETCH(LoginHelperEnd, end);
    QFETCH(Counted, counted);
    QFETCH(QString, cause);
    QFETCH(QString, line);
    QFETCH(QString, address);
    QFETCH(QString, page);
    QFETCH(bool, present);

    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const testsupport::ScopedProgramFolder folder(programFolder.path());
    if (present)
        QVERIFY(QFile::link(QStringLiteral(ORDALO_FAKE_LOGIN_HELPER), loginHelperPath()));
    const QString record = programFolder.filePath(u"record.txt"_s);
    const QString pageFile = programFolder.filePath(u"page.html"_s);
    {
        QFile f(pageFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(page.toUtf8());
    }
    playHelper(mode, line, record, address, pageFile);
    const ScopedLimits limits(testLimits());

    CookieJar::instance().clear();
    QNetworkCookie held("injar", "1");
    held.setDomain(u"127.0.0.1"_s);
    held.setPath(u"/"_s);
    CookieJar::instance().insertCookie(held);
    const QStringList jarBefore = jarNames();

    QWidget window;
    auto* button = new QPushButton(u"登录淘宝"_s, &window);
    int clicks = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
    window.show();

    bool capturedPage = false;
    bool cookieBeforeCapture = false;
    bool noShop = false;
    LoginHelperSession session;
    session.startAddress = u"http://login.example/member/login.jhtml"_s;
    session.profileFolder = programFolder.filePath(u"profile"_s);
    session.classify = [](const QString& address) {
        if (address == kShopView)
            return LoginPageKind::ShopView;
        return address == kNoShop ? LoginPageKind::NoShop : LoginPageKind::Ignore;
    };
    session.capture = [&](const QString& text, const std::optional<QString>& token) {
        if (!text.contains(u"shop page"_s))
            return false;
        const QList<QNetworkCookie> jar = CookieJar::instance().everyCookie();
        cookieBeforeCapture = std::any_of(jar.begin(), jar.end(), [](const QNetworkCookie& c) {
            return c.name() == "fromlogin" && c.value() == "yes";
        });
        capturedPage = token == u"tok"_s;
        return true;
    };
    session.noShop = [&] { noShop = true; };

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
    QVERIFY2(failure.contains(cause), qPrintable(failure));
    QCOMPARE(capturedPage, counted == Counted::Page);
    QCOMPARE(cookieBeforeCapture, counted == Counted::Page);
    QCOMPARE(noShop, counted == Counted::NoShop);
    // The login's cookies (one set, one removed) stay only with a login that counted.
    QCOMPARE(jarNames(), counted == Counted::Nothing ? jarBefore : QStringList{u"fromlogin=yes"_s});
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

// Several shops, each with a jar of its own: a login fills the jar of its shop only, and the
// browser starts with that jar's cookies, not the program's.
void TestLoginHelper::aShopsOwnJarLeavesTheProgramsAlone()
{
    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const testsupport::ScopedProgramFolder folder(programFolder.path());
    QVERIFY(QFile::link(QStringLiteral(ORDALO_FAKE_LOGIN_HELPER), loginHelperPath()));
    const QString record = programFolder.filePath(u"record.txt"_s);
    playHelper(u"capture"_s, {}, record, kShopView, m_folder.filePath(u"page.html"_s));
    const ScopedLimits limits(testLimits());

    const auto cookie = [](const QByteArray& name) {
        QNetworkCookie c(name, "1");
        c.setDomain(u"127.0.0.1"_s);
        c.setPath(u"/"_s);
        c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        return c;
    };
    CookieJar::instance().clear();
    CookieJar::instance().insertCookie(cookie("programs"));
    CookieJar own;
    own.insertCookie(cookie("shops"));

    LoginHelperSession session;
    session.startAddress = u"http://login.example/member/login.jhtml"_s;
    session.profileFolder = programFolder.filePath(u"profile"_s);
    session.jar = &own;
    session.classify = [](const QString& address) {
        return address == kShopView ? LoginPageKind::ShopView : LoginPageKind::Ignore;
    };
    session.capture = [](const QString&, const std::optional<QString>&) { return true; };
    QString failure;
    QCOMPARE(runLoginHelper(session, nullptr, &failure), LoginHelperEnd::Closed);

    QCOMPARE(jarNames(), QStringList{u"programs=1"_s});
    QStringList ownNames;
    for (const QNetworkCookie& c : own.everyCookie())
        ownNames << QString::fromLatin1(c.name() + '=' + c.value());
    ownNames.sort();
    QCOMPARE(ownNames, (QStringList{u"fromlogin=yes"_s, u"shops=1"_s}));
    QFile sent(record);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    const QByteArray lines = sent.readAll();
    QVERIFY(lines.contains("shops=1"));
    QVERIFY(!lines.contains("programs=1"));

    // Its lasting cookies are kept in the shop's own file and come back into its own jar.
    const QString file = programFolder.filePath(u"cookies.txt"_s);
    own.insertCookie(cookie("kept"));
    QVERIFY(saveLastingCookies(file, own));
    CookieJar later;
    takeSavedCookies(file, later);
    QStringList laterNames;
    for (const QNetworkCookie& c : later.everyCookie())
        laterNames << QString::fromLatin1(c.name());
    laterNames.sort();
    QCOMPARE(laterNames, (QStringList{u"kept"_s, u"shops"_s}));
    QCOMPARE(jarNames(), QStringList{u"programs=1"_s});
}

void TestLoginHelper::faultsAreReported_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("told");

    QTest::newRow("missing") << u"capture"_s << QString() << false << u"找不到登录组件（ordalo-login）"_s;
    QTest::newRow("another version") << u"version"_s << QString() << true << u"版本不符"_s;
    QTest::newRow("crash mid-page") << u"crash"_s << QString() << true << u"意外关闭"_s;
    QTest::newRow("killed") << u"killed"_s << QString() << true << u"意外关闭"_s;
    QTest::newRow("hangs") << u"hang"_s << QString() << true << u"停止响应"_s;
    QTest::newRow("babbles") << u"babble"_s << u"{\"type\":\"noise\"}"_s << true << u"停止响应"_s;
    QTest::newRow("a line that never ends") << u"endless"_s << QString() << true << u"停止响应"_s;
}

// Through the main window's controller: one message, the earlier login as it was, the window
// the seller's again, and the next click starts the login anew.
void TestLoginHelper::faultsAreReported()
{
    QFETCH(QString, mode);
    QFETCH(QString, line);
    QFETCH(bool, present);
    QFETCH(QString, told);

    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const testsupport::ScopedProgramFolder folder(programFolder.path());
    LoginController::setBrowserProfileFolderForTesting(programFolder.filePath(u"profile"_s));
    const auto profileBack = qScopeGuard([] { LoginController::setBrowserProfileFolderForTesting({}); });
    if (present)
        QVERIFY(QFile::link(QStringLiteral(ORDALO_FAKE_LOGIN_HELPER), loginHelperPath()));
    playHelper(mode, line, programFolder.filePath(u"record.txt"_s),
               toolkit::settings().store().url(u"/shop/view_shop.htm"), m_folder.filePath(u"page.html"_s));
    const ScopedLimits limits(testLimits());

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
    CookieJar::instance().clear();
    QNetworkCookie held("injar", "1");
    held.setDomain(u"127.0.0.1"_s);
    held.setPath(u"/"_s);
    CookieJar::instance().insertCookie(held);
    const QStringList jarBefore = jarNames();

    for (int click = 0; click < 2; ++click) {
        controller.Command1Click();
        const QList<toolkit::MessageBox::Shown> shown = toolkit::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(told), qPrintable(shown.first().text));
        QCOMPARE(ctx, earlier);
        QCOMPARE(jarNames(), jarBefore);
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
