// The shop list against the in-process sandbox: each shop's login checked with one read of its
// own, the current shop's cookies in the program's jar and no other's, removal, and a run over
// the shops ticked with its confirmation, skips, report and "打开报告".
#include "shops/shopswindow.h"

#include "login/logincheck.h"
#include "net/cookiejar.h"
#include "support/controls.h"
#include "support/manyshops.h"
#include "support/overrides.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using login::LoginState;
using sandbox::Service;
using toolkit::MessageBox;

namespace {

// Returns the text of one cell of the "ShopList" tree. QTreeWidget::topLevelItem gives null past
// the last row, so callers must pass a row that exists.
QString column(ShopsWindow& window, int row, int column)
{
    return testsupport::control<QTreeWidget>(window, "ShopList")->topLevelItem(row)->text(column);
}

// Scans every cookie in the program-wide jar for one named cookie2 with this value. Matching on
// the name as well means another cookie that happens to share the value does not count.
bool programJarHolds(const QByteArray& sessionCookie)
{
    const QList<QNetworkCookie> cookies = CookieJar::instance().everyCookie();
    return std::any_of(cookies.cbegin(), cookies.cend(), [&](const QNetworkCookie& c) {
        return c.name() == "cookie2" && c.value() == sessionCookie;
    });
}

// These are the shop list's column indexes that the tests read: login state, last outcome and
// note.
constexpr int kLoginColumn = 2;
constexpr int kOutcomeColumn = 3;
constexpr int kNoteColumn = 4;

} // namespace

class TestShopsWindow : public QObject
{
    Q_OBJECT

private slots:
    // One read per shop, each with its own cookie: the state, and the session the page gives.
    void loginChecks()
    {
        // There are three listed shops, and the second one's login is expired before the window
        // loads.
        testsupport::ListedShops shops(3);
        shops.expire(1);
        // No template provider is passed, because this test only loads and checks logins.
        ShopsWindow window(shops.logins, shops.store, {});
        window.load();

        // The rows are compared right after load() with no waiting, so load returns with the login
        // column already filled.
        QCOMPARE(column(window, 0, kLoginColumn), u"已登录"_s);
        QCOMPARE(column(window, 1, kLoginColumn), u"需重新登录"_s);
        QCOMPARE(column(window, 2, kLoginColumn), u"已登录"_s);
        for (int i : {0, 2}) {
            // For the logged-in shops, the session read from the store page gives the shop's sid
            // in decimal, the token it was listed with, and its nick.
            const login::LoginCheck check = shops.logins.check(shops.folders.at(i));
            const sandbox::Shop shop = shops.shop(i);
            QCOMPARE(check.session.Sid, QString::number(shop.sid));
            QCOMPARE(check.session.TbToken, QString::fromLatin1(shops.known.at(i).token));
            QCOMPARE(check.session.nick, shop.nick);
            QVERIFY(check.session.hasShop());
        }
        // Still exactly one Store read per shop, and three in all, even after the check() calls
        // above. check() returns what load read and does not read again, and checking logins never
        // touches the shop-admin site.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(shops.requestsOf(i, Service::Store).size(), 1);
        QCOMPARE(shops.sb.requests(Service::Store).size(), 3);
        QVERIFY(shops.sb.requests(Service::ShopAdmin).isEmpty());
    }

    // The current shop's cookies are the program's jar; another shop made current takes its
    // place there, and the one before keeps its own.
    void currentShopOwnsTheProgramJar()
    {
        testsupport::ListedShops shops(2);
        QVERIFY(shops.logins.makeCurrent(shops.folders.at(0)));
        QVERIFY(programJarHolds(shops.known.at(0).cookie));
        QVERIFY(!programJarHolds(shops.known.at(1).cookie));

        QVERIFY(shops.logins.makeCurrent(shops.folders.at(1)));
        QVERIFY(programJarHolds(shops.known.at(1).cookie));
        QVERIFY(!programJarHolds(shops.known.at(0).cookie));
        // The shop that lost the jar still has its own cookies kept by the logins.
        const QList<QNetworkCookie> first = shops.logins.cookies(shops.folders.at(0));
        QVERIFY(std::any_of(first.cbegin(), first.cend(),
                            [&](const QNetworkCookie& c) { return c.value() == shops.known.at(0).cookie; }));
        // A fresh book on the same folder reads back cleanly and names shop 2 as current, so
        // making a shop current is saved to disk.
        QCOMPARE(shopbook::ShopBook(shops.dir.path()).load(), shopbook::ShopBook::LoadEnd::Read);
        shopbook::ShopBook reread(shops.dir.path());
        reread.load();
        QCOMPARE(reread.current(), shops.folders.at(1));
    }

