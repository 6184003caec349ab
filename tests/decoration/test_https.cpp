// The program against the sandbox over https: a whole decoration when the peers' certificate
// comes from the authority the settings name, and nothing sent at all when it does not.
#include "decorationwindow.h"

#include "catalogue/templateservice.h"
#include "net/http.h"
#include "sandbox/sandbox.h"
#include "site/steps.h"
#include "support/netlimits.h"
#include "support/overrides.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"
#include "toolkit/settings.h"

#include <QTest>

using namespace Qt::StringLiterals;
using sandbox::CertificateKind;
using sandbox::Service;

// Registering CertificateKind as a metatype is what lets QTest::addColumn and QFETCH carry it in
// the data-driven test below.
Q_DECLARE_METATYPE(sandbox::CertificateKind)

namespace {

// A fixed moment handed to ScopedClock in both decoration tests, so a run does not depend on when
// the test happens to execute.
const QDateTime kNow(QDate(2024, 3, 5), QTime(7, 8, 9));

// Every sandbox in these tests starts from these options, so the rows differ only in the
// certificate the sandbox presents.
sandbox::Options tlsOptions(CertificateKind certificate)
{
    sandbox::Options options = sandbox::Options::anyPorts();
    options.tls = true;
    options.certificate = certificate;
    return options;
}

} // namespace

class TestHttps : public QObject
{
    Q_OBJECT
private slots:
    // Each test function gets its own ScopedMessageBoxAnswer, so any message box raised during a
    // run is answered with Ok; cleanup ends that scope before the next function starts.
    void init() { m_answers.emplace(toolkit::MessageBox::AnswerOk); }
    void cleanup() { m_answers.reset(); }

    void settingsPointAtHttps();
    void decorationOverHttps();
    void refusedCertificateSendsNothing_data();
    void refusedCertificateSendsNothing();

private:
    // This is an optional so that init and cleanup can create and destroy the answer scope once
    // per test function.
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
};

void TestHttps::settingsPointAtHttps()
{
    testsupport::SandboxRun run;
    // If the sandbox fails to start, its own error text becomes the failure message.
    QVERIFY2(run.start(tlsOptions(CertificateKind::Valid)), qPrintable(run.sb.errorText()));
    const toolkit::Settings& s = toolkit::settings();
    // With a TLS sandbox running, every service base and the shop address prefix must use https; a
    // failing entry is printed as it stands.
    for (const QString& base : {s.templateApi().base(), s.updateFeed().base(), s.shopAdmin().base(),
                                s.openApi().base(), s.store().base(), s.shopAddressPrefix})
        QVERIFY2(base.startsWith("https://"_L1), qPrintable(base));
    QCOMPARE(s.loginScheme, u"https"_s);
    // The authority file the settings name must exist and hold a PEM certificate, since the
    // refusal rows below depend on trusting exactly this authority.
    QVERIFY(QFile::exists(s.caFile));
    QFile ca(s.caFile);
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QByteArray pem = ca.readAll();
    QVERIFY(pem.startsWith("-----BEGIN CERTIFICATE-----"));
    QVERIFY(!pem.contains("PRIVATE KEY")); // the key never leaves the sandbox
}

void TestHttps::decorationOverHttps()
{
    testsupport::SandboxRun run;
    QVERIFY2(run.start(tlsOptions(CertificateKind::Valid)), qPrintable(run.sb.errorText()));
    testsupport::ScopedClock clock(kNow);
    DecorationWindow w;
    const std::optional<testsupport::ShopLogin> login = run.logInToShop(u"basic"_s, u"basic123"_s);
    QVERIFY(login);
    w.context() = login->context;
    w.logIn(login->nick, login->shopUrl, login->edition);
    const TemplateDetailAnswer detail = FetchTemplateDetail(101);
    QVERIFY(!detail.detail.shopclassinfo.isEmpty());
    // The release count and the request log are taken after login and the detail fetch, so the
    // checks after the click count only what the decoration itself did.
    const int releasesBefore = run.sb.shop(sandbox::Sandbox::kBasicShopId)->releaseCount;
    run.sb.clearRequests();

    w.Option1[0]->setChecked(true);
    w.templateId = 101;
    w.detail = detail.detail;
    // The detail fetched over https above is given to the window before the click, so the whole
    // run goes over TLS with a valid certificate.
    w.Command2->click();

    QCOMPARE(w.ZxProgress->text(), u"站点发布完成!"_s);
    QVERIFY(toolkit::MessageBox::takeShown().isEmpty());
    QCOMPARE(run.sb.shop(sandbox::Sandbox::kBasicShopId)->releaseCount, releasesBefore + 1);
    QVERIFY(!run.sb.requests(Service::ShopAdmin).isEmpty());
    // Exactly one open API call and one template API call are expected; any retry or duplicate
    // would show up here.
    QCOMPARE(run.sb.requests(Service::OpenApi).size(), 1);
    QCOMPARE(run.sb.requests(Service::TemplateApi).size(), 1); // the feedback
}

