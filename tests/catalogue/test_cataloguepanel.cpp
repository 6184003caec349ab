/*
 * Tests CataloguePanel against a local HTTP server, FakeService, which serves GBK-encoded answers
 * keyed by request target and logs the panel's requests in order. Each test builds a fresh Window
 * with the controls laid out, drives the panel through clicks or emitted signals, and checks the
 * controls, the panel's chosen template and the request log. One FakeService lasts the whole run.
 * init() resets its answers and points scoped settings at its port. holdNext and release keep one
 * answer waiting on a server thread so a second user action can overtake it. URLs the panel opens
 * are collected in m_opened instead of reaching a browser.
 */
#include "catalogue/cataloguepanel.h"

#include "catalogue/templateservice.h"
#include "download/down.h"
#include "net/codepage.h"
#include "support/overrides.h"
#include "support/testserver.h"

#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The template service as the panel sees it: answers by request target, GBK like the real one.
struct FakeService
{
    TestServer server;
    QMutex mutex;
    std::map<std::string, std::string> answers;
    QStringList requests;

    FakeService()
    {
        // The handler runs on server threads, so answers, requests and heldTarget are touched only
        // under the mutex.
        server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            QMutexLocker lock(&mutex);
            if (!req.path.starts_with("/pic/")) // pictures arrive in the background, in any order
                requests.append(QString::fromStdString(req.target));
            // The key is the whole target, query string included, so "?templateclass=2" and
            // "?templateclass=3" are separate answers; a target with no answer gets a bare 404.
            const auto it = answers.find(req.target);
            if (it != answers.end())
                res.set_content(it->second, "text/html; charset=gb2312");
            else
                res.status = 404;
            // By now the response body is already set, so serve() calls made during the hold do
            // not change it. heldTarget is cleared so only the first matching request waits. The
            // lock is dropped before waiting so other requests and the test thread's serve() and
            // takeRequests() keep working meanwhile.
            if (req.target == heldTarget) {
                heldTarget.clear();
                lock.unlock();
                released.acquire();
            }
        });
        server.start();
    }
    // The server's threads read the answers: it stops (a held answer let go) before they go.
    ~FakeService()
    {
        // release() comes before stop() so a handler still blocked in acquire() can return.
        released.release();
        server.stop();
    }

    // The next request for `target` gets what is served now, but only once release() is called.
    void holdNext(const QString& target)
    {
        QMutexLocker lock(&mutex);
        heldTarget = target.toStdString();
    }
    void release() { released.release(); }
    // Guarded by mutex; the handler that matches it clears it, so one holdNext() delays one
    // request.
    std::string heldTarget;
    // Starts with no permits. A release() made before the held request arrives is kept, and the
    // later acquire() then returns at once.
    QSemaphore released;

    void answer(const QString& target, const QString& text)
    {
        QMutexLocker lock(&mutex);
        // The text is GBK-encoded once, when stored; picture bytes stored by picture() skip this
        // encoding.
        answers[target.toStdString()] = gbkEncode(text).toStdString();
    }

    // A one-colour picture; its colour tells which address a pane loaded.
    QString picture(const QString& name, QColor colour)
    {
        // Every pixel has the same colour, so reading pixel (0,0) of whatever a pane shows
        // identifies the picture; the PNG is written to memory and not to disk.
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QMutexLocker lock(&mutex);
        answers["/pic/" + name.toStdString() + ".png"] = bytes.toStdString();
        // The returned absolute URL on this server is what withPictures puts in place of a {name}
        // placeholder.
        return server.base() + "/pic/"_L1 + name + ".png"_L1;
    }

    // Called by init() so answers a previous test overrode with serve() do not leak into the next
    // one.
    void reset()
    {
        QMutexLocker lock(&mutex);
        answers.clear();
        requests.clear();
    }

    // Returns the requests logged since the last call and empties the log. Tests call it once to
    // drop earlier traffic and again to see only what one action caused.
    QStringList takeRequests()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(requests, {});
    }
};

