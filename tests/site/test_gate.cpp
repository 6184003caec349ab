// The request gate against a loopback peer: the first failure stops what follows, reads sent
// together are judged each on its own, and each shop's requests carry its own cookies only.
#include "net/cookiejar.h"
#include "site/gate.h"
#include "support/overrides.h"
#include "support/testserver.h"

#include "site/pages.h"

#include <QTest>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;
using site::Step;
using site::StepFailure;

// Registering StepFailure lets it serve as a QTest data column and as a QFETCH type.
Q_DECLARE_METATYPE(StepFailure)

class TestGate : public QObject
{
    Q_OBJECT

    TestServer m_peer;
    // The counters are atomic because httplib runs handlers on its own threads while the test
    // thread reads them.
    std::atomic_int m_okHits{0};
    std::atomic_int m_listReads{0};
    std::atomic_int m_limitedReads{0}; // how many list reads are answered with the call limit
    // Settings are held in an optional so they can be built in initTestCase and stay in force for
    // every test of the class.
    std::optional<testsupport::ScopedSettings> m_settings;

    QString at(const char* path) const { return m_peer.base() + QLatin1StringView(path); }

private slots:
    void initTestCase()
    {
        httplib::Server& s = m_peer.server;
        s.Get("/ok", [this](const httplib::Request&, httplib::Response& res) {
            ++m_okHits;
            res.set_content("ok", "text/plain");
        });
        // /fail answers 500, which the gate judges an error status.
        s.Get("/fail", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        // /expired redirects to the login page, and the settings below put that page on the login
        // host.
        s.Get("/expired", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/member/login.jhtml");
        });
        s.Get("/member/login.jhtml", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("login", "text/plain");
        });
        // The echo route answers with the method and the Cookie header it received. With ?set=v it
        // also sets cookie last=v, so a test sees what was sent and what was stored.
        const auto echo = [](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("set"))
                res.set_header("Set-Cookie", "last=" + req.get_param_value("set") + "; Path=/");
            res.set_content(req.method + " " + req.get_header_value("Cookie"), "text/plain");
        };
        s.Get("/router/rest", [this](const httplib::Request&, httplib::Response& res) {
            // Post-increment means the first m_limitedReads reads get the limit answer. With 2,
            // reads 0 and 1 are limited and the third read gets the one-category list.
            const bool limited = m_listReads++ < m_limitedReads;
            res.set_content(limited
                                ? "<error_response><code>7</code><msg>App Call Limited</msg>"
                                  "<sub_msg>This ban will last for 1 more seconds</sub_msg></error_response>"
                                : "<sellercats_list_get_response><seller_cats list=\"true\"><seller_cat>"
                                  "<cid>1</cid><name>a</name></seller_cat></seller_cats>"
                                  "</sellercats_list_get_response>",
                            "text/xml;charset=UTF-8");
        });
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        m_peer.start();
        QVERIFY(m_peer.port() > 0);

        // The shop-admin, login and open-API sites all point at the loopback peer over http.
        // Relative posts and category reads reach it, and a redirect to /member/login.jhtml there
        // counts as the login page.
        toolkit::Settings settings = toolkit::Settings::defaults();
        settings.shopAdminScheme = settings.loginScheme = u"http"_s;
        settings.shopAdminHost = settings.loginHost = m_peer.hostAndPort();
        settings.openApiScheme = u"http"_s;
        settings.openApiHost = m_peer.hostAndPort();
        m_settings.emplace(settings);
    }

    void firstFailureStopsWhatFollows()
    {
        const ShopSession shop;
        site::Gate gate(shop);
        m_okHits = 0;
        QCOMPARE(gate.get(Step::Layout, at("/ok")), u"ok"_s);
        QVERIFY(!gate.failed());
        // The failing step is recorded along with its failure, so later text can name the step.
        gate.get(Step::Style, at("/fail"));
        QCOMPARE(gate.failure(), StepFailure::ErrorStatus);
        QCOMPARE(gate.failedStep(), Step::Style);
        // Refused before it goes out: the peer sees nothing more, and the first failure stays.
        QCOMPARE(gate.get(Step::Publication, at("/ok")), QString());
        QCOMPARE(gate.post(Step::ShopSign, u"/echo"_s, u"a=1"_s), QString());
        // Refusing a later step keeps Style as the failed step.
        gate.refuse(Step::Categories);
        // Only the first /ok reached the peer, so the requests after the failure were never sent.
        QCOMPARE(m_okHits.load(), 1);
        QCOMPARE(gate.failedStep(), Step::Style);
    }

    void readsTogetherAreJudgedEachOnItsOwn()
    {
        const ShopSession shop;
        // The gate is const here, and it stays unfailed after reads that failed, because
        // readTogether judges each read on its own reply without recording it on the gate.
        const site::Gate gate(shop);
        const QList<site::Reply> replies =
            gate.readTogether({{at("/ok")}, {at("/fail")}, {at("/expired")}, {at("/ok"), true}});
        QCOMPARE(replies.size(), 4);
        QCOMPARE(replies.at(0).failure, StepFailure::None);
        QCOMPARE(replies.at(0).text, u"ok"_s);
        QCOMPARE(replies.at(1).failure, StepFailure::ErrorStatus);
        // A redirect that ends on the login page is judged an expired login, not a success.
        QCOMPARE(replies.at(2).failure, StepFailure::LoginExpired);
        QCOMPARE(replies.at(3).text, u"ok"_s);
        QVERIFY(!gate.failed());
    }

    void eachShopSendsAndKeepsItsOwnCookies()
    {
        const QUrl peer(m_peer.base() + u"/"_s);
        // Each shop gets its own jar with its own sid cookie, and the sessions point at those
        // jars.
        CookieJar jarA;
        CookieJar jarB;
        jarA.storeFromResponse(peer, {"sid=a; Path=/"});
        jarB.storeFromResponse(peer, {"sid=b; Path=/"});
        ShopSession a;
        a.jar = &jarA;
        ShopSession b;
        b.jar = &jarB;

        site::Gate gateA(a);
        // The GET carries only shop A's sid, and ?set=1 stores last=1 in jarA.
        QCOMPARE(gateA.get(Step::Layout, at("/echo?set=1")), u"GET sid=a"_s);
        // Form posts go to the shop-administration site of the settings.
        const QString posted = gateA.post(Step::ShopSign, u"/echo"_s, u"x=1"_s);
        // The post carries last=1, so what the earlier answer set was kept in jarA and sent again.
        QVERIFY2(posted.startsWith(u"POST "_s) && posted.contains(u"last=1"_s) && posted.contains(u"sid=a"_s),
                 qPrintable(posted));
        // Both of B's reads carry sid=b and not A's sid. The first of them sets last=2 in jarB.
        for (const site::Reply& r : site::Gate(b).readTogether({{at("/echo?set=2")}, {at("/echo")}}))
            QVERIFY2(r.text.startsWith(u"GET "_s) && r.text.contains(u"sid=b"_s) &&
                         !r.text.contains(u"sid=a"_s),
                     qPrintable(r.text));
        // What an answer sets stays with the shop it answered.
        QVERIFY(jarA.cookieHeaderFor(peer).contains("last=1") &&
                !jarA.cookieHeaderFor(peer).contains("last=2"));
        QVERIFY(jarB.cookieHeaderFor(peer).contains("last=2") &&
                !jarB.cookieHeaderFor(peer).contains("sid=a"));
        // The program-wide jar gained nothing from either shop's requests.
        QVERIFY(CookieJar::instance().cookieHeaderFor(peer).isEmpty());
    }

    void callLimitIsRead_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("seconds"); // -1: not the limit's answer
        // A ban's seconds are read from sub_msg, in plural or singular form. Code 7 with no time
        // gives zero, and any other answer is not a limit.
        QTest::newRow("limited, for 3 s")
            << u"<error_response><code>7</code><msg>App Call Limited</msg><sub_msg>This ban will last for 3 "
               u"more seconds</sub_msg></error_response>"_s
            << 3;
        QTest::newRow("limited, for a second")
            << u"<error_response><code>7</code><sub_msg>This ban will last for 1 more second</sub_msg>"
               u"</error_response>"_s
            << 1;
        QTest::newRow("limited, no time said") << u"<error_response><code>7</code></error_response>"_s << 0;
        QTest::newRow("another error") << u"<error_response><code>25</code></error_response>"_s << -1;
        QTest::newRow("a list") << u"<sellercats_list_get_response></sellercats_list_get_response>"_s << -1;
        QTest::newRow("nothing") << QString() << -1;
    }

    void callLimitIsRead()
    {
        QFETCH(QString, answer);
        QFETCH(int, seconds);
        const std::optional<std::chrono::seconds> ban = site::callLimitedFor(answer);
        QCOMPARE(ban.has_value(), seconds >= 0);
        if (ban)
            QCOMPARE(ban->count(), seconds);
    }

    // An application over the open API's call limit waits as long as the answer says and reads
    // the list again, a bounded number of times; a window's close ends the wait at once.
    void callLimitIsWaitedOut_data()
    {
        // limited is how many reads the peer answers with the limit, and reads is how many reads
        // the test expects.
        QTest::addColumn<int>("limited");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("reads");
        QTest::addColumn<StepFailure>("failure");
        // Two limited reads plus the successful one make three reads, and no failure.
        QTest::newRow("limited twice") << 2 << false << 3 << StepFailure::None;
        // If every read is limited, the gate stops after kLimitedRetries + 1 reads and reports an
        // error status.
        QTest::newRow("limited past the bound")
            << 100 << false << site::Gate::kLimitedRetries + 1 << StepFailure::ErrorStatus;
        // Cancelling 100 ms in, during the 1-second wait the answer asks for, ends the wait after
        // the first read.
        QTest::newRow("closed while waiting") << 100 << true << 1 << StepFailure::Cancelled;
    }

    void callLimitIsWaitedOut()
    {
        QFETCH(int, limited);
        QFETCH(bool, cancelled);
        QFETCH(int, reads);
        QFETCH(StepFailure, failure);
        // The peer's counters persist across data rows, so each row resets them.
        m_listReads = 0;
        m_limitedReads = limited;
        ShopSession shop;
        shop.nick = u"a"_s;
        std::atomic_bool cancel{false};
        if (cancelled)
            QTimer::singleShot(100, [&cancel] { cancel = true; });
        site::Gate gate(shop, &cancel);
        const QString list = gate.categoryList(Step::Categories);
        QCOMPARE(gate.failure(), failure);
        QCOMPARE(m_listReads.load(), reads);
        if (failure == StepFailure::None) {
            // On success the text is the peer's list, which parses into its single category.
            QCOMPARE(site::readCategories(list).value_or(QList<site::Category>()).size(), 1);
        } else {
            QCOMPARE(gate.failedStep(), Step::Categories);
            QCOMPARE(list, QString());
        }
    }

    void signedCategoryListNamesTheShop()
    {
        ShopSession shop;
        // The & in the nick must be sent as %26, so that it does not split the signed query into
        // another parameter.
        shop.nick = u"a&b"_s;
        const QString address = site::Gate(shop).categoryListAddress();
        QVERIFY(address.startsWith(toolkit::settings().openApi().base() + u"/router/rest?"_s));
        QVERIFY(address.contains(u"&nick=a%26b&"_s));
        QVERIFY(address.contains(u"&sign="_s));
    }
};

QTEST_MAIN(TestGate)
#include "test_gate.moc"
