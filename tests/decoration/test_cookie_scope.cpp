// The seller's session stays with the marketplace: no request to the template service, the
// update feed, the picture host or the open API carries it, not even after a redirect, and a
// redirect from elsewhere never makes the program speak to the marketplace with it.
#include "decorationwindow.h"

#include "catalogue/templateservice.h"
#include "download/updatefeed.h"
#include "net/http.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "support/overrides.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"
#include "toolkit/settings.h"

#include <QTest>

using namespace Qt::StringLiterals;
using sandbox::Service;

// Lets Service be a column of the data-driven test and be read back with QFETCH.
Q_DECLARE_METATYPE(sandbox::Service)

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(7, 8, 9));

// Looks for the session's cookie value anywhere in the Cookie header, whatever name it is sent
// under.
bool carriesSession(const sandbox::LoggedRequest& r, const sandbox::Session& session)
{
    return r.header("Cookie").contains(session.cookie);
}

QString url(const sandbox::Sandbox& sb, Service s, const QString& path)
{
    // The path is appended as given, so it must start with '/'.
    return sb.baseUrl(s) + path;
}

// A path each peer answers for a logged-in seller.
QString pathOf(Service s)
{
    // Each path is one the sandbox serves without a fault. The default covers the marketplace
    // hosts, whose layout page wants a sid.
    switch (s) {
    case Service::TemplateApi:
        return u"/api/User/TemplateList.aspx?templateclass=1"_s;
    case Service::UpdateFeed:
        return u"/api/sys/subsys.asp"_s;
    case Service::OpenApi:
        return u"/router/rest"_s;
    case Service::Login:
        return u"/member/login.jhtml"_s;
    default:
        return u"/layout.htm?sid=1"_s;
    }
}

} // namespace

class TestCookieScope : public QObject
{
    Q_OBJECT
private slots:
    void peersHaveAddressesOfTheirOwn();
    void sessionGoesToTheMarketplaceOnly();
    void redirectAcrossHostsCarriesNoSession_data();
    void redirectAcrossHostsCarriesNoSession();
};

// Cookie scoping by host is only tested if the hosts differ. The marketplace names share one
// address that is not loopback, the template API and web pages share another, and no two of the
// four groups match.
void TestCookieScope::peersHaveAddressesOfTheirOwn()
{
    testsupport::SandboxRun run;
    QVERIFY2(run.start(), qPrintable(run.sb.errorText()));
    const QString market = run.sb.address(Service::ShopAdmin);
    QVERIFY(market != u"127.0.0.1"_s);
    for (const Service s : {Service::Login, Service::Store, Service::Front})
        QCOMPARE(run.sb.address(s), market);
    QCOMPARE(run.sb.address(Service::TemplateApi), run.sb.address(Service::TemplateWeb));
    const QStringList others = {run.sb.address(Service::TemplateWeb), run.sb.address(Service::UpdateFeed),
                                run.sb.address(Service::OpenApi), market};
    // Each address occurs once in the list, so no two groups share one.
    for (const QString& a : others)
        QCOMPARE(others.count(a), 1);
}