// A pane with no picture gives an invalid QColor, which equals no named colour, so QTRY_COMPARE
// keeps waiting until a picture is in.
QColor shownColour(const Down* pane)
{
    const QPixmap picture = pane->picture();
    return picture.isNull() ? QColor() : picture.toImage().pixelColor(0, 0);
}

// The catalogue's controls, placed as the main window places them.
struct Window
{
    QWidget widget;
    CatalogueControls c;
    // Declared after widget, so it is destroyed first, while the controls it was handed still
    // exist.
    std::unique_ptr<CataloguePanel> panel;
    // A button outside the catalogue controls, used to move keyboard focus away and then back with
    // Backtab.
    QPushButton* elsewhere = nullptr;

    Window()
    {
        widget.resize(764, 636);
        elsewhere = new QPushButton(u"elsewhere"_s, &widget);
        elsewhere->setGeometry(400, 600, 80, 20);
        // Two slots 168 px apart. Each frame is one pixel larger than its thumbnail on every side:
        // for slot 1 the frame starts at x=175 and the thumbnail at x=176.
        for (int i = 0; i < 2; ++i) {
            c.ZxFrame[i] = new QFrame(&widget);
            c.ZxFrame[i]->setGeometry(7 + i * 168, 23, 162, 252);
            c.ZxFrame[i]->hide();
            c.ZxPic[i] = new Down(&widget);
            c.ZxPic[i]->setGeometry(8 + i * 168, 24, 160, 250);
            c.ZxUrl[i] = new QPushButton(u"立即试用"_s, &widget);
            c.ZxUrl[i]->setGeometry(40 + i * 168, 296, 97, 25);
        }
        c.Command7 = new QPushButton(u"换一批"_s, &widget);
        c.Command7->setGeometry(72, 336, 89, 17);
        // Three class options and their combos, 96 px apart; the combos start disabled, and the
        // tests expect only the chosen class's combo to be enabled.
        for (int i = 0; i < 3; ++i) {
            c.Option1[i] = new QRadioButton(&widget);
            c.Option1[i]->setGeometry(32 + i * 96, 400, 73, 17);
            c.Combo1[i] = new QComboBox(&widget);
            c.Combo1[i]->setEditable(true);
            c.Combo1[i]->setEnabled(false);
            c.Combo1[i]->setGeometry(32 + i * 96, 424, 89, 20);
        }
        c.UseCount = new QLabel(&widget);
        c.OnTime = new QLabel(&widget);
        c.Preview = new Down(&widget);
        c.Preview->setGeometry(368, 24, 384, 560);
        // Built last, after every pointer in c has been set.
        panel = std::make_unique<CataloguePanel>(c);
    }

    // Mouse clicks and focus checks need a shown, active window; a false result lets the caller
    // fail through QVERIFY.
    bool showActive()
    {
        widget.show();
        widget.activateWindow();
        return QTest::qWaitForWindowActive(&widget);
    }
};

QString recommended(int count)
{
    QString text = u"<templatename>ignored</templatename>"_s;
    for (int i = 1; i <= count; ++i)
        text += u"<item><templatename>推荐%1</templatename><smallpicture>%2</smallpicture>"
                u"<bigpicture>%3</bigpicture><templateviewurl>http://view/%1</templateviewurl>"_s.arg(i)
                    .arg(u"{small%1}"_s.arg(i), u"{big%1}"_s.arg(i));
    return text;
}

} // namespace