    // "移除" asks; a yes deletes the shop's login and keeps its backups.
    void removeAsksAndKeepsBackups()
    {
        testsupport::ListedShops shops(2);
        const QString nick = shops.book.find(shops.folders.at(1))->nick;
        // The backup folder under the store is created for this nick, so that the test can check
        // that removal leaves it in place.
        QVERIFY(QDir().mkpath(shops.store.shopFolder(nick)));
        ShopsWindow window(shops.logins, shops.store, {});
        QTreeWidget* list = testsupport::control<QTreeWidget>(window, "ShopList");
        list->setCurrentItem(list->topLevelItem(1));

        // No answers the question first: nothing is removed, and the question shown names the
        // shop's nick.
        testsupport::ScopedMessageBoxAnswer answer(MessageBox::AnswerNo);
        window.RemoveShopClick();
        QCOMPARE(shops.book.shops().size(), 2);
        QVERIFY(MessageBox::takeShown().constFirst().text.contains(nick));

        // The same scoped answer is switched to Yes for the second click.
        answer.set(MessageBox::AnswerYes);
        window.RemoveShopClick();
        QCOMPARE(shops.book.shops().size(), 1);
        // Yes deletes the shop's own login folder from the book but leaves its store folder, and
        // the list drops the row.
        QVERIFY(!QFileInfo::exists(shops.book.shopFolder(shops.folders.at(1))));
        QVERIFY(QFileInfo::exists(shops.store.shopFolder(nick)));
        QCOMPARE(list->topLevelItemCount(), 1);
    }

