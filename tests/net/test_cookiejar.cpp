/*
 * Checks CookieJar by feeding it Set-Cookie values as if answered from one address, then comparing
 * the Cookie header it builds for another address. Data rows cover the host, domain, path, secure
 * and expiry rules, and the order cookies are joined in. Other cases use signal spies to check
 * that cookieAdded and cookieRemoved fire only on real changes. These changes may come from stored
 * responses or from insertCookie, updateCookie and deleteCookie. A last case checks that
 * instance() hands out one jar that lives on the application's thread.
 */
#include "net/cookiejar.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a QUrl from a Latin-1 literal to keep the data rows short; every literal passed here is
// plain ASCII.
QUrl url(const char* text)
{
    return QUrl(QString::fromLatin1(text));
}

} // namespace

class TestCookieJar : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the Set-Cookie values, the address they were answered from, the address asked
    // for, and the exact Cookie header expected; an empty QByteArray means nothing may be sent.
    void sendsWhatMatches_data()
    {
        QTest::addColumn<QList<QByteArray>>("setCookies");
        QTest::addColumn<QUrl>("from");
        QTest::addColumn<QUrl>("to");
        QTest::addColumn<QByteArray>("header");
        const QUrl shop = url("http://shop.example.com/login");
        QTest::newRow("same host") << QList<QByteArray>{"a=1"} << shop << url("http://shop.example.com/")
                                   << QByteArray("a=1");
        QTest::newRow("other host") << QList<QByteArray>{"a=1"} << shop << url("http://other.example.com/")
                                    << QByteArray();
        // A cookie without Domain belongs to its exact host only, so a deeper subdomain of
        // shop.example.com gets nothing.
        QTest::newRow("host-only not to subdomain")
            << QList<QByteArray>{"a=1"} << shop << url("http://x.shop.example.com/") << QByteArray();
        // With Domain=example.com the cookie widens to the parent domain, so a sibling host
        // receives it.
        QTest::newRow("domain cookie to sibling") << QList<QByteArray>{"a=1; Domain=example.com"} << shop
                                                  << url("http://www.example.com/") << QByteArray("a=1");
        QTest::newRow("foreign domain refused")
            << QList<QByteArray>{"a=1; Domain=other.org"} << shop << url("http://other.org/") << QByteArray();
        // Domain=com would cover every .com host, so the jar must refuse it even though com is a
        // suffix of the sending host.
        QTest::newRow("public suffix refused")
            << QList<QByteArray>{"a=1; Domain=com"} << shop << url("http://www.example.com/") << QByteArray();
        QTest::newRow("path outside")
            << QList<QByteArray>{"a=1; Path=/a"} << shop << url("http://shop.example.com/b") << QByteArray();
        // Without Path the default is the folder of the sending address: /a/b gives /a, so /b lies
        // outside and /a/c (next row) inside.
        QTest::newRow("default path is the folder")
            << QList<QByteArray>{"a=1"} << url("http://shop.example.com/a/b")
            << url("http://shop.example.com/b") << QByteArray();
        QTest::newRow("default path inside") << QList<QByteArray>{"a=1"} << url("http://shop.example.com/a/b")
                                             << url("http://shop.example.com/a/c") << QByteArray("a=1");
        QTest::newRow("path inside") << QList<QByteArray>{"a=1; Path=/a"} << shop
                                     << url("http://shop.example.com/a/c") << QByteArray("a=1");
        QTest::newRow("secure not over http")
            << QList<QByteArray>{"a=1; Secure"} << shop << url("http://shop.example.com/") << QByteArray();
        QTest::newRow("secure over https") << QList<QByteArray>{"a=1; Secure"} << shop
                                           << url("https://shop.example.com/") << QByteArray("a=1");
        // Cookies are joined with a semicolon and a space, the longer path first: /a/b comes
        // before / although it was stored second.
        QTest::newRow("longest path first")
            << QList<QByteArray>{"short=1; Path=/", "long=2; Path=/a/b"} << shop
            << url("http://shop.example.com/a/b/c") << QByteArray("long=2; short=1");
        // One value holding a newline carries two cookies, and both are stored.
        QTest::newRow("several in one value") << QList<QByteArray>{"a=1\nb=2"} << shop
                                              << url("http://shop.example.com/") << QByteArray("a=1; b=2");
        // Max-Age=0 expires at once, so the cookie is never kept.
        QTest::newRow("expired never stored")
            << QList<QByteArray>{"a=1; Max-Age=0"} << shop << url("http://shop.example.com/") << QByteArray();
        // Cookies do not separate by port: stored from 8081, sent to 8082 on the same address.
        QTest::newRow("port does not matter") << QList<QByteArray>{"a=1"} << url("http://127.0.0.1:8081/")
                                              << url("http://127.0.0.1:8082/x") << QByteArray("a=1");
    }
    // A fresh jar for each row, so no row sees another's cookies.
    void sendsWhatMatches()
    {
        QFETCH(QList<QByteArray>, setCookies);
        QFETCH(QUrl, from);
        QFETCH(QUrl, to);
        QFETCH(QByteArray, header);
        CookieJar jar;
        jar.storeFromResponse(from, setCookies);
        QCOMPARE(jar.cookieHeaderFor(to), header);
    }

    // The steps run in order and each builds on the jar the one before left behind, so the counts
    // are running totals.
    void signalsEveryRealChange()
    {
        CookieJar jar;
        QSignalSpy added(&jar, &CookieJar::cookieAdded);
        QSignalSpy removed(&jar, &CookieJar::cookieRemoved);
        const QUrl shop = url("http://shop.example.com/");

        jar.storeFromResponse(shop, {"a=1"});
        QCOMPARE(added.size(), 1);

        jar.storeFromResponse(shop, {"a=1"}); // the same cookie again changes nothing
        QCOMPARE(added.size(), 1);

        jar.storeFromResponse(shop, {"a=2"}); // replaced
        QCOMPARE(added.size(), 2);
        // The spy keeps the emitted QNetworkCookie as the first argument; value 2 shows the
        // replacing cookie is what was announced.
        QCOMPARE(added.last().at(0).value<QNetworkCookie>().value(), QByteArray("2"));
        QCOMPARE(jar.everyCookie().size(), 1);
        QCOMPARE(jar.cookieHeaderFor(shop), QByteArray("a=2"));

        jar.storeFromResponse(shop, {"a=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}); // deleted by expiry
        // An expiry date in the past removes the stored a, and the removal carries the cookie's
        // name.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.last().at(0).value<QNetworkCookie>().name(), QByteArray("a"));
        QCOMPARE(jar.cookieHeaderFor(shop), QByteArray());

        jar.storeFromResponse(shop, {"gone=1; Max-Age=0"}); // nothing to delete: no signal
        QCOMPARE(removed.size(), 1);

        // b and c are added, then clear removes both and announces each, taking removals from 1 to
        // 3.
        jar.storeFromResponse(shop, {"b=1", "c=1"});
        jar.clear();
        QCOMPARE(removed.size(), 3);
        QVERIFY(jar.everyCookie().isEmpty());
    }

    // Edits made through insertCookie, updateCookie and deleteCookie must emit the same signals as
    // stored responses.
    void browserSideChangesAreSignalledToo()
    {
        CookieJar jar;
        QSignalSpy added(&jar, &CookieJar::cookieAdded);
        QSignalSpy removed(&jar, &CookieJar::cookieRemoved);
        QNetworkCookie cookie("_tb_token_", "t1");
        // The leading dot makes it a domain cookie, so admin.example.com receives it.
        cookie.setDomain(u".example.com"_s);
        cookie.setPath(u"/"_s);
        QVERIFY(jar.insertCookie(cookie));
        QCOMPARE(jar.cookieHeaderFor(url("http://admin.example.com/x")), QByteArray("_tb_token_=t1"));
        cookie.setValue("t2");
        QVERIFY(jar.updateCookie(cookie));
        // The update counts as an addition, so the insert and the update make two.
        QCOMPARE(added.size(), 2);
        QVERIFY(jar.deleteCookie(cookie));
        // Deleting a cookie that is no longer there reports false and emits nothing, so removals
        // stay at 1.
        QVERIFY(!jar.deleteCookie(cookie));
        QCOMPARE(removed.size(), 1);
    }

    void oneProgramWideJar()
    {
        // instance() must hand out the same object on every call, and that object must belong to
        // the application's thread.
        QCOMPARE(&CookieJar::instance(), &CookieJar::instance());
        QCOMPARE(CookieJar::instance().thread(), QCoreApplication::instance()->thread());
    }
};

// Runs the cases under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestCookieJar)
#include "test_cookiejar.moc"