// QTest runs each private slot as a case, with init() before and cleanup() after each one, and
// initTestCase()/cleanupTestCase() once around the run.
class TestCataloguePanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    // Emplaced in init() with default settings and reset in cleanup(), so each case starts from
    // the same settings.
    std::optional<testsupport::ScopedSettings> m_settings;
    // Filled by the browser opener installed in initTestCase(); tests compare it to the exact URLs
    // they expect.
    QList<QUrl> m_opened;
    std::optional<testsupport::ScopedBrowserOpener> m_opener;
    QString m_bigPicture;

    // Pictures named in answers as {name} are served by the fake service.
    QString withPictures(QString text)
    {
        // Every name has its own colour, so a pane's colour tells which answer it loaded:
        // thumbnails red/green/blue, big pictures cyan/magenta, the define picture yellow, the
        // detail picture gray.
        static const QList<std::pair<QString, QColor>> colours = {
            {u"small1"_s, Qt::red},  {u"small2"_s, Qt::green}, {u"small3"_s, Qt::blue},
            {u"big1"_s, Qt::cyan},   {u"big2"_s, Qt::magenta}, {u"define"_s, Qt::yellow},
            {u"detail"_s, Qt::gray}, {u"other"_s, Qt::darkRed}};
        // Each call rewrites every PNG answer on the server. A placeholder absent from the text
        // leaves the text unchanged.
        for (const auto& [name, colour] : colours)
            text.replace(u'{' + name + u'}', m_service->picture(name, colour));
        return text;
    }

    // Replaces any earlier answer for the same target, which is how tests change an answer partway
    // through a case.
    void serve(const QString& target, const QString& text) { m_service->answer(target, withPictures(text)); }

    // Builds a template detail answer. Its fields match, in order, the TemplateDetail the tests
    // expect, with a%3D1 expected back still percent-encoded. The {detail} placeholder becomes the
    // gray picture, and ontime goes into the answer as given so each test can pick its date
    // format.
    static QString detail(const QString& version, const QString& view, const QString& ontime)
    {
        return "<shopversion>"_L1 + version +
               u"</shopversion><shopbanner>banner</shopbanner><define9501>a%3D1</define9501>"
               u"<define9502>b</define9502><define750>c</define750><shopclassinfo>{\"n\":\"分类\"}</"
               u"shopclassinfo>"
               u"<backgroundcolor>bg</backgroundcolor><skincolor>ff6600</skincolor><bigpicture>{detail}</"
               u"bigpicture>"
               u"<templateviewurl>"_s +
               view + "</templateviewurl><ontime>"_L1 + ontime + "</ontime><usecount>12</usecount>"_L1;
    }

