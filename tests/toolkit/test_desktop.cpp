/*
 * Table-driven test of toolkit::openInBrowser. Each row pairs a link as written with the exact
 * encoded bytes the browser opener must receive, or with an empty array when nothing may be handed
 * over. A scoped opener stands in for the desktop's browser during each row, so no browser starts
 * and every hand-over is recorded.
 */
#include "toolkit/desktop.h"

#include "support/overrides.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Links go to the desktop's browser with what a strict parser refuses encoded, as page
// requests send it; only http and https addresses go at all.
class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void linksOpenEncoded_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("opened"); // empty: not handed over
        QTest::newRow("plain") << u"http://view/tpl1.htm"_s << QByteArray("http://view/tpl1.htm");
        QTest::newRow("https") << u"https://view/tpl1.htm"_s << QByteArray("https://view/tpl1.htm");
        // The space becomes %20 in the bytes handed over.
        QTest::newRow("space") << u"http://view/tpl 1.htm"_s << QByteArray("http://view/tpl%201.htm");
        // The bar and the next three rows are each percent-encoded; the host and the rest of the
        // path keep their characters.
        QTest::newRow("bar") << u"http://view/a|b.htm"_s << QByteArray("http://view/a%7Cb.htm");
        QTest::newRow("open brace") << u"http://view/a{b.htm"_s << QByteArray("http://view/a%7Bb.htm");
        QTest::newRow("close brace") << u"http://view/a}b.htm"_s << QByteArray("http://view/a%7Db.htm");
        QTest::newRow("caret") << u"http://view/a^b.htm"_s << QByteArray("http://view/a%5Eb.htm");
        // A valid escape already in the link is kept as it stands, not encoded again into %2520.
        QTest::newRow("encoded space kept")
            << u"http://view/tpl%201.htm"_s << QByteArray("http://view/tpl%201.htm");
        // A percent sign without two hex digits after it is encoded itself, as %25.
        QTest::newRow("lone percent") << u"http://view/100%.htm"_s << QByteArray("http://view/100%25.htm");
        // The query is encoded as well, while its ? & and = separators stay as they are.
        QTest::newRow("query") << u"https://view/t.htm?id=1 2&c={x}"_s
                               << QByteArray("https://view/t.htm?id=1%202&c=%7Bx%7D");
        // Non-ASCII letters go out as the percent-encoded bytes of their UTF-8 form.
        QTest::newRow("non-ascii and space")
            << u"http://view/模板 1.htm"_s << QByteArray("http://view/%E6%A8%A1%E6%9D%BF%201.htm");
        // This row and the next three carry a space that would need encoding, yet the scheme alone
        // refuses them, whatever else the link holds.
        QTest::newRow("other scheme, space") << u"ftp://view/tpl 1.htm"_s << QByteArray();
        QTest::newRow("file, space") << u"file:///tmp/tpl 1.htm"_s << QByteArray();
        QTest::newRow("script, space") << u"javascript:alert(1) //"_s << QByteArray();
        QTest::newRow("mail, space") << u"mailto:a b@view"_s << QByteArray();
        // A space in the host cannot be encoded away, so the link is refused.
        QTest::newRow("space in the host") << u"http://vi ew/tpl.htm"_s << QByteArray();
        QTest::newRow("no host") << u"http:///tpl 1.htm"_s << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void linksOpenEncoded()
    {
        QFETCH(QString, written);
        QFETCH(QByteArray, opened);
        QList<QByteArray> handedOver;
        const testsupport::ScopedBrowserOpener opener(
            [&handedOver](const QUrl& url) { handedOver.append(url.toEncoded()); });
        // The result is true exactly when the row expects a hand-over.
        QCOMPARE(toolkit::openInBrowser(written), !opened.isEmpty());
        // The whole list is compared, so a second hand-over for one link fails the row too.
        QCOMPARE(handedOver, opened.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{opened});
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