void TestCookieScope::sessionGoesToTheMarketplaceOnly()
{
    testsupport::SandboxRun run;
    QVERIFY2(run.start(), qPrintable(run.sb.errorText()));
    // A fixed clock and an OK answer to any message box keep the run repeatable without a person
    // at the screen.
    testsupport::ScopedClock clock(kNow);
    testsupport::ScopedMessageBoxAnswer answers(toolkit::MessageBox::AnswerOk);
    DecorationWindow w;
    const std::optional<testsupport::ShopLogin> login = run.logInToShop(u"basic"_s, u"basic123"_s);
    QVERIFY(login);
    // The captured marketplace values are copied before logIn() writes nick, address and edition
    // over the same session.
    w.context() = login->context;
    w.logIn(login->nick, login->shopUrl, login->edition);

    // The template service, its pictures and the update feed, as the program reads them.
    QVERIFY(!FetchTemplateList(1).isEmpty());
    const TemplateDetailAnswer detail = FetchTemplateDetail(101);
    QVERIFY(!detail.bigpicture.isEmpty());
    bool pictureRead = false;
    // The big picture lives on the template web host. The read runs in the background, and the
    // test waits up to 60 s for its callback.
    QVERIFY(net::startBackgroundRead(detail.bigpicture, &w.root, {},
                                     [&](const net::Response&) { pictureRead = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(pictureRead, 60'000);
    HttpGetText(updateFeedAddress(toolkit::settings().updateFeed()));

    // A whole decoration: the shop-administration site, the open API and the feedback.
    w.Option1[0]->setChecked(true);
    w.templateId = 101;
    w.detail = detail.detail;
    // The label check right after click() relies on the whole run having finished when click()
    // returns.
    w.Command2->click();
    QCOMPARE(w.ZxProgress->text(), u"站点发布完成!"_s);

    // Each peer must have been reached at least once, or the check below would pass on no
    // requests.
    for (const Service s :
         {Service::TemplateWeb, Service::TemplateApi, Service::UpdateFeed, Service::OpenApi}) {
        const QList<sandbox::LoggedRequest> got = run.sb.requests(s);
        QVERIFY2(!got.isEmpty(), qPrintable(sandbox::serviceName(s)));
        for (const sandbox::LoggedRequest& r : got)
            QVERIFY2(!carriesSession(r, login->session), r.target.constData());
    }
    // The session still reaches the marketplace, or the test above would prove nothing.
    const QList<sandbox::LoggedRequest> admin = run.sb.requests(Service::ShopAdmin);
    QVERIFY(!admin.isEmpty());
    for (const sandbox::LoggedRequest& r : admin)
        QVERIFY2(carriesSession(r, login->session), r.target.constData());
}

// carries is true only where the redirect stays on the marketplace's address, as
// peersHaveAddressesOfTheirOwn shows for the shop admin and the login page.
void TestCookieScope::redirectAcrossHostsCarriesNoSession_data()
{
    QTest::addColumn<Service>("from");
    QTest::addColumn<Service>("to");
    QTest::addColumn<bool>("explicitCookie"); // the first request names the cookie itself
    QTest::addColumn<bool>("carries");
    QTest::newRow("template service to the shop admin")
        << Service::TemplateApi << Service::ShopAdmin << false << false;
    QTest::newRow("template service to the shop admin, cookie line")
        << Service::TemplateApi << Service::ShopAdmin << true << false;
    QTest::newRow("update feed to the shop admin")
        << Service::UpdateFeed << Service::ShopAdmin << false << false;
    QTest::newRow("open API to the shop admin") << Service::OpenApi << Service::ShopAdmin << false << false;
    QTest::newRow("shop admin to the template service")
        << Service::ShopAdmin << Service::TemplateApi << false << false;
    QTest::newRow("shop admin to the update feed")
        << Service::ShopAdmin << Service::UpdateFeed << false << false;
    QTest::newRow("shop admin to the open API") << Service::ShopAdmin << Service::OpenApi << false << false;
    QTest::newRow("shop admin to the open API, cookie line")
        << Service::ShopAdmin << Service::OpenApi << true << false;
    // Within the marketplace's host the session goes on, as it does without a redirect.
    QTest::newRow("shop admin to the login page") << Service::ShopAdmin << Service::Login << false << true;
    QTest::newRow("shop admin to itself") << Service::ShopAdmin << Service::ShopAdmin << false << true;
}

void TestCookieScope::redirectAcrossHostsCarriesNoSession()
{
    QFETCH(Service, from);
    QFETCH(Service, to);
    QFETCH(bool, explicitCookie);
    QFETCH(bool, carries);
    testsupport::SandboxRun run;
    QVERIFY2(run.start(), qPrintable(run.sb.errorText()));
    const std::optional<sandbox::Session> session = run.logInSession(u"basic"_s, u"basic123"_s);
    QVERIFY(session);
    // The fault makes the first peer answer any path under /redirect-me with a redirect to a path
    // the second peer answers.
    sandbox::Fault redirect;
    redirect.service = from;
    redirect.pathPrefix = "/redirect-me";
    redirect.kind = sandbox::Fault::Kind::Redirect;
    redirect.location = url(run.sb, to, pathOf(to)).toLatin1();
    run.sb.addFault(redirect);

    // With explicitCookie the first request names the session itself, so the row shows that the
    // client drops it at the host change rather than never having had it.
    const QString cookieLine =
        explicitCookie ? QString::fromLatin1("Cookie: " + session->cookieName + '=' + session->cookie)
                       : QString();
    HttpOutcome outcome;
    HttpGetText(url(run.sb, from, u"/redirect-me"_s), cookieLine, &outcome);
    QVERIFY2(outcome.completed, qPrintable(outcome.errorText));

    // Without the session the shop admin sends the program on to the login page.
    const QList<sandbox::LoggedRequest> got = run.sb.requests();
    // got[0] is the redirected request and got[1] the one the redirect led to, so at least two
    // must have been logged.
    QVERIFY(got.size() >= 2);
    QCOMPARE(got[1].service, to);
    QCOMPARE(carriesSession(got[1], *session), carries);
}

QTEST_MAIN(TestCookieScope)
#include "test_cookie_scope.moc"
