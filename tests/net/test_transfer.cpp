#include "net/idlewindow.h"
#include "net/redirect.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(net::RedirectStep)

namespace {

constexpr int kMaxRedirects = 3;
const QByteArray kNext = "http://127.0.0.1/next";

} // namespace

// The pieces of a transfer that need no socket.
class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void redirect_data()
    {
        using net::RedirectStep;
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("redirectsSoFar");
        QTest::addColumn<RedirectStep>("step");
        QTest::addColumn<QByteArray>("nextMethod");
        QTest::addColumn<bool>("dropBody");
        QTest::newRow("200 is the answer")
            << "GET"_ba << 200 << kNext << 0 << RedirectStep::Stop << ""_ba << false;
        QTest::newRow("304 is no redirect")
            << "GET"_ba << 304 << kNext << 0 << RedirectStep::Stop << ""_ba << false;
        QTest::newRow("301 after GET")
            << "GET"_ba << 301 << kNext << 0 << RedirectStep::Follow << "GET"_ba << false;
        QTest::newRow("301 after POST")
            << "POST"_ba << 301 << kNext << 0 << RedirectStep::Follow << "GET"_ba << true;
        QTest::newRow("302 after POST")
            << "POST"_ba << 302 << kNext << 0 << RedirectStep::Follow << "GET"_ba << true;
        QTest::newRow("303 after POST")
            << "POST"_ba << 303 << kNext << 0 << RedirectStep::Follow << "GET"_ba << true;
        QTest::newRow("302 after PUT")
            << "PUT"_ba << 302 << kNext << 0 << RedirectStep::Follow << "PUT"_ba << false;
        QTest::newRow("303 after PUT")
            << "PUT"_ba << 303 << kNext << 0 << RedirectStep::Follow << "GET"_ba << true;
        QTest::newRow("303 after HEAD")
            << "HEAD"_ba << 303 << kNext << 0 << RedirectStep::Follow << "HEAD"_ba << true;
        QTest::newRow("307 keeps method and body")
            << "POST"_ba << 307 << kNext << 0 << RedirectStep::Follow << "POST"_ba << false;
        QTest::newRow("308 keeps method and body")
            << "POST"_ba << 308 << kNext << 0 << RedirectStep::Follow << "POST"_ba << false;
        QTest::newRow("https in capitals") << "GET"_ba << 302 << "HTTPS://127.0.0.1/next"_ba << 0
                                           << RedirectStep::Follow << "GET"_ba << false;
        QTest::newRow("ftp") << "GET"_ba << 302 << "ftp://127.0.0.1/next"_ba << 0 << RedirectStep::Stop
                             << ""_ba << false;
        QTest::newRow("file") << "GET"_ba << 301 << "file:///etc/hostname"_ba << 0 << RedirectStep::Stop
                              << ""_ba << false;
        // libcurl makes a relative Location absolute; one it could not is not followed.
        QTest::newRow("relative") << "GET"_ba << 302 << "/next"_ba << 0 << RedirectStep::Stop << ""_ba
                                  << false;
        QTest::newRow("no location") << "GET"_ba << 302 << ""_ba << 0 << RedirectStep::Stop << ""_ba << false;
        QTest::newRow("last one allowed")
            << "GET"_ba << 302 << kNext << kMaxRedirects - 1 << RedirectStep::Follow << "GET"_ba << false;
        QTest::newRow("hop limit") << "GET"_ba << 302 << kNext << kMaxRedirects << RedirectStep::TooMany
                                   << ""_ba << false;
        QTest::newRow("hop limit, not followable anyway")
            << "GET"_ba << 302 << "ftp://127.0.0.1/next"_ba << kMaxRedirects << RedirectStep::Stop << ""_ba
            << false;
    }
    void redirect()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(int, redirectsSoFar);
        QFETCH(net::RedirectStep, step);
        QFETCH(QByteArray, nextMethod);
        QFETCH(bool, dropBody);
        const net::RedirectDecision d =
            net::decideRedirect(method, status, location, redirectsSoFar, kMaxRedirects);
        QCOMPARE(d.step, step);
        QCOMPARE(d.method, nextMethod);
        QCOMPARE(d.url, step == net::RedirectStep::Follow ? location : QByteArray());
        QCOMPARE(d.dropBody, dropBody);
    }

    void credentialsAfterARedirect_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("hop");
        QTest::addColumn<bool>("keeps");
        const QByteArray admin = "http://127.0.0.4:18082/layout.htm?sid=1";
        QTest::newRow("the first hop") << admin << admin << true;
        QTest::newRow("same host, other path") << admin << "http://127.0.0.4:18082/x"_ba << true;
        QTest::newRow("same host, other port")
            << admin << "http://127.0.0.4:18084/member/login.jhtml"_ba << true;
        QTest::newRow("same host, https") << admin << "https://127.0.0.4/layout.htm"_ba << true;
        QTest::newRow("host in capitals") << "http://Admin.Example.com/a"_ba
                                          << "http://admin.example.COM/b"_ba << true;
        QTest::newRow("template service to the shop admin")
            << "http://127.0.0.2:18090/Api/x.aspx"_ba << admin << false;
        QTest::newRow("shop admin to the template service")
            << admin << "http://127.0.0.2:18090/Api/x.aspx"_ba << false;
        QTest::newRow("sub-domain") << "http://example.com/a"_ba
                                    << "http://admin.example.com/a"_ba << false;
        QTest::newRow("parent domain") << "http://admin.example.com/a"_ba
                                       << "http://example.com/a"_ba << false;
        QTest::newRow("first host as user name") << admin << "http://127.0.0.4:18082@127.0.0.2/x"_ba << false;
        QTest::newRow("no host") << "http:///x"_ba
                                 << "http:///y"_ba << false;
    }
    void credentialsAfterARedirect()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, hop);
        QFETCH(bool, keeps);
        QCOMPARE(net::keepsCredentials(first, hop), keeps);
    }

    void credentialHeaders_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("credential");
        QTest::newRow("cookie") << "Cookie: cookie2=abc"_ba << true;
        QTest::newRow("cookie in capitals") << "COOKIE : a=1"_ba << true;
        QTest::newRow("authorization") << "Authorization: Basic eDp5"_ba << true;
        QTest::newRow("proxy authorization") << "proxy-authorization: Basic eDp5"_ba << true;
        QTest::newRow("content type") << "Content-Type: application/x-www-form-urlencoded"_ba << false;
        QTest::newRow("cookie in a value") << "X-Note: Cookie: a=1"_ba << false;
        QTest::newRow("no colon") << "Cookie"_ba << false;
    }
    void credentialHeaders()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, credential);
        QCOMPARE(net::isCredentialHeader(line), credential);
    }

    void idleWindow_data()
    {
        // One window of a second, at least 16 bytes a second.
        QTest::addColumn<qint64>("moved");
        QTest::addColumn<int>("handlerMs");
        QTest::addColumn<int>("atMs");
        QTest::addColumn<bool>("passed");
        QTest::newRow("silent, before the limit") << qint64(0) << 0 << 999 << false;
        QTest::newRow("silent, at the limit") << qint64(0) << 0 << 1000 << true;
        QTest::newRow("enough bytes") << qint64(16) << 0 << 1000 << false;
        QTest::newRow("one byte short") << qint64(15) << 0 << 1000 << true;
        QTest::newRow("a longer window needs more") << qint64(16) << 0 << 2000 << true;
        QTest::newRow("handler time is not silence") << qint64(0) << 500 << 1499 << false;
        QTest::newRow("silence after handler time") << qint64(0) << 500 << 1500 << true;
    }
    void idleWindow()
    {
        QFETCH(qint64, moved);
        QFETCH(int, handlerMs);
        QFETCH(int, atMs);
        QFETCH(bool, passed);
        const net::IdleWindow::Clock::time_point start{};
        net::IdleWindow window(1000ms, 16, start);
        window.moved(moved);
        window.spentInHandlers(std::chrono::milliseconds(handlerMs));
        QCOMPARE(window.limitPassed(start + std::chrono::milliseconds(atMs)), passed);
    }

    void idleWindowStartsAgainAfterEnoughBytes()
    {
        const net::IdleWindow::Clock::time_point start{};
        net::IdleWindow window(1000ms, 16, start);
        window.moved(100);
        QVERIFY(!window.limitPassed(start + 1000ms));
        window.moved(110); // only 10 of them in the second window
        QVERIFY(!window.limitPassed(start + 1999ms));
        QVERIFY(window.limitPassed(start + 2000ms));
    }
};

QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
