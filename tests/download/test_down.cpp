/*
 * Exercises the Down pane against a local test server whose routes are set up once for all tests.
 * AsyncPic reads a picture and shows it either uncropped at the top-left or scaled to fit;
 * AsyncDown reads update bytes and hands them on with updateCompleted and updateProgress. Every
 * read that is accepted ends with exactly one readFinished carrying its name, while a bad address
 * is refused at once and starts nothing. Picture requests under /pics/ are recorded under a mutex,
 * so the tests can check how a loose address was encoded. Each test pixel depends on its position,
 * so screenshots show whether a picture was shifted or scaled.
 */
#include "download/down.h"

#include "support/netlimits.h"
#include "support/testserver.h"

#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Every pixel tells where it lies, so a shifted or scaled picture cannot pass.
QImage pattern(int width, int height)
{
    // Format_RGB32 matches the format that shot() converts grabs to, so pixel values compare
    // directly.
    QImage image(width, height, QImage::Format_RGB32);
    // For example, pixel (299, 0) of the 300-wide picture is (43, 0, 129), since 299 % 256 = 43
    // and 897 % 256 = 129. Pixel (0, 0) is always black, which the scaled-to-fit test relies on.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 3 + y * 5) % 256));
    return image;
}

// Encodes the picture again for every request; the handlers call this on the server thread.
std::string png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

QImage shot(QWidget& widget)
{
    // Converted so that grabbed pixels compare with the pattern's RGB32 pixels.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Compares the area of `image` at the top-left of `shown`.
bool showsAtTopLeft(const QImage& shown, const QImage& image, QSize area)
{
    // Only the top-left area is compared, so both images must be at least that large.
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (shown.pixel(x, y) != image.pixel(x, y))
                return false;
    return true;
}

} // namespace

class TestDown : public QObject
{
    Q_OBJECT

    TestServer m_server;
    // An address on a port that something listened on during initTestCase, used for reads that are
    // refused.
    QString m_closedAddress;
    // The big picture is larger than the 160x250 panes on both axes; the small one is smaller.
    const QImage m_big = pattern(300, 400);
    const QImage m_small = pattern(50, 60);
    // The update bytes, 200 KiB, filled in initTestCase.
    std::string m_update;
    QMutex m_mutex;
    // Appended on the server thread and read through takePictureTargets on the test thread, hence
    // m_mutex.
    QStringList m_pictureTargets; // of /pics/, as they arrived

    QStringList takePictureTargets()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_pictureTargets, {});
    }

    // Builds a full address on the test server from a path.
    QString at(const char* path) const { return m_server.base() + QString::fromLatin1(path); }