private slots:
    void initTestCase()
    {
        // Installed once for the run; the lambda only appends, so m_opened records every URL the
        // panel asked to open, in order.
        m_opener.emplace([this](const QUrl& url) { m_opened.append(url); });
        // One service for all cases: a server stopped before its loop has started can hang.
        m_service = std::make_unique<FakeService>();
    }

    void init()
    {
        m_service->reset();
        // Each case gets default settings with the API port of the fake server, so the panel's
        // service requests reach it.
        toolkit::Settings& settings = m_settings.emplace(toolkit::Settings::defaults()).settings();
        settings.templateServiceHost = u"127.0.0.1:1"_s;
        settings.templateServiceApiPort = m_service->server.port();
        m_opened.clear();
        // Five recommended items, of which the tests use two; the define page answer becomes the
        // yellow picture.
        serve(u"/Api/User/GovermentTemplate.aspx"_s, recommended(5));
        serve(u"/Api/User/DefineTemplatePage.aspx"_s, u"<definetemplateurl>{define}</definetemplateurl>"_s);
        // Class 1 has a single entry whose id, 40000, is larger than the others.
        serve(u"/api/User/TemplateList.aspx?templateclass=1"_s,
              u"<item><templatename>大号</templatename><templateid>40000</templateid>"_s);
        // Class 2 ids: 21, the non-number "x" (expected to become 0) and -5.
        serve(u"/api/User/TemplateList.aspx?templateclass=2"_s,
              u"<item><templatename>软件一</templatename><templateid>21</templateid>"
              u"<item><templatename>软件二</templatename><templateid>x</templateid>"
              u"<item><templatename>软件三</templatename><templateid>-5</templateid>"_s);
        // Class 3 contains no item at all.
        serve(u"/api/User/TemplateList.aspx?templateclass=3"_s, u"no entries today"_s);
        // The three ontime forms are a date with a time, no date and a slash date; tests expect
        // 2011-05-03, an empty label and 2012-12-31.
        serve(u"/api/User/Templatedetail.aspx?templateid=21"_s,
              detail(u"旺铺专业版"_s, u"https://view/21"_s, u"2011-5-3 10:22:00"_s));
        serve(u"/api/User/Templatedetail.aspx?templateid=0"_s,
              detail(u"旺铺基础版"_s, u"http://view/0"_s, u"not a date"_s));
        serve(u"/api/User/Templatedetail.aspx?templateid=40000"_s,
              detail(u"旺铺基础版"_s, u"http://view/40000"_s, u"2012/12/31"_s));
    }

    void cleanup() { m_settings.reset(); }

    void cleanupTestCase()
    {
        m_opener.reset();
        m_service.reset();
    }

    // Neither thumbnail was clicked, so both outlines stay hidden; the preview shows the define
    // picture with an empty tag, and no template is chosen, giving id 0.
    void loadFillsTwoSlotsAndThePreview()
    {
        Window w;
        w.panel->load();
        // Both reads run in the background; the panel says so until they are in.
        QVERIFY(w.panel->reading());
        // The generous timeout allows for a slow first connection.
        QTRY_VERIFY_WITH_TIMEOUT(!w.panel->reading(), 30000);
        QVERIFY(!w.panel->failed());
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(w.c.ZxPic[i]->toolTip(), u"推荐%1"_s.arg(i + 1));
            QVERIFY(w.c.ZxPic[i]->tag().endsWith(u"/pic/big%1.png"_s.arg(i + 1)));
            QCOMPARE(w.c.ZxUrl[i]->property("Tag").toString(), u"http://view/%1"_s.arg(i + 1));
            QVERIFY(w.c.ZxFrame[i]->isHidden());
        }
        QTRY_COMPARE(shownColour(w.c.ZxPic[0]), QColor(Qt::red));
        QTRY_COMPARE(shownColour(w.c.ZxPic[1]), QColor(Qt::green));
        QTRY_COMPARE(shownColour(w.c.Preview), QColor(Qt::yellow));
        QCOMPARE(w.c.Preview->tag(), QString());
        QCOMPARE(w.panel->currentTemplateId(), 0);
    }

    // The new batch has a single item, so only slot one changes and slot two keeps item 2. The
    // literal bigpicture "b" becomes the tag unchanged. The checks straight after click() show the
    // batch has been read by the time click() returns.
    void anotherBatchOfOneLeavesSlotTwo()
    {
        Window w;
        w.panel->load();
        QTRY_COMPARE(shownColour(w.c.ZxPic[0]), QColor(Qt::red));
        QTRY_COMPARE(shownColour(w.c.ZxPic[1]), QColor(Qt::green));
        QTRY_COMPARE(shownColour(w.c.Preview), QColor(Qt::yellow));
        serve(u"/Api/User/GovermentTemplate.aspx"_s,
              u"<item><templatename>新</templatename><smallpicture>{small3}</smallpicture>"
              u"<bigpicture>b</bigpicture><templateviewurl>http://view/new</templateviewurl>"_s);
        w.c.Command7->click();
        QCOMPARE(w.c.ZxPic[0]->toolTip(), u"新"_s);
        QCOMPARE(w.c.ZxPic[0]->tag(), u"b"_s);
        QCOMPARE(w.c.ZxUrl[0]->property("Tag").toString(), u"http://view/new"_s);
        QTRY_COMPARE(shownColour(w.c.ZxPic[0]), QColor(Qt::blue));
        QCOMPARE(w.c.ZxPic[1]->toolTip(), u"推荐2"_s);
        QCOMPARE(w.c.ZxUrl[1]->property("Tag").toString(), u"http://view/2"_s);
        QCOMPARE(shownColour(w.c.ZxPic[1]), QColor(Qt::green));
        QCOMPARE(shownColour(w.c.Preview), QColor(Qt::yellow)); // the fill leaves the preview alone
    }

    // "换一批" clicked again while a batch is on its way: the newer batch is shown, and the
    // older one, arriving last, does not replace it.
    void olderBatchArrivingLastIsDropped()
    {
        Window w;
        const QString batches = u"/Api/User/GovermentTemplate.aspx"_s;
        const auto batch = [](const QString& name) {
            return u"<item><templatename>%1</templatename><smallpicture>{small3}</smallpicture>"
                   u"<bigpicture>b</bigpicture><templateviewurl>http://view/%1</templateviewurl>"_s.arg(name);
        };
        serve(batches, batch(u"旧"_s));
        m_service->holdNext(batches);
        // Earlier traffic is dropped so the poll can match exactly one batch request.
        m_service->takeRequests();
        bool clickedAgain = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            // A log holding only the batch request means the first click's request has reached the
            // server and is being held.
            if (m_service->takeRequests() != QStringList({batches}))
                return;
            poll.stop();
            serve(batches, batch(u"新"_s));
            w.c.Command7->click();
            clickedAgain = true;
            // The old answer is let go only after the nested click has shown the new batch, so it
            // is the last to arrive.
            m_service->release();
        });
        poll.start();
        w.c.Command7->click();

        // Nothing processes events between click() and this check, so the timer must have fired
        // while click() was waiting for its answer.
        QVERIFY(clickedAgain);
        QCOMPARE(w.c.ZxPic[0]->toolTip(), u"新"_s);
        QCOMPARE(w.c.ZxUrl[0]->property("Tag").toString(), u"http://view/新"_s);
    }

    void classChoiceFillsItsListAndChoosesTheFirst()
    {
        Window w;
        m_service->takeRequests();
        // Clicking class 2 fills its list; the non-number id becomes 0, the negative id is kept,
        // and only the first entry's detail is requested.
        w.c.Option1[1]->click();
        QVERIFY(w.c.Combo1[1]->isEnabled());
        QVERIFY(!w.c.Combo1[0]->isEnabled());
        QVERIFY(!w.c.Combo1[2]->isEnabled());
        QCOMPARE(w.c.Combo1[1]->count(), 3);
        QCOMPARE(w.c.Combo1[1]->itemText(2), u"软件三"_s);
        QCOMPARE(w.c.Combo1[1]->itemData(0).toInt(), 21);
        QCOMPARE(w.c.Combo1[1]->itemData(1).toInt(), 0);
        QCOMPARE(w.c.Combo1[1]->itemData(2).toInt(), -5);
        QCOMPARE(w.c.Combo1[1]->currentIndex(), 0);
        // The first entry is chosen exactly once.
        QCOMPARE(m_service->takeRequests(), QStringList({u"/api/User/TemplateList.aspx?templateclass=2"_s,
                                                         u"/api/User/Templatedetail.aspx?templateid=21"_s}));
        QCOMPARE(w.panel->currentTemplateId(), 21);
        const TemplateDetail expected{u"旺铺专业版"_s, u"banner"_s,           u"a%3D1"_s, u"b"_s,
                                      u"c"_s,          u"{\"n\":\"分类\"}"_s, u"bg"_s,    u"ff6600"_s};
        QCOMPARE(w.panel->templateDetail(), expected);
        // "2011-5-3 10:22:00" is shown as 2011-05-03, without the time.
        QCOMPARE(w.c.OnTime->text(), u"2011-05-03"_s);
        QCOMPARE(w.c.UseCount->text(), u"12"_s);
        QCOMPARE(w.c.Preview->tag(), u"https://view/21"_s);
        QTRY_COMPARE(shownColour(w.c.Preview), QColor(Qt::gray));

        // The user's choice of an entry without a number chooses template 0.
        w.c.Combo1[1]->setCurrentIndex(1);
        emit w.c.Combo1[1]->activated(1);
        QCOMPARE(m_service->takeRequests().first(), u"/api/User/Templatedetail.aspx?templateid=0"_s);
        QCOMPARE(w.panel->currentTemplateId(), 0);
        QCOMPARE(w.panel->templateDetail().shopversion, u"旺铺基础版"_s);
        // "not a date" leaves the label empty.
        QCOMPARE(w.c.OnTime->text(), QString()); // no date
    }

    // An empty class list enables its combo but requests no detail. The previous class's combo
    // keeps its entries while disabled, and the chosen template, its detail, the date and the
    // preview stay as they were.
    void emptyListKeepsTheChosenTemplate()
    {
        Window w;
        w.c.Option1[1]->click();
        const TemplateDetail chosen = w.panel->templateDetail();
        m_service->takeRequests();
        w.c.Option1[2]->click();
        QCOMPARE(m_service->takeRequests(), QStringList(u"/api/User/TemplateList.aspx?templateclass=3"_s));
        QVERIFY(w.c.Combo1[2]->isEnabled());
        QCOMPARE(w.c.Combo1[2]->count(), 0);
        QVERIFY(!w.c.Combo1[1]->isEnabled());
        QCOMPARE(w.c.Combo1[1]->count(), 3); // kept, disabled
        QCOMPARE(w.panel->currentTemplateId(), 21);
        QCOMPARE(w.panel->templateDetail(), chosen);
        QCOMPARE(w.c.OnTime->text(), u"2011-05-03"_s);
        QCOMPARE(w.c.Preview->tag(), u"https://view/21"_s);
    }

    // A template chosen while an earlier choice's detail is on its way: the id and the detail
    // stay the template applied before until an answer arrives, then change together. The
    // older answer, still held after the newer one has arrived, holds nothing up and is
    // dropped when it comes.
    void choiceChangesWholeWhenItsDetailArrives()
    {
        Window w;
        w.c.Option1[1]->click();
        const TemplateChoice first = w.panel->templateChoice();
        QCOMPARE(first.id, 21);
        QCOMPARE(w.panel->settledChoice(), std::optional(first));
        serve(u"/api/User/Templatedetail.aspx?templateid=-5"_s,
              detail(u"旺铺基础版"_s, u"http://view/-5"_s, u"2013-1-2"_s));
        const QString held = u"/api/User/Templatedetail.aspx?templateid=0"_s;
        m_service->holdNext(held);
        m_service->takeRequests();

        std::optional<TemplateChoice> appliedWhileHeld;
        // Starts non-empty so that a nullopt at the end can only have come from the poll.
        std::optional<TemplateChoice> settledWhileHeld = first;
        std::optional<TemplateChoice> settledAfterNewer;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            // The poll acts once the id 0 request is being held on the server.
            if (!m_service->takeRequests().contains(held))
                return;
            poll.stop();
            // While that answer is held, templateChoice() still gives the first template and
            // settledChoice() gives none.
            appliedWhileHeld = w.panel->templateChoice();
            settledWhileHeld = w.panel->settledChoice();
            w.c.Combo1[1]->setCurrentIndex(2);
            // Choosing id -5 from inside the poll: its detail is not held, so the choice settles
            // before the older answer is let go.
            emit w.c.Combo1[1]->activated(2);
            settledAfterNewer = w.panel->settledChoice();
            m_service->release();
        });
        poll.start();
        w.c.Combo1[1]->setCurrentIndex(1);
        emit w.c.Combo1[1]->activated(1);

        // The outer activated() returns only after the held id 0 answer arrives. The checks then
        // show that answer was dropped: the choice stays -5 and nothing is pending.
        QCOMPARE(appliedWhileHeld, std::optional(first));
        QCOMPARE(settledWhileHeld, std::nullopt);
        QVERIFY(settledAfterNewer);
        QCOMPARE(settledAfterNewer->id, -5);
        QCOMPARE(settledAfterNewer->detail.shopversion, u"旺铺基础版"_s);
        QCOMPARE(w.panel->templateChoice(), *settledAfterNewer);
        QVERIFY(!w.panel->choicePending());
        QCOMPARE(w.c.Preview->tag(), u"http://view/-5"_s);
    }

    void largeIdChoosesItsTemplate()
    {
        Window w;
        w.c.Option1[1]->click();
        m_service->takeRequests();
        // Switching from class 2 to class 1 chooses that list's only entry, so the last request is
        // the detail of 40000.
        w.c.Option1[0]->click();
        QCOMPARE(m_service->takeRequests().last(), u"/api/User/Templatedetail.aspx?templateid=40000"_s);
        QCOMPARE(w.panel->currentTemplateId(), 40000);
        QCOMPARE(w.c.Preview->tag(), u"http://view/40000"_s);
        QCOMPARE(w.c.OnTime->text(), u"2012-12-31"_s);
    }

    // A class list of a million records fills the box with the first kMaxTemplateListEntries,
    // and the panel goes on as with any list.
    void hugeListFillsTheBoxUpToTheCap()
    {
        // cap + 1 complete entries and then a million bare item tags, so both the extra entry and
        // the bare tags lie past the cap. Entry i is named 大i with id i, so itemText(cap - 1) is
        // 大cap.
        const qsizetype cap = kMaxTemplateListEntries;
        QString list;
        for (qsizetype i = 1; i <= cap + 1; ++i)
            list += u"<item><templatename>大%1</templatename><templateid>%1</templateid>"_s.arg(i);
        list += u"<item>"_s.repeated(1'000'000);
        serve(u"/api/User/TemplateList.aspx?templateclass=1"_s, list);
        serve(u"/api/User/Templatedetail.aspx?templateid=1"_s,
              detail(u"旺铺基础版"_s, u"http://view/1"_s, u"2011-5-3"_s));
        // Detail for the last entry inside the cap, used by the choice below.
        serve(u"/api/User/Templatedetail.aspx?templateid=%1"_s.arg(cap),
              detail(u"旺铺专业版"_s, u"http://view/last"_s, u"2012/12/31"_s));
        Window w;
        m_service->takeRequests();

        w.c.Option1[0]->click();
        QCOMPARE(w.c.Combo1[0]->count(), cap);
        QCOMPARE(w.c.Combo1[0]->itemText(cap - 1), u"大%1"_s.arg(cap));
        QCOMPARE(w.c.Combo1[0]->currentIndex(), 0);
        QCOMPARE(w.panel->currentTemplateId(), 1);
        QCOMPARE(w.c.Preview->tag(), u"http://view/1"_s);

        // The last entry chooses its template.
        w.c.Combo1[0]->setCurrentIndex(int(cap - 1));
        emit w.c.Combo1[0]->activated(int(cap - 1));
        QCOMPARE(w.panel->currentTemplateId(), int(cap));
        QCOMPARE(w.panel->templateDetail().shopversion, u"旺铺专业版"_s);
        QCOMPARE(w.c.OnTime->text(), u"2012-12-31"_s);

        // Another class still fills its own list.
        w.c.Option1[1]->click();
        QCOMPARE(w.c.Combo1[1]->count(), 3);
        QCOMPARE(w.panel->currentTemplateId(), 21);
        QCOMPARE(w.c.Preview->tag(), u"https://view/21"_s);
        // Each choice fetched its detail exactly once, and nothing past the cap was ever
        // requested.
        QCOMPARE(m_service->takeRequests(),
                 QStringList({u"/api/User/TemplateList.aspx?templateclass=1"_s,
                              u"/api/User/Templatedetail.aspx?templateid=1"_s,
                              u"/api/User/Templatedetail.aspx?templateid=%1"_s.arg(cap),
                              u"/api/User/TemplateList.aspx?templateclass=2"_s,
                              u"/api/User/Templatedetail.aspx?templateid=21"_s}));
    }

    // Only lowercase http and https tags are expected to open; uppercase HTTP, other schemes,
    // javascript and an empty tag are not.
    void templatePageLinks_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << u"http://view/1"_s << true;
        QTest::newRow("https") << u"https://view/1"_s << true;
        QTest::newRow("upper case") << u"HTTP://view/1"_s << false;
        QTest::newRow("other scheme") << u"ftp://view/1"_s << false;
        QTest::newRow("script") << u"javascript:alert(1)"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void templatePageLinks()
    {
        QFETCH(QString, tag);
        QFETCH(bool, opens);
        Window w;
        // The tag is set straight into the "Tag" property, where loadFillsTwoSlotsAndThePreview
        // found the view URL.
        w.c.ZxUrl[1]->setProperty("Tag", tag);
        w.c.ZxUrl[1]->click();
        // An opening tag must appear exactly once, as a QUrl; otherwise nothing opens.
        QCOMPARE(m_opened, opens ? QList<QUrl>{QUrl(tag)} : QList<QUrl>{});
    }

    void thumbnailFocusMovesTheOutline()
    {
        Window w;
        w.panel->load();
        QVERIFY(w.showActive());
        QTRY_COMPARE(shownColour(w.c.Preview), QColor(Qt::yellow));
        // The spy starts after the define picture is shown, so it counts only reads caused by the
        // clicks below.
        QSignalSpy previewReads(w.c.Preview, &Down::readFinished);

        // Clicking a thumbnail shows its own outline, hides the other one and loads its big
        // picture: cyan for slot one, magenta for slot two.
        QTest::mouseClick(w.c.ZxPic[0], Qt::LeftButton);
        QVERIFY(w.c.ZxFrame[0]->isVisible());
        QVERIFY(w.c.ZxFrame[1]->isHidden());
        QTRY_COMPARE(shownColour(w.c.Preview), QColor(Qt::cyan));

        QTest::mouseClick(w.c.ZxPic[1], Qt::LeftButton);
        QVERIFY(w.c.ZxFrame[0]->isHidden());
        QVERIFY(w.c.ZxFrame[1]->isVisible());
        QTRY_COMPARE(shownColour(w.c.Preview), QColor(Qt::magenta));

        QTest::mouseClick(w.c.ZxPic[1], Qt::LeftButton); // already has the focus
        w.c.Command7->click();                           // another batch keeps outline and preview
        QVERIFY(w.c.ZxFrame[1]->isVisible());
        // Two reads, one per thumbnail that gained focus: clicking the focused thumbnail again and
        // a new batch start no read.
        QCOMPARE(previewReads.count(), 2);
        QCOMPARE(shownColour(w.c.Preview), QColor(Qt::magenta));
        QVERIFY(m_opened.isEmpty());
    }

    void previewOpensTheChosenTemplateOnly()
    {
        Window w;
        w.panel->load();
        QVERIFY(w.showActive());
        QTest::mouseClick(w.c.ZxPic[0], Qt::LeftButton);
        // The preview gets focus here but opens nothing, since no template is chosen yet.
        QTest::mouseClick(w.c.Preview, Qt::LeftButton);
        QVERIFY(m_opened.isEmpty()); // nothing chosen in a class list yet

        w.c.Option1[1]->click();
        // Choosing class 2 chooses template 21; the preview click still opens template 21's page
        // even after a recommended thumbnail was clicked.
        QTest::mouseClick(w.c.ZxPic[0], Qt::LeftButton); // the preview shows a recommended picture
        QTest::mouseClick(w.c.Preview, Qt::LeftButton);
        QTest::mouseClick(w.c.Preview, Qt::LeftButton); // no focus change, no second page
        QCOMPARE(m_opened, QList<QUrl>{QUrl(u"https://view/21"_s)});

        w.elsewhere->setFocus();
        // Backtab from elsewhere is expected to put focus on the preview, and that focus opens the
        // page a second time.
        QTest::keyClick(w.elsewhere, Qt::Key_Backtab); // reached by the keyboard
        QVERIFY(w.c.Preview->hasFocus());
        QCOMPARE(m_opened.count(), 2);
    }

    void lockDisablesInputsAndRestoresThem()
    {
        Window w;
        w.c.Option1[1]->click();
        // Locking disables every option and combo, whatever its state before.
        w.panel->setInputsLocked(true);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!w.c.Option1[i]->isEnabled());
            QVERIFY(!w.c.Combo1[i]->isEnabled());
        }
        w.panel->setInputsLocked(false);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(w.c.Option1[i]->isEnabled());
            // Unlocking enables every option but only the combo of the chosen class, index 1, so
            // the panel keeps track of which combo was active.
            QCOMPARE(w.c.Combo1[i]->isEnabled(), i == 1);
        }
    }
};

// QTEST_MAIN supplies the application object that widgets and the event loop need.
QTEST_MAIN(TestCataloguePanel)
#include "test_cataloguepanel.moc"