    // The shops ticked, after one question naming them: a shop of the other edition and one
    // whose login expired are skipped with nothing written, the others published; the report
    // is saved and "打开报告" opens it; the list remembers the last decoration.
    void decoratesTheTickedShops()
    {
        testsupport::ListedShops shops(4); // basic, professional, professional, basic
        const shops::BatchTemplate basic = shops.templateOf(sandbox::Edition::Basic);
        // The provider always offers the basic template, which fits shops 0 and 3 and not the
        // professional shops 1 and 2.
        ShopsWindow window(shops.logins, shops.store, [&] { return std::optional(basic); });
        window.load();
        // Rows 0, 1 and 3 are ticked and row 2 is not. Shop 3 expires only after load, so the list
        // still showed it logged in and the run itself has to find the expired login.
        for (int i : {0, 1, 3})
            window.setTicked(shops.folders.at(i), true);
        shops.expire(3);
        shops.sb.clearRequests();

        testsupport::ScopedMessageBoxAnswer answer(MessageBox::AnswerYes);
        QList<QUrl> opened;
        // Opening a report is captured instead of starting a browser.
        testsupport::ScopedBrowserOpener opener([&](const QUrl& url) { opened << url; });
        window.DecorateShopsClick();
        // Exactly one question is asked, naming each ticked shop and not the unticked one.
        const QList<MessageBox::Shown> asked = MessageBox::takeShown();
        QCOMPARE(asked.size(), 1);
        for (int i : {0, 1, 3})
            QVERIFY(asked.constFirst().text.contains(shops.book.find(shops.folders.at(i))->nick));
        QVERIFY(!asked.constFirst().text.contains(shops.book.find(shops.folders.at(2))->nick));
        // The run exists as soon as the click returns. It is then waited out for up to two
        // minutes.
        QVERIFY(window.run());
        QTRY_VERIFY_WITH_TIMEOUT(window.run()->isFinished(), 120'000);

        // Shop 0 is done. The professional shop 1 and the expired shop 3 are skipped, with the
        // note on shop 3 saying it needs a login. The unticked row 2 gets no outcome.
        QCOMPARE(column(window, 0, kOutcomeColumn), u"完成"_s);
        QCOMPARE(column(window, 1, kOutcomeColumn), u"跳过"_s);
        QCOMPARE(column(window, 3, kOutcomeColumn), u"跳过"_s);
        QCOMPARE(column(window, 3, kNoteColumn), shops::kNeedsLoginText.toString());
        QVERIFY(column(window, 2, kOutcomeColumn).isEmpty());
        // Only shop 0 was published, once. The skipped and unticked shops got no shop-admin
        // request at all, not even a read.
        QCOMPARE(shops.shop(0).releaseCount, 1);
        for (int i : {1, 2, 3}) {
            QCOMPARE(shops.shop(i).releaseCount, 0);
            QVERIFY(shops.requestsOf(i, Service::ShopAdmin).isEmpty());
        }
        // The book records the outcome of the last decoration for the decorated shop.
        QCOMPARE(shops.book.find(shops.folders.at(0))->lastOutcome, u"完成"_s);

        const QString report = window.reportPath();
        QVERIFY(QFile::exists(report));
        // Once the run has finished, "OpenReport" is enabled, and clicking it opens exactly the
        // saved report as a local file.
        QVERIFY(testsupport::control<QWidget>(window, "OpenReport")->isEnabled());
        window.OpenReportClick();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(report)});
    }

    // "预览所选店铺" reads and writes nothing; a row opens that shop's full preview from what was
    // read. "还原本次装修" then puts the decorated shop back, as a run with its own report.
    void previewThenDecorateThenRestore()
    {
        testsupport::ListedShops shops(1);
        const shops::BatchTemplate basic = shops.templateOf(sandbox::Edition::Basic);
        ShopsWindow window(shops.logins, shops.store, [&] { return std::optional(basic); });
        window.load();
        window.setTicked(shops.folders.at(0), true);
        // The shop's state is kept from before any run, to compare skins and release counts with
        // later.
        const sandbox::Shop before = shops.shop(0);
        shops.sb.clearRequests();

        window.PreviewShopsClick();
        QTRY_VERIFY_WITH_TIMEOUT(window.run() && window.run()->isFinished(), 60'000);
        QCOMPARE(column(window, 0, kOutcomeColumn), u"完成"_s);
        QVERIFY2(column(window, 0, kNoteColumn).startsWith(u"将改动："_s),
                 qPrintable(column(window, 0, kNoteColumn)));
        // Every shop-admin request the preview sent was a GET, so the preview wrote nothing.
        for (const sandbox::LoggedRequest& r : shops.sb.requests(Service::ShopAdmin))
            QCOMPARE(r.method, "GET");
        // The count of reads is taken before the double-click. It is unchanged after the preview
        // dialog, so the dialog is built from what the preview run already read.
        const qsizetype readsBefore = shops.sb.requests(Service::ShopAdmin).size();
        bool previewShown = false;
        QTimer poll;
        // Any modal dialog other than the window itself is taken to be the preview, marked as seen
        // and rejected, so the double-click handler can return.
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                preview && preview != &window) {
                previewShown = true;
                preview->reject();
            }
        });
        poll.start(20);
        QTreeWidget* list = testsupport::control<QTreeWidget>(window, "ShopList");
        // The signal is emitted directly, as a real double-click on row 0 would emit it.
        emit list->itemDoubleClicked(list->topLevelItem(0), 0);
        poll.stop();
        QVERIFY(previewShown);
        QCOMPARE(shops.sb.requests(Service::ShopAdmin).size(), readsBefore);

        testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
        window.DecorateShopsClick();
        QTRY_VERIFY_WITH_TIMEOUT(window.run()->isFinished(), 60'000);
        QCOMPARE(column(window, 0, kOutcomeColumn), u"完成"_s);
        const QString decorationReport = window.reportPath();
        // The decoration changed the shop's skin, so the restore has something to undo.
        QVERIFY(shops.shop(0).site.style.skinValue != before.site.style.skinValue);

        QVERIFY(testsupport::control<QWidget>(window, "RestoreRun")->isEnabled());
        window.RestoreRunClick();
        QTRY_VERIFY_WITH_TIMEOUT(window.run()->isFinished(), 60'000);
        QCOMPARE(column(window, 0, kOutcomeColumn), u"完成"_s);
        const sandbox::Shop after = shops.shop(0);
        // Restoring brings back the skin from before. The release count is 2, one release for the
        // decoration and one for the restore, since the preview released nothing.
        QCOMPARE(after.site.style.skinValue, before.site.style.skinValue);
        QCOMPARE(after.releaseCount, 2);
        QVERIFY(QFile::exists(window.reportPath()));
        // The restore writes its own report rather than overwriting the decoration's.
        QVERIFY(window.reportPath() != decorationReport);
    }
};

QTEST_MAIN(TestShopsWindow)
#include "test_shopswindow.moc"