private slots:
    void initTestCase()
    {
        // Each byte is i*7 mod 256; for example, i = 37 gives 3. Since 7 and 256 share no factor,
        // every byte value appears once per 256 bytes, so a shifted or cut copy would not match.
        for (int i = 0; i < 200 * 1024; ++i)
            m_update.push_back(char(i * 7 % 256));
        m_server.server.Get("/big.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(png(m_big), "image/png");
        });
        m_server.server.Get("/small.png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(png(m_small), "image/png");
        });
        m_server.server.Get("/pics/.*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                QMutexLocker lock(&m_mutex);
                m_pictureTargets.append(QString::fromStdString(req.target));
            }
            res.set_content(png(m_small), "image/png");
        });
        m_server.server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            // Declared as a PNG while the body is text, so the read succeeds but decoding fails.
            res.set_content("no picture here", "image/png");
        });
        m_server.server.Get("/update.bin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_update, "application/octet-stream");
        });
        m_server.start();

        // A port that was free a moment ago: nothing listens there now.
        QTcpServer probe;
        // Listening on LocalHost without a port picks a free one. The probe is local to this
        // function, so nothing listens there once it returns.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        m_closedAddress = u"http://127.0.0.1:%1/small.png"_s.arg(probe.serverPort());
    }

    void largePictureShowsItsTopLeftPart()
    {
        Down pane;
        // The pane is smaller than the 300x400 picture in both directions, so only part of the
        // picture can show.
        pane.resize(160, 250);
        QSignalSpy finished(&pane, &Down::readFinished);
        QVERIFY(pane.AsyncPic(at("/big.png"), u"Pic"_s));
        QTRY_COMPARE(finished.count(), 1);
        // The stored picture keeps its full size; only the drawing is cropped.
        QCOMPARE(pane.picture().size(), m_big.size());
        const QImage shown = shot(pane);
        QCOMPARE(shown.size(), QSize(160, 250));
        // Every pixel of the 160x250 pane matches the picture's top-left pixels, so it is drawn
        // unscaled at the origin.
        QVERIFY(showsAtTopLeft(shown, m_big, shown.size()));
    }

    // The preview's sign panes: the whole picture, scaled down, its aspect kept.
    void scaledToFitShowsTheWholePicture_data()
    {
        QTest::addColumn<QSize>("pane");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QRect>("drawn");
        // Scale is the smaller of the two ratios, capped at 1, and the picture is centred. For
        // 300x400 in 150x250: min(0.5, 0.625) = 0.5 gives 150x200, with y = (250-200)/2 = 25. For
        // 300x100: min(1, 0.25) gives 75x100, with x = (300-75)/2 = 112.5, drawn at 112. The 50x60
        // picture in 300x100 would scale by min(6, 1.67), so it is capped at 1 and lands at x =
        // 125, y = 20.
        QTest::newRow("narrow pane") << QSize(150, 250) << u"/big.png"_s << QRect(0, 25, 150, 200);
        QTest::newRow("low pane") << QSize(300, 100) << u"/big.png"_s << QRect(112, 0, 75, 100);
        QTest::newRow("small picture stays its size")
            << QSize(300, 100) << u"/small.png"_s << QRect(125, 20, 50, 60);
    }

    void scaledToFitShowsTheWholePicture()
    {
        QFETCH(QSize, pane);
        QFETCH(QString, path);
        QFETCH(QRect, drawn);
        Down down;
        down.setScaledToFit(true);
        down.resize(pane);
        QSignalSpy finished(&down, &Down::readFinished);
        QVERIFY(down.AsyncPic(m_server.base() + path, u"Pic"_s));
        // The pane as it looks before any picture arrives, taken right after the read starts.
        const QImage empty = shot(down);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(down.pictureRect(), drawn);
        // Drawn there and nowhere else; the pattern's first pixel is black, unlike the pane.
        const QImage shown = shot(down);
        // Both corners of the expected rectangle changed, so the picture covers it fully; QRect's
        // bottomRight is its last pixel inside the rectangle.
        QVERIFY(shown.pixel(drawn.topLeft()) != empty.pixel(drawn.topLeft()));
        QVERIFY(shown.pixel(drawn.bottomRight()) != empty.pixel(drawn.bottomRight()));
        // Every pixel outside the rectangle is still the empty pane's.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!drawn.contains(x, y))
                    QCOMPARE(shown.pixel(x, y), empty.pixel(x, y));
    }

    void smallPictureShowsAtItsOwnSize()
    {
        Down pane;
        pane.resize(160, 250);
        const QImage empty = shot(pane);
        QSignalSpy finished(&pane, &Down::readFinished);
        QVERIFY(pane.AsyncPic(at("/small.png"), u"Pic"_s));
        QTRY_COMPARE(finished.count(), 1);
        const QImage shown = shot(pane);
        QVERIFY(showsAtTopLeft(shown, m_small, m_small.size()));
        // Everything to the right of or below the 50x60 picture stays the pane's background.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (x >= m_small.width() || y >= m_small.height())
                    QCOMPARE(shown.pixel(x, y), empty.pixel(x, y));
    }

    void onlyPicShowsAPicture()
    {
        Down pane;
        QSignalSpy finished(&pane, &Down::readFinished);
        QSignalSpy update(&pane, &Down::updateCompleted);
        // The names differ from Pic only in case, and AsyncDown uses update rather than Update;
        // none of these reads shows a picture or emits updateCompleted, yet all three still
        // finish.
        QVERIFY(pane.AsyncPic(at("/small.png"), u"pic"_s));
        QVERIFY(pane.AsyncPic(at("/small.png"), u"PIC"_s));
        QVERIFY(pane.AsyncDown(at("/small.png"), u"update"_s));
        QTRY_COMPARE(finished.count(), 3);
        QVERIFY(pane.picture().isNull());
        QCOMPARE(update.count(), 0);
    }

    void failedReadsKeepThePicture()
    {
        Down pane;
        QSignalSpy finished(&pane, &Down::readFinished);
        QVERIFY(pane.AsyncPic(at("/small.png"), u"Pic"_s));
        QTRY_COMPARE(finished.count(), 1);
        // The cache key identifies the image data, so an unchanged key shows the same picture was
        // kept, not just an equal one.
        const qint64 shownKey = pane.picture().cacheKey();

        QVERIFY(pane.AsyncPic(m_closedAddress, u"Pic"_s));    // refused
        QVERIFY(pane.AsyncPic(at("/text"), u"Pic"_s));        // no picture
        QVERIFY(pane.AsyncPic(at("/missing.png"), u"Pic"_s)); // 404 page
        // One read that succeeded plus three that failed; each failure still ends with a
        // readFinished.
        QTRY_COMPARE(finished.count(), 4);
        QCOMPARE(pane.picture().cacheKey(), shownKey);
    }

    void badAddressStartsNothing_data()
    {
        // Each address must be refused at once, with false from both calls.
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << u"   "_s;
        QTest::newRow("no scheme") << u"127.0.0.1/small.png"_s;
        QTest::newRow("other scheme") << u"ftp://127.0.0.1/small.png"_s;
        QTest::newRow("no host") << u"http://"_s;
        // What is encoded for a web address does not make another scheme one.
        QTest::newRow("other scheme, space") << u"ftp://127.0.0.1/tpl 1.png"_s;
        QTest::newRow("file, space") << u"file:///tmp/tpl 1.png"_s;
        // No http scheme, so encoding the space does not make it a web address.
        QTest::newRow("script, space") << u"javascript:alert(1) //"_s;
        QTest::newRow("space in the host") << u"http://127.0.0. 1/small.png"_s;
        // The address is not trimmed; a leading blank makes it invalid.
        QTest::newRow("space before the scheme") << u" http://127.0.0.1/small.png"_s;
    }

    void badAddressStartsNothing()
    {
        QFETCH(QString, address);
        Down pane;
        QSignalSpy finished(&pane, &Down::readFinished);
        QSignalSpy update(&pane, &Down::updateCompleted);
        QVERIFY(!pane.AsyncPic(address, u"Bad"_s));
        QVERIFY(!pane.AsyncDown(address, u"Update"_s));
        // A good read afterwards is the only one that ends.
        QVERIFY(pane.AsyncPic(at("/small.png"), u"Pic"_s));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), u"Pic"_s);
        QCOMPARE(update.count(), 0);
        QVERIFY(!pane.picture().isNull());
    }

    // A picture's address as a page writes it is read with what a strict parser refuses
    // encoded, as page requests send it; an escape already in place goes as it is.
    void looseAddressIsReadEncoded_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("target");
        // Characters a strict parser refuses are percent-encoded: a space becomes %20, | becomes
        // %7C, braces become %7B and %7D, and ^ becomes %5E. An existing %20 is kept, a % not
        // followed by an escape becomes %25, and non-ASCII text is sent as UTF-8 escapes, in the
        // query as well as the path.
        QTest::newRow("space") << u"/pics/tpl 1.png"_s << u"/pics/tpl%201.png"_s;
        QTest::newRow("bar") << u"/pics/a|b.png"_s << u"/pics/a%7Cb.png"_s;
        QTest::newRow("open brace") << u"/pics/a{b.png"_s << u"/pics/a%7Bb.png"_s;
        QTest::newRow("close brace") << u"/pics/a}b.png"_s << u"/pics/a%7Db.png"_s;
        QTest::newRow("caret") << u"/pics/a^b.png"_s << u"/pics/a%5Eb.png"_s;
        QTest::newRow("encoded space kept") << u"/pics/tpl%201.png"_s << u"/pics/tpl%201.png"_s;
        QTest::newRow("lone percent") << u"/pics/100%.png"_s << u"/pics/100%25.png"_s;
        QTest::newRow("in the query") << u"/pics/a.png?v=1 2|3"_s << u"/pics/a.png?v=1%202%7C3"_s;
        QTest::newRow("non-ascii and space")
            << u"/pics/模板 1.png"_s << u"/pics/%E6%A8%A1%E6%9D%BF%201.png"_s;
    }

    void looseAddressIsReadEncoded()
    {
        QFETCH(QString, written);
        QFETCH(QString, target);
        // Clears requests left over from earlier rows before this one reads.
        takePictureTargets();
        Down pane;
        QSignalSpy finished(&pane, &Down::readFinished);
        QVERIFY(pane.AsyncPic(m_server.base() + written, u"Pic"_s));
        QTRY_COMPARE(finished.count(), 1);
        // Exactly one request reached the server, carrying the encoded target.
        QCOMPARE(takePictureTargets(), QStringList(target));
        QCOMPARE(pane.picture().size(), m_small.size());
    }

    // An update read: bytes are reported with updateProgress and handed over with updateCompleted,
    // and it also ends with readFinished.
    void updateHandsOnStatusAndBytes()
    {
        Down pane;
        QSignalSpy update(&pane, &Down::updateCompleted);
        QSignalSpy finished(&pane, &Down::readFinished);
        QSignalSpy progress(&pane, &Down::updateProgress);
        QVERIFY(pane.AsyncDown(at("/update.bin"), u"Update"_s));
        QTRY_COMPARE(update.count(), 1);
        QVERIFY(!progress.isEmpty());
        // The last progress value is the full size, 204800 bytes.
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(m_update.size()));
        // The first argument is the status text, which is non-empty for an answered request; the
        // second argument is the bytes, unchanged.
        QVERIFY(!update.at(0).at(0).toString().isEmpty());
        QCOMPARE(update.at(0).at(1).toByteArray(), QByteArray::fromStdString(m_update));
        QCOMPARE(finished.count(), 1);
        QVERIFY(pane.picture().isNull());

        // A refused update still emits updateCompleted, with an empty status and no bytes, so
        // callers always hear back.
        QVERIFY(pane.AsyncDown(m_closedAddress, u"Update"_s));
        QTRY_COMPARE(update.count(), 2);
        QCOMPARE(update.at(1).at(0).toString(), QString());
        QCOMPARE(update.at(1).at(1).toByteArray(), QByteArray());
    }

    // A new build takes minutes on a slow line: its read is held to the download's deadline,
    // not to a page's. The build's second half waits until a page read started after it has
    // already run out of time.
    void updateReadOutlastsThePageDeadline()
    {
        // Page, form and picture reads get 300 ms while downloads get ten minutes; the scoped
        // object keeps these limits for this test only.
        net::Limits limits = net::limits();
        limits.pageDeadline = std::chrono::milliseconds(300);
        limits.formDeadline = limits.pageDeadline;
        limits.pictureDeadline = limits.pageDeadline;
        limits.downloadDeadline = std::chrono::minutes(10);
        const testsupport::ScopedNetLimits scoped(limits);

        // The handlers capture build, half and slow by reference. Since slow is declared after
        // them, its server stops before they go out of scope.
        const std::string build = m_update;
        const size_t half = build.size() / 2;
        GatedServer slow;
        slow.peer.server.Get("/build.bin", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(build.size(), "application/octet-stream",
                                     [&](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call writes bytes [0, half). The call at
                                         // offset half blocks on the gate, and if wait() reports
                                         // false the provider returns false and the transfer is
                                         // cut. For the 204800 update bytes, half is 102400.
                                         if (offset >= half && !slow.gate.wait())
                                             return false;
                                         const size_t end = offset < half ? half : build.size();
                                         return sink.write(build.data() + offset, end - offset);
                                     });
        });
        // The page handler blocks on the same gate, so a page read cannot finish within its 300
        // ms.
        slow.peer.server.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
            slow.gate.wait();
            res.set_content("late", "text/plain");
        });
        slow.peer.start();

        Down pane;
        QSignalSpy update(&pane, &Down::updateCompleted);
        QSignalSpy progress(&pane, &Down::updateProgress);
        QVERIFY(pane.AsyncDown(slow.peer.base() + "/build.bin"_L1, u"Update"_s));
        // Waits until at least the first half has arrived, so the update read is known to be in
        // progress when the page read starts.
        QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toLongLong() >= qint64(half));

        std::optional<net::Response> page;
        QObject receiver;
        QVERIFY(net::startBackgroundRead(
            slow.peer.base() + "/page"_L1, &receiver, {}, [&](const net::Response& r) { page = r; },
            net::RequestKind::Page));
        QTRY_VERIFY(page.has_value());
        // The page read has ended without completing, while the update read that started earlier
        // is still open.
        QVERIFY(!page->completed);
        QCOMPARE(update.count(), 0);

        // Releases both the blocked page handler and the second half of the build.
        slow.gate.open();
        QTRY_COMPARE(update.count(), 1);
        QVERIFY(!update.at(0).at(0).toString().isEmpty());
        QCOMPARE(update.at(0).at(1).toByteArray(), QByteArray::fromStdString(build));
    }

    // Five reads: a name repeated while one is in flight, a refused address, and a picture read
    // through AsyncDown under another name. Each read must finish exactly once.
    void everyReadEndsOnce()
    {
        Down pane;
        QSignalSpy finished(&pane, &Down::readFinished);
        QVERIFY(pane.AsyncPic(at("/big.png"), u"Pic"_s));
        QVERIFY(pane.AsyncPic(at("/small.png"), u"Pic"_s)); // same name while one is in flight
        QVERIFY(pane.AsyncDown(at("/update.bin"), u"Update"_s));
        QVERIFY(pane.AsyncPic(m_closedAddress, u"Pic"_s));
        QVERIFY(pane.AsyncDown(at("/small.png"), u"Other"_s));
        QTRY_COMPARE(finished.count(), 5);
        QStringList names;
        for (const QList<QVariant>& args : finished)
            names.append(args.at(0).toString());
        // Completion order is not fixed, so names are compared after sorting.
        names.sort();
        QCOMPARE(names, QStringList({u"Other"_s, u"Pic"_s, u"Pic"_s, u"Pic"_s, u"Update"_s}));
        // A later read is the next and only completion.
        QVERIFY(pane.AsyncPic(at("/small.png"), u"Last"_s));
        QTRY_COMPARE(finished.count(), 6);
        QCOMPARE(finished.last().at(0).toString(), u"Last"_s);
    }

    void focusIsRaisedOnAFocusChangeOnly()
    {
        QWidget window;
        auto* button = new QPushButton(u"before"_s, &window);
        auto* pane = new Down(&window);
        pane->setMinimumSize(160, 250);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addWidget(pane);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The button holds the focus first, so the click on the pane is a focus change.
        button->setFocus();
        QSignalSpy focused(pane, &Down::focused);

        QTest::mouseClick(pane, Qt::LeftButton);
        QCOMPARE(focused.count(), 1);
        // A click on a pane that already has the focus raises no second signal.
        QTest::mouseClick(pane, Qt::LeftButton); // already has the focus
        QCOMPARE(focused.count(), 1);

        button->setFocus();
        // Tab moves the focus from the button to the pane, the next widget in the layout, which
        // counts as a new focus change.
        QTest::keyClick(button, Qt::Key_Tab);
        QVERIFY(pane->hasFocus());
        QCOMPARE(focused.count(), 2);

        // setTag is also readable as the Qt property Tag.
        pane->setTag(u"x"_s);
        QCOMPARE(pane->property("Tag").toString(), u"x"_s);
    }
};

QTEST_MAIN(TestDown)
#include "test_down.moc"
