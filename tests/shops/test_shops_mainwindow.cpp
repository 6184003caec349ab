// The shop list from the main window: a shop chosen there becomes the window's, its session
// shown and its cookies in the program's jar, and "开始装修" then decorates that shop with that
// shop's login alone and records it in the list.
#include "login/shopbook.h"
#include "net/cookiejar.h"
#include "shell/formmain.h"
#include "shops/shoplogins.h"
#include "shops/shopswindow.h"
#include "support/controls.h"
#include "support/mainwindow.h"
#include "support/overrides.h"
#include "toolkit/log.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using sandbox::Service;

class TestShopsMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program's data folder is the test mode's, emptied: the shop list starts empty.
        QStandardPaths::setTestModeEnabled(true);
        // initTestCase runs once for the whole class, so a later test that needs the shop list
        // empty again clears this folder itself.
        QDir(toolkit::userDataFolder()).removeRecursively();
    }

    // Two sandbox shops are logged in and kept in the book, the first is made current, and then
    // the list dialog is driven through the main window's link. The test checks that the second
    // shop becomes current everywhere: in the window, in the session, in the jar, in the
    // decoration's requests and in the book.
    void aShopChosenInTheListIsTheMainWindows()
    {
        QTemporaryDir folder;
        const testsupport::ScopedProgramFolder programFolder(folder.path());
        // Every message box gets Ok for the whole test, so no question from the window or the list
        // can block the run.
        const testsupport::ScopedMessageBoxAnswer answers(toolkit::MessageBox::AnswerOk);
        testsupport::SandboxRun run;
        sandbox::Options options = sandbox::Options::anyPorts();
        options.manyShops = 4; // the first and the fourth are basic shops
        QVERIFY(run.start(options));

        FormMain form;
        shops::ShopLogins& logins = form.shopLogins();
        QList<QByteArray> sessionCookies;
        QStringList folders;
        // Index 0 of sessionCookies and folders is sandbox shop 1, and index 1 is shop 4. Both are
        // basic shops, so the basic template chosen later fits the shop that ends up current.
        for (int i : {1, 4}) {
            const QString login = sandbox::Sandbox::manyShopsLogin(i);
            const std::optional<sandbox::Session> session =
                run.sb.logIn(login, sandbox::Sandbox::manyShopsPassword(i));
            QVERIFY(session);
            const std::optional<shopbook::KnownShop> shop = logins.book().add();
            QVERIFY(shop);
            logins.keep(shop->folder, testsupport::sessionCookies(run.sb, *session));
            sessionCookies << session->cookie;
            folders << shop->folder;
        }
        // Shop 1 is made current first, so choosing shop 4 later has to displace its cookies from
        // the jar, which the header check below proves.
        QVERIFY(logins.makeCurrent(folders.at(0)));

        // The list opens, checks both logins, and the second shop is made current.
        bool chosen = false;
        // ShopsLinkClick shows the list modally and returns only after it closes, so the test acts
        // on the dialog from this timer, which ticks inside the dialog's loop. chosen is checked
        // after the call returns.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* window = qobject_cast<ShopsWindow*>(QApplication::activeModalWidget());
            // The flag keeps a second tick from choosing and clicking again before the dialog has
            // gone.
            if (!window || chosen)
                return;
            auto* list = testsupport::control<QTreeWidget>(*window, "ShopList");
            // The test waits until both rows exist and row 1's login column reads "已登录", so the
            // shop is made current only after its check has finished.
            if (list->topLevelItemCount() != 2 || list->topLevelItem(1)->text(2) != u"已登录"_s)
                return;
            chosen = true;
            list->setCurrentItem(list->topLevelItem(1));
            window->MakeCurrentClick();
            testsupport::control<QPushButton>(*window, "CloseButton")->click();
        });
        poll.start(20);
        form.ShopsLinkClick();
        poll.stop();
        QVERIFY(chosen);

        const QString nick = logins.book().find(folders.at(1))->nick;
        // A non-empty nick keeps the label and session comparisons from passing on two empty
        // strings.
        QVERIFY(!nick.isEmpty());
        QCOMPARE(testsupport::control<QLabel>(form, "TbName")->text(), nick);
        QCOMPARE(form.session().nick, nick);
        QVERIFY(!form.session().Sid.isEmpty());
        // The header for the shop-admin site must carry shop 4's cookie2 and nothing of shop 1's,
        // so making a shop current replaces the jar's cookies rather than adding to them.
        const QByteArray header =
            CookieJar::instance().cookieHeaderFor(QUrl(toolkit::settings().shopAdmin().base()));
        QVERIFY(header.contains("cookie2=" + sessionCookies.at(1)));
        QVERIFY(!header.contains(sessionCookies.at(0)));

        testsupport::chooseTemplate(form, testsupport::firstTemplate(run.sb, sandbox::Edition::Basic));
        // Requests are cleared so that the loop below sees only the decoration's requests.
        run.sb.clearRequests();
        testsupport::control<QPushButton>(form, "Command2")->click();
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::control<QLabel>(form, "ZxProgress")->text(),
                                  u"站点发布完成!"_s, 60'000);
        const QList<sandbox::LoggedRequest> sent = run.sb.requests(Service::ShopAdmin);
        QVERIFY(!sent.isEmpty());
        // Every shop-admin request of the run carried shop 4's session cookie, and none went out
        // with another shop's login.
        for (const sandbox::LoggedRequest& r : sent)
            QVERIFY(r.header("Cookie").contains("cookie2=" + sessionCookies.at(1)));
        QCOMPARE(logins.book().find(folders.at(1))->lastOutcome, u"站点发布完成!"_s);

        // A run that stops before publication leaves a draft; the list's check of the shop,
        // a fresh read that knows nothing of it, does not take that note from the window.
        sandbox::Fault release;
        release.service = Service::ShopAdmin;
        release.pathPrefix = "/releaseSite.htm";
        release.kind = sandbox::Fault::Kind::Status;
        run.sb.addFault(release);
        testsupport::control<QPushButton>(form, "Command2")->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.session().unpublishedDraft, 60'000);
        // Faults are cleared before the list opens, so the list's checks are not affected by the
        // publication fault.
        run.sb.clearFaults();
        run.sb.clearRequests();
        bool checked = false;
        // This lambda is added to the same timer. The first lambda stays connected but returns at
        // once, because chosen is already true.
        connect(&poll, &QTimer::timeout, [&] {
            auto* window = qobject_cast<ShopsWindow*>(QApplication::activeModalWidget());
            if (!window || checked)
                return;
            auto* list = testsupport::control<QTreeWidget>(*window, "ShopList");
            // The test waits for at least two Store reads, one per shop's check, and for row 1 to
            // show "已登录", so the dialog closes only after the checks have run.
            if (run.sb.requests(Service::Store).size() < 2 || list->topLevelItem(1)->text(2) != u"已登录"_s)
                return;
            checked = true;
            testsupport::control<QPushButton>(*window, "CloseButton")->click();
        });
        poll.start(20);
        form.ShopsLinkClick();
        poll.stop();
        QVERIFY(checked);
        // The draft flag the run set is still on the window's session after the list re-read the
        // shop.
        QVERIFY(form.session().unpublishedDraft);
        form.closeByProgram();
    }

    // A shop list that does not read is kept aside, never written over, and the list says so.
    void anUnreadableListIsKeptAsideAndTold()
    {
        // The folder is cleared and a file that is not JSON is written before FormMain is built,
        // so the first read of the shop list meets it.
        QDir(toolkit::userDataFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(toolkit::userDataFolder()));
        QFile broken(toolkit::userDataFolder() + u"/shops.json"_s);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
        broken.close();

        FormMain form;
        QString notice;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* window = qobject_cast<ShopsWindow*>(QApplication::activeModalWidget());
            // The notice is captured once. A non-empty notice also stops later ticks from clicking
            // Close again.
            if (!window || !notice.isEmpty())
                return;
            notice = testsupport::control<QLabel>(*window, "BookNotice")->text();
            testsupport::control<QPushButton>(*window, "CloseButton")->click();
        });
        poll.start(20);
        form.ShopsLinkClick();
        poll.stop();
        const QString keptAside = form.shopLogins().book().keptAsidePath();
        QVERIFY(!keptAside.isEmpty());
        // The notice must name the kept-aside file in the platform's native path form. On failure
        // the notice text is printed.
        QVERIFY2(notice.contains(QDir::toNativeSeparators(keptAside)), qPrintable(notice));
        QFile kept(keptAside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The kept file holds exactly the bytes that were written, so setting it aside did not
        // alter it.
        QCOMPARE(kept.readAll(), QByteArray("{ not json"));
        form.closeByProgram();
    }
};

QTEST_MAIN(TestShopsMainWindow)
#include "test_shops_mainwindow.moc"