void TestHttps::refusedCertificateSendsNothing_data()
{
    // The first three rows trust the sandbox's authority and break the certificate itself; the
    // last row keeps a valid certificate but leaves the sandbox's authority untrusted.
    QTest::addColumn<CertificateKind>("certificate");
    QTest::addColumn<bool>("trustTheRun"); // else the system's store alone
    QTest::addColumn<QString>("reason");   // in libcurl's words
    QTest::newRow("expired") << CertificateKind::Expired << true << u"expired"_s;
    QTest::newRow("for another host") << CertificateKind::OtherHost << true << u"127.0.0."_s;
    QTest::newRow("unknown authority") << CertificateKind::UnknownAuthority << true << u"certificate"_s;
    QTest::newRow("authority not configured") << CertificateKind::Valid << false << u"certificate"_s;
}

void TestHttps::refusedCertificateSendsNothing()
{
    QFETCH(CertificateKind, certificate);
    QFETCH(bool, trustTheRun);
    QFETCH(QString, reason);
    testsupport::SandboxRun run;
    QVERIFY2(run.start(tlsOptions(certificate)), qPrintable(run.sb.errorText()));
    // Held in an optional so the override exists only for the row that needs it and ends with the
    // test.
    std::optional<testsupport::ScopedTrustedCaFile> systemStore;
    if (!trustTheRun)
        systemStore.emplace(QString());
    testsupport::ScopedClock clock(kNow);
    DecorationWindow w;
    const std::optional<testsupport::ShopLogin> login = run.logInToShop(u"basic"_s, u"basic123"_s);
    QVERIFY(login);
    w.context() = login->context;
    w.logIn(login->nick, login->shopUrl, login->edition);

    // A plain request: refused before it is sent, and said so.
    HttpOutcome outcome;
    // On a refused certificate the text returned is empty; only the outcome tells a refusal apart
    // from an empty answer.
    QCOMPARE(HttpGetText(templateDetailAddress(101), QString(), &outcome), QString());
    QVERIFY(outcome.certificateRejected);
    QVERIFY(!outcome.completed);
    QVERIFY2(outcome.errorText.startsWith("the peer's certificate is not trusted"_L1),
             qPrintable(outcome.errorText));
    QVERIFY2(outcome.errorText.contains(reason), qPrintable(outcome.errorText));

    // A decoration stops at its first step, names the reason and sends nothing.
    // The template's detail as the service would have sent it, had it been reachable.
    w.Option1[0]->setChecked(true);
    w.templateId = 101;
    // The basic caption matches the basic shop, so the edition check passes and the run reaches
    // its first network step, where the certificate is refused.
    w.detail.shopversion = editionCaption(Edition::Basic);
    w.Command2->click();
    QCOMPARE(w.ZxProgress->text(), site::failureText(site::Step::Layout, site::StepFailure::Untrusted));
    QVERIFY(w.ZxProgress->text().contains(u"安全证书"_s));
    // The sandbox recorded no request at all, so the refusal happened before anything was sent.
    QVERIFY(run.sb.requests().isEmpty());
    QCOMPARE(run.sb.shop(sandbox::Sandbox::kBasicShopId)->releaseCount, 0); // as the sandbox made it
}

QTEST_MAIN(TestHttps)
#include "test_https.moc"
