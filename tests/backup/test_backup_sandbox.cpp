// The backup before "开始装修" and the restore of a backup, end to end against the in-process
// sandbox: what the shop's front page and categories are afterwards, and what was sent.
#include "../decoration/decorationwindow.h"

#include "backup/backupwindow.h"
#include "backup/beforedecoration.h"
#include "backup/changeswindow.h"
#include "backup/restore.h"
#include "backup/restoreflow.h"
#include "backup/shoplock.h"
#include "backup/store.h"
#include "catalogue/templateservice.h"
#include "download/down.h"
#include "net/transfer.h"
#include "sandbox/catalogue.h"
#include "sandbox/sandbox.h"
#include "support/controls.h"
#include "support/netlimits.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"
#include "toolkit/settings.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;
using sandbox::Service;
using testsupport::control;
using toolkit::MessageBox;

namespace {

// A category as the seller sees it: its name, its parent's name and its place.
struct Placed
{
    // Compared as given; the display name is what the seller sees, not the category id.
    QString name;
    // Stays empty for a top-level category, because no category's cid matches its parentCid;
    // tree() sorts these entries first.
    QString parent;
    // Copied from sortOrder. Together with the parent name it fixes the category's place, whatever
    // order the site lists categories in.
    int order = 0;
    // The defaulted equality lets QCOMPARE compare whole lists of Placed, field by field.
    bool operator==(const Placed&) const = default;
};

// For each category, scans every category for the one whose cid equals its parentCid, so the work
// is quadratic in the count. If several match, the last one's name wins. If none match, the parent
// stays empty. Example: A (cid 1, parent 0, order 2) and B (cid 2, parent 1, order 1) give {A, "",
// 2} and {B, "A", 1}. These sort as A then B, since the empty parent sorts before "A".
QList<Placed> tree(const QList<sandbox::Category>& categories)
{
    // Holds one entry per category in the input, so duplicate names are kept rather than merged.
    QList<Placed> out;
    for (const sandbox::Category& c : categories) {
        QString parent;
        for (const sandbox::Category& p : categories)
            if (p.cid == c.parentCid)
                parent = p.name;
        // Category ids are dropped here. Two runs that create the same names under the same
        // parents, in the same order, compare equal even though the site gave them new ids.
        out.append({c.name, parent, c.sortOrder});
    }
    // Where the site lists a category does not matter; its parent and its order do.
    std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) {
        // Ties compare parent, then order, then name. Two siblings with the same sortOrder
        // therefore still get a fixed order.
        return std::tie(a.parent, a.order, a.name) < std::tie(b.parent, b.order, b.name);
    });
    return out;
}

// QTest finds this overload by argument-dependent lookup in the same namespace as Placed, and uses
// it to print differing elements in a failed QCOMPARE. The buffer comes from qstrdup, so QTest can
// delete[] it. Example: {B, "A", 1} prints as "A/B#1", and a top-level category prints as "/A#2".
char* toString(const Placed& p)
{
    return qstrdup((p.parent + u'/' + p.name + u'#' + QString::number(p.order)).toUtf8().constData());
}

// One sandbox session per test, with a logged-in main window and its own backup store. Members
// initialise in declaration order, so the temporary folder exists before the store is built on its
// path. The window is built after the store that its decoration hook uses.
class BackupRun : public testsupport::SandboxRun
{
public:
    // Removed with its contents when the run is destroyed, so no backup files carry over from one
    // test to the next.
    QTemporaryDir folder;
    // Every backup read or written by this run lives under this folder. backups() lists them from
    // here.
    backup::Store store{folder.path() + u"/backups"_s};
    DecorationWindow w;
    // Written by choose() and read by the decoration hook when each run starts. A backup is
    // labelled with the template chosen last before the click.
    QString templateName;

    // The sandbox starts in the constructor body, after the base class and all members exist.
    explicit BackupRun(const sandbox::Options& options = sandbox::Options::anyPorts())
    {
        // qFatal ends the whole test binary, not just this test, when the sandbox cannot start.
        if (!start(options))
            qFatal("sandbox: %s", qPrintable(sb.errorText()));
        // Each decoration first runs backUpBeforeDecoration with this run's store. Capturing this
        // means templateName is read at call time, so a later choose() relabels the next backup.
        w.decorator->setBeforeWrites([this](const ShopSession& shop, const decoration::RunInputs& inputs,
                                            const decoration::ProgressFn& p) {
            return backup::backUpBeforeDecoration(&w.root, store, shop, inputs, templateName, p);
        });
    }

    // Copies the login's context into the window and logs the window in. It also keeps the shop id
    // that frontPage() and shop() use. On failure nothing is changed and false is returned.
    bool logIn(const QString& login, const QString& password)
    {
        const std::optional<testsupport::ShopLogin> l = logInToShop(login, password);
        if (!l)
            return false;
        w.context() = l->context;
        // Switches the window's shop, so a second logIn on the same run, as in the other-shop
        // test, makes later restores target the new shop.
        w.logIn(l->nick, l->shopUrl, l->edition);
        m_shopId = l->shopId;
        // A successful login replaces any shop id kept from an earlier one.
        return true;
    }

    // The n-th template of the edition, as the catalogue panel would hand it over.
    bool choose(sandbox::Edition edition, int n)
    {
        for (const sandbox::TemplateSpec& t : sb.templates()) {
            if (t.edition != edition || n-- > 0)
                continue;
            // The option buttons are indexed by templateClass minus one.
            w.Option1[t.templateClass - 1]->setChecked(true);
            w.templateId = t.id;
            // The detail fetched here feeds the decoration and the preview planner. Tests compare
            // colours, shop banner and categories against it.
            w.detail = FetchTemplateDetail(t.id).detail;
            // Must be set before the decoration starts, because the hook reads it for the backup's
            // label.
            templateName = t.name;
            return true;
        }
        return false;
    }

    // "应用所选" with the parts given.
    bool apply(const decoration::Parts& parts)
    {
        // Progress is cleared first, so last() can only be a line from this apply.
        w.progress.clear();
        // Runs the selected parts, including the before-writes hook and its backup.
        w.decorator->applySelected(parts);
        // Success means the run reached the publication line. A run that stops early, or writes
        // nothing, ends on another line or none.
        return !w.progress.isEmpty() && w.progress.last() == u"站点发布完成!"_s;
    }

    bool decorate()
    {
        // Same test as apply(), but through the main window's decorate button, which carries the
        // template's full decoration.
        w.progress.clear();
        w.Command2->click();
        return !w.progress.isEmpty() && w.progress.last() == u"站点发布完成!"_s;
    }

    // The shop's front page as the marketplace serves it, byte for byte.
    QByteArray frontPage() const
    {
        // Fetched as a plain request to the shop's public address, with the cookie jar off. Tests
        // compare these bytes exactly.
        net::Request r;
        r.url = sb.shopAddress(m_shopId).toLatin1();
        r.useCookieJar = false;
        return net::perform(r).body;
    }

    // Returns a copy of the sandbox's shop at call time, so snapshots taken before and after a run
    // can be compared. It dereferences without a check, so the shop id from logIn() must still
    // exist.
    sandbox::Shop shop() const { return *sb.shop(m_shopId); }

    // Runs restoreWithBackupFirst inside the window's held run, which supplies the cancel flag.
    // The current state is backed up before anything is written. Progress lines go to `texts` when
    // it is given.
    backup::RestoreEnd restore(const backup::Backup& target, QStringList* texts = nullptr,
                               const decoration::Parts& parts = decoration::Parts())
    {
        // Starts as Cancelled, so the caller sees Cancelled when runHeld refuses to start the
        // work.
        backup::RestoreEnd end = backup::RestoreEnd::Cancelled;
        const bool ran = w.decorator->runHeld([&](const std::atomic_bool* cancel) {
            end = backup::restoreWithBackupFirst(
                &w.root, store, w.shop, target,
                [texts](const QString& t) {
                    if (texts)
                        *texts << t;
                },
                cancel, parts);
            // runHeld expects the draft's end, so the restore end is mapped through draftEndOf.
            // The restore end itself goes to the caller through the captured `end`.
            return backup::draftEndOf(end);
        });
        // Only a warning: the test still gets the Cancelled end and fails on its own comparison.
        if (!ran)
            qWarning("a run was under way");
        return end;
    }

    // "预览改动" for the chosen template, read and shown.
    std::unique_ptr<ChangesWindow> preview()
    {
        // The planner gets the shop as read now, in backup form, and plans the chosen template
        // against it. It is given the demo shop address and the seller's shop address, so content
        // that names the demo shop can name the seller's instead.
        auto window = std::make_unique<ChangesWindow>(
            w.shop,
            [this](const backup::Backup& now) {
                return backup::planForTemplate(now, w.detail, w.shop, w.shop.edition,
                                               toolkit::settings().demoShopAddress, w.shop.shopUrl);
            },
            ChangesWindow::Target::Template);
        // Shown before load() so the window's reading state is visible while the shop is read.
        window->show();
        window->load();
        // The caller owns the window, and its widgets stay readable after load() returns.
        return window;
    }

    // Lists only the logged-in shop's backups. The tests rely on newest first: first() is the
    // latest and last() the oldest.
    QList<backup::Store::Entry> backups() const { return store.list(w.shop.nick); }

    // The shop's layout made that of `from` without its shop sign and with only its first
    // `customs` custom-content modules, through the restore of the layout alone.
    bool cutModules(const backup::Backup& from, int customs)
    {
        backup::Backup cut = from;
        for (QList<site::LayoutContainer>* region : {&cut.layout.hd, &cut.layout.bd, &cut.layout.ft})
            for (site::LayoutContainer& c : *region)
                for (QList<site::LayoutModule>* list : {&c.main, &c.sub})
                    list->removeIf([&customs](const site::LayoutModule& m) {
                        return m.pid == site::kShopSignPid ||
                               (m.pid == site::kCustomContentPid && customs-- <= 0);
                    });
        // Restores the layout part alone, without a backup first. Returns whether that restore
        // published.
        return backup::restoreBackup(w.shop, cut, nullptr,
                                     decoration::Parts{true, false, false, false, false})
            .published;
    }

    // The modules of the shop's draft of a kind, in page order.
    QList<sandbox::Module> modules(int pid) const
    {
        QList<sandbox::Module> out;
        for (const sandbox::Module* m : shop().site.layout.modules())
            if (m->pid == pid)
                out << *m;
        return out;
    }

    // Every save of a module names one: no shop-sign or custom-content save without its id.
    bool everySaveNamesItsModule() const
    {
        for (const sandbox::LoggedRequest& r : sb.requests(Service::ShopAdmin)) {
            if (r.path() == "/module/moduleSave.htm" && r.query().bytes("widgetId").isEmpty())
                return false;
            if (r.method == "POST" && r.path() == "/module/moduleForm.htm" &&
                sandbox::Form::parse(r.body).bytes("widgetId").isEmpty())
                return false;
        }
        return true;
    }

    // Whether a save of the shop sign went out.
    bool savedSign() const
    {
        for (const sandbox::LoggedRequest& r : sb.requests())
            if (r.method == "POST" && r.path() == "/module/moduleForm.htm")
                return true;
        return false;
    }

    // Whether the category save went out.
    bool savedCategories() const
    {
        for (const sandbox::LoggedRequest& r : sb.requests())
            if (r.method == "POST" && r.path() == "/category/index.htm")
                return true;
        return false;
    }

    // Whether anything but a read reached the shop-administration site or the open API.
    bool wroteAnything() const
    {
        for (const sandbox::LoggedRequest& r : sb.requests()) {
            if (r.service != Service::ShopAdmin && r.service != Service::OpenApi)
                continue;
            const QByteArray path = r.path();
            if (r.method != "GET" || (path != "/layout.htm" && path != "/widget/moduleForm.htm" &&
                                      path != "/template/customStyle.htm" && path != "/router/rest"))
                return true;
        }
        return false;
    }

private:
    // Zero until logIn() succeeds. shop() and frontPage() need a real id.
    int m_shopId = 0;
};

} // namespace

class TestBackupSandbox : public QObject
{
    Q_OBJECT

private slots:
    // The same restore runs for a basic shop, a professional shop and the basic shop with every
    // peer over https.
    void restoreTheShopAsItWasBeforeTwoDecorations_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<sandbox::Edition>("edition");
        QTest::addColumn<bool>("tls"); // every peer over https, trusted through the settings' CA file
        QTest::newRow("basic") << u"basic"_s << u"basic123"_s << sandbox::Edition::Basic << false;
        QTest::newRow("professional")
            << u"switched"_s << u"switched123"_s << sandbox::Edition::Professional << false;
        QTest::newRow("basic over https") << u"basic"_s << u"basic123"_s << sandbox::Edition::Basic << true;
    }

    void restoreTheShopAsItWasBeforeTwoDecorations()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(sandbox::Edition, edition);
        QFETCH(bool, tls);
        sandbox::Options options = sandbox::Options::anyPorts();
        // TLS must be set before the sandbox starts, since BackupRun starts it in its constructor.
        options.tls = tls;
        BackupRun run(options);
        QVERIFY(run.logIn(login, password));
        // The front page and category tree before any decoration are what the restore must
        // reproduce exactly.
        const QByteArray before = run.frontPage();
        const QList<Placed> categoriesBefore = tree(run.shop().categories);
        // Guards the later equality checks from passing on an empty page or an empty category
        // list.
        QVERIFY(before.contains("shop") && !categoriesBefore.isEmpty());

        QVERIFY(run.choose(edition, 0));
        const QString nameA = run.templateName;
        QVERIFY(run.decorate());
        // The backup's line comes first, so the hook ran before the decoration wrote anything.
        QCOMPARE(run.w.progress.first(), backup::kBackingUpText.toString());
        QVERIFY(run.frontPage() != before);
        // The second decoration uses the edition's second template and takes a second backup, of
        // the shop as template A left it.
        QVERIFY(run.choose(edition, 1));
        QVERIFY(run.decorate());

        const QList<backup::Store::Entry> backups = run.backups();
        QCOMPARE(backups.size(), 2);
        // Backups are listed newest first, so last() is the one taken before template A.
        const backup::Store::Entry& beforeA = backups.last();
        QVERIFY(beforeA.backup);
        QVERIFY(beforeA.backup->complete());
        // A backup is labelled with the template that was about to be applied, not the shop's
        // template at the time.
        QCOMPARE(beforeA.backup->templateName, nameA);
        // The sandbox's professional shop has two custom-content areas and the basic shop one, and
        // the backup must hold each.
        QCOMPARE(beforeA.backup->customContents.size(), edition == sandbox::Edition::Professional ? 2 : 1);
        // The file must not be readable by group or others.
        QVERIFY((QFile::permissions(beforeA.path) & (QFile::ReadGroup | QFile::ReadOther)) == 0);

        QStringList texts;
        // Restoring goes past the state after B to the state before A, in one run. It reports
        // exactly two lines, restoring and restored.
        QCOMPARE(run.restore(*beforeA.backup, &texts), backup::RestoreEnd::Restored);
        QCOMPARE(texts, (QStringList{backup::kRestoringText.toString(), backup::kRestoredText.toString()}));
        // Byte-for-byte equality: layout, colours, sign and content all came back.
        QCOMPARE(run.frontPage(), before);
        QCOMPARE(tree(run.shop().categories), categoriesBefore);
        // The state it replaced was backed up first.
        QCOMPARE(run.backups().size(), 3);
        // Newest first, so the restore's own backup is listed first, with reason "restore".
        QCOMPARE(run.backups().first().backup->reason, u"restore"_s);
        // The decorate button is enabled again, so the held run released the window's inputs.
        QVERIFY(run.w.Command2->isEnabled());
    }

    // No backup can be taken: asked once, default no; on no nothing is written.
    void noBackupAsksAndNoWritesNothing_data()
    {
        // Every way the layout page can fail to arrive: an error status, a cut-off body, a dropped
        // connection, unparseable content, an oversized body, no answer, and an expired session.
        QTest::addColumn<sandbox::Fault::Kind>("kind");
        for (const sandbox::Fault::Kind kind :
             {sandbox::Fault::Kind::Status, sandbox::Fault::Kind::Truncate, sandbox::Fault::Kind::Drop,
              sandbox::Fault::Kind::Garbage, sandbox::Fault::Kind::Huge, sandbox::Fault::Kind::Hang,
              sandbox::Fault::Kind::Expired})
            QTest::newRow(qPrintable(sandbox::Fault::kindName(kind))) << kind;
    }

    void noBackupAsksAndNoWritesNothing()
    {
        QFETCH(sandbox::Fault::Kind, kind);
        BackupRun run;
        // The idle timeout is cut to 1.5 seconds, so the Hang and Drop rows fail quickly.
        // ScopedNetLimits puts the old limits back when the test ends.
        net::Limits limits = net::limits();
        limits.idleTimeout = std::chrono::milliseconds(1500);
        const testsupport::ScopedNetLimits shortWait(limits);
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        const QByteArray before = run.frontPage();
        // Requests are cleared after login and template choice, so wroteAnything() sees only the
        // decoration.
        run.sb.clearRequests();
        // Only the layout page fails. The other reads of the backup still answer.
        run.sb.addFault(faultOfKind(kind, Service::ShopAdmin, "/layout.htm"));
        // Every message box in this scope is answered No.
        const testsupport::ScopedMessageBoxAnswer no(MessageBox::AnswerNo);

        // On No the run stops before publishing, so decorate() returns false.
        QVERIFY(!run.decorate());
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        // One question, asked only once, even though the backup read failed.
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.startsWith(backup::kNoBackupQuestion.toString()));
        QCOMPARE(shown[0].icon, MessageBox::Warning);
        QCOMPARE(shown[0].buttons, MessageBox::YesNoDefaultNo);
        // No write reached the shop, not even a partial one before the question.
        QVERIFY(!run.wroteAnything());
        // A page that arrives whole but is no layout page still lets the colours and the
        // categories be kept; the question says what is not.
        const bool arrived = kind == sandbox::Fault::Kind::Garbage;
        // Only the Garbage row gets a full answer. Its partial backup is stored even though the
        // seller said No. Every other row stores nothing.
        QCOMPARE(run.backups().size(), arrived ? 1 : 0);
        if (arrived)
            QCOMPARE(shown[0].text, backup::kNoBackupQuestion.toString() +
                                        backup::kNotBackedUpLine.arg(u"页面布局、自定义内容区、店招"_s));
        // Faults are cleared before the page is read again, so the comparison sees the shop and
        // not an injected fault.
        run.sb.clearFaults();
        QCOMPARE(run.frontPage(), before);
        // The decorate button is enabled again after the declined run.
        QVERIFY(run.w.Command2->isEnabled());
    }

    // Half a layout page: the colours and categories are kept, the rest named in the question;
    // on 是 the decoration runs, and a restore of that backup leaves the layout as it is.
    void halfALayoutPageKeepsWhatItCan()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        // Halve sends half of the page.
        sandbox::Fault half = faultOfKind(sandbox::Fault::Kind::Halve, Service::ShopAdmin, "/layout.htm");
        half.times = 1; // the backup's read; the decoration reads the page whole
        // The fault's id is kept so it can be removed before the restore reads the layout page
        // again.
        const int halve = run.sb.addFault(half);
        const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
        // Answered Yes, the decoration goes ahead despite the partial backup.
        QVERIFY(run.decorate());
        run.sb.removeFault(halve);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        // The question lists the three parts that depend on the layout page, the same list the
        // Garbage row produces.
        QCOMPARE(shown[0].text, backup::kNoBackupQuestion.toString() +
                                    backup::kNotBackedUpLine.arg(u"页面布局、自定义内容区、店招"_s));
        // The only backup this run has.
        const backup::Backup kept = *run.backups().first().backup;
        // Colours and categories are read elsewhere and survive. The sign and custom contents come
        // from the layout page and are absent.
        QVERIFY(kept.colours && kept.categories && !kept.sign && kept.customContents.isEmpty());
        QVERIFY(kept.missing.contains(backup::part::kLayout.toString()));

        run.sb.clearRequests();
        // A restore from a backup without a layout succeeds. It sends neither a layout write nor a
        // content save, because parts the backup lacks are not written.
        QCOMPARE(run.restore(kept), backup::RestoreEnd::Restored);
        for (const sandbox::LoggedRequest& r : run.sb.requests())
            QVERIFY2(r.path() != "/layout/layoutOpt.htm" && r.path() != "/module/moduleSave.htm",
                     r.target.constData());
    }

    // The category list does not come: the backup is kept, marked as missing them.
    void incompleteBackupIsKeptAndSaysWhatIsMissing()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        // Every open-API request fails with an error status, so the category list, read through
        // the open API, is the only part lost.
        run.sb.addFault(faultOfKind(sandbox::Fault::Kind::Status, Service::OpenApi));
        // The result is ignored: the test is about what the backup stores.
        run.decorate();
        const QList<backup::Store::Entry> backups = run.backups();
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups[0].backup);
        // Only the categories are listed as missing, so the layout, colours, sign and content were
        // all read.
        QCOMPARE(backups[0].backup->missing, QStringList{QString(backup::part::kCategories)});
        // An incomplete backup asks no question.
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    // The edit forms do not come: the shop sign and the custom content are listed as missing.
    void unreadFormsAreListedAsMissing()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        // The shop is taken before the decoration, so the custom-content module found below is the
        // one the backup tried to read.
        const sandbox::Shop before = run.shop();
        // Dropping the widget form read loses both the sign and the custom content, since both
        // come from that page.
        run.sb.addFault(
            faultOfKind(sandbox::Fault::Kind::Drop, Service::ShopAdmin, "/widget/moduleForm.htm"));
        QVERIFY(run.decorate());
        const QList<backup::Store::Entry> backups = run.backups();
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups[0].backup);
        QString custom;
        // The basic shop has a single custom-content area, so the id kept is that area's.
        for (const sandbox::Module* m : before.site.layout.modules())
            if (m->pid == sandbox::pid::CustomContent)
                custom = QString::number(m->widgetId);
        // Sign first, then the custom content named by its widget id.
        QCOMPARE(backups[0].backup->missing,
                 (QStringList{QString(backup::part::kShopSign), backup::part::customContent(custom)}));
        // Colours and categories are read elsewhere and are kept.
        QVERIFY(backups[0].backup->colours && backups[0].backup->categories);
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    void restoreWithTheSessionExpiredAsksToLogInAndWritesNothing()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        const backup::Backup target = *run.backups().first().backup;
        run.sb.clearRequests();
        // Every shop-administration request answers as an expired session, including the restore's
        // own reads.
        run.sb.addFault(faultOfKind(sandbox::Fault::Kind::Expired, Service::ShopAdmin));
        // The login message offers only an OK button, and the test answers it.
        const testsupport::ScopedMessageBoxAnswer ok(MessageBox::AnswerOk);

        // The expired session is reported as its own end, not as a failure.
        QCOMPARE(run.restore(target), backup::RestoreEnd::LoginExpired);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, backup::kRestoreLoginText.toString());
        // Nothing reached the shop, even though a restore was asked for.
        QVERIFY(!run.wroteAnything());
        // The restore's own backup is not stored when the shop cannot be read.
        QCOMPARE(run.backups().size(), 1);
    }

    // Another shop's backup is refused with a message: nothing is read or written.
    void backupOfAnotherShopIsNotRestored()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        // The basic shop's backup, taken before the first decoration.
        const backup::Backup basics = *run.backups().first().backup;
        // The same run logs in as another shop, so the restore below targets the switched shop.
        QVERIFY(run.logIn(u"switched"_s, u"switched123"_s));
        run.sb.clearRequests();
        // Yes is set so that a refusal cannot be blamed on an answer of No.
        const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);

        // The shop check comes first: OtherShop without any read.
        QCOMPARE(run.restore(basics), backup::RestoreEnd::OtherShop);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        // The message names the backup's shop and the logged-in one, in that order.
        QCOMPARE(shown[0].text, backup::kOtherShopText.arg(basics.nick, run.w.shop.nick));
        // No request at all went to either service.
        QVERIFY(run.sb.requests(Service::ShopAdmin).isEmpty() && run.sb.requests(Service::OpenApi).isEmpty());
    }

    void restoreStoppedHalfWayCanBeRunAgain()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        const QByteArray before = run.frontPage();
        const QList<Placed> categoriesBefore = tree(run.shop().categories);
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        const backup::Backup target = *run.backups().first().backup;

        // Every content save is dropped, so the restore stops part way, after the writes that come
        // before it.
        sandbox::Fault drop =
            faultOfKind(sandbox::Fault::Kind::Drop, Service::ShopAdmin, "/module/moduleSave.htm");
        const int id = run.sb.addFault(drop);
        QStringList texts;
        // Part way through, the restore ends as Failed and its last line says so.
        QCOMPARE(run.restore(target, &texts), backup::RestoreEnd::Failed);
        QCOMPARE(texts.last(), backup::kRestoreFailedText.toString());
        // One release is the decoration's. The failed restore did not publish.
        QCOMPARE(run.shop().releaseCount, 1); // not published
        // With the fault gone, the same backup is restored again from the state the failed try
        // left.
        run.sb.removeFault(id);

        // A rerun over a half-restored shop still gives the full state of before.
        QCOMPARE(run.restore(target), backup::RestoreEnd::Restored);
        QCOMPARE(run.frontPage(), before);
        QCOMPARE(tree(run.shop().categories), categoriesBefore);
    }

    void editedOrCutShortFilesAreUnreadable()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        // Three decorations give three backups, newest first.
        QVERIFY(run.decorate());
        QVERIFY(run.decorate());
        QVERIFY(run.decorate());
        QList<backup::Store::Entry> backups = run.backups();
        QCOMPARE(backups.size(), 3);
        QFile edited(backups[0].path);
        QVERIFY(edited.open(QIODevice::ReadWrite));
        QByteArray bytes = edited.readAll();
        // The replacement has the same length as the original, so writing from offset zero
        // overwrites the whole file and leaves no stale tail.
        bytes.replace("\"decoration\"", "\"Decoration\"");
        QVERIFY(edited.seek(0) && edited.write(bytes) == bytes.size());
        edited.close();
        QFile cut(backups[1].path);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        // Half the file remains, ending mid-structure.
        QVERIFY(cut.resize(cut.size() / 2));
        cut.close();

        backups = run.backups();
        QCOMPARE(backups.size(), 3);
        // An edited file is still listed, but without a backup and with a problem text.
        QVERIFY(!backups[0].backup);
        QVERIFY(!backups[0].problem.isEmpty());
        // A truncated file is listed without a backup too.
        QVERIFY(!backups[1].backup);
        // The untouched oldest file still reads. One bad file does not hide the others.
        QVERIFY(backups[2].backup);
    }

    // The move to the new template system replaces the whole decoration: it is backed up first,
    // and the window says that a restore cannot undo the move but puts back the rest.
    void backupBeforeTheSwitchRestoresWhatItCan()
    {
        BackupRun run;
        // The "pro" shop is still on the old template system, so decorating it first needs the
        // move to the new one.
        QVERIFY(run.logIn(u"pro"_s, u"pro123"_s));
        const sandbox::Shop before = run.shop();
        const QList<Placed> categoriesBefore = tree(before.categories);
        QVERIFY(run.choose(sandbox::Edition::Professional, 0));
        // OK answers the notice that ends the first click.
        const testsupport::ScopedMessageBoxAnswer ok(MessageBox::AnswerOk);
        // The first click carries out the move, backs up first, and stops with one notice.
        run.w.Command2->click();
        QCOMPARE(MessageBox::takeShown().size(), 1); // the switch is done: click again
        // Exactly one move took place.
        QCOMPARE(run.shop().switchCount, 1);
        QCOMPARE(run.backups().size(), 1);
        const backup::Store::Entry entry = run.backups().first();
        // The backup records that it was taken on the old template system.
        QVERIFY(entry.backup && entry.backup->oldTemplateSystem);
        // The backup window's notice for this entry says the move cannot be undone.
        QVERIFY(BackupWindow::noticeFor(entry).contains(u"模板切换无法撤销"_s));
        // The second click decorates. It takes no new backup of its own, since backups stays at
        // one and entry is that backup.
        QVERIFY(run.decorate());

        // The restore reports Restored even though the move stays.
        QCOMPARE(run.restore(*entry.backup), backup::RestoreEnd::Restored);
        const sandbox::Shop after = run.shop();
        // The published colours after the restore match the draft before the move.
        QCOMPARE(after.published->style.headerColor, before.site.style.headerColor);
        QCOMPARE(after.published->style.bodyColor, before.site.style.bodyColor);
        QStringList contentsBefore, contentsAfter;
        for (const sandbox::Module* m : before.site.layout.modules())
            if (m->pid == sandbox::pid::CustomContent)
                contentsBefore << m->content;
        for (const sandbox::Module* m : after.published->layout.modules())
            if (m->pid == sandbox::pid::CustomContent)
                contentsAfter << m->content;
        // The custom contents return in page order.
        QCOMPARE(contentsAfter, contentsBefore);
        QCOMPARE(tree(after.categories), categoriesBefore);
        // The move was not undone: still one switch.
        QCOMPARE(after.switchCount, 1);
    }

    // From the preview, a professional shop still offered the move is told what the move does
    // to the live shop and asked about the unticked parts it empties; "no" writes nothing, and
    // after "yes" the ticked parts follow the move in the same run, covered by its backup.
    void previewedSwitchWritesTheTickedPartsInTheSameRun()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"pro"_s, u"pro123"_s));
        QVERIFY(run.choose(sandbox::Edition::Professional, 0));
        const std::unique_ptr<ChangesWindow> window = run.preview();
        // The plan reports that the move is still due for this shop.
        QVERIFY(window->plan() && window->plan()->switchDue);
        QVERIFY(control<QLabel>(*window, "SwitchNotice")->isVisible());
        // Colours and categories are unticked. The move empties the colours but leaves the
        // categories, so only colours are named.
        control<QGroupBox>(*window, "ColoursPart")->setChecked(false);
        control<QGroupBox>(*window, "CategoriesPart")->setChecked(false);
        run.sb.clearRequests();
        // Not const: the answer is changed to Yes later in this scope.
        testsupport::ScopedMessageBoxAnswer answer(MessageBox::AnswerNo);
        // Apply asks first, and on No the window stays open.
        control<QPushButton>(*window, "Apply")->click();
        const QList<MessageBox::Shown> asked = MessageBox::takeShown();
        QCOMPARE(asked.size(), 1);
        // The categories are not the move's to empty.
        QCOMPARE(asked[0].text, backup::kEmptiedBySwitchQuestion.arg(u"配色"_s));
        // Declining keeps the window open and writes nothing.
        QVERIFY(window->isVisible());
        QVERIFY(!run.wroteAnything());
        answer.set(MessageBox::AnswerYes);
        // The same question is asked again and answered Yes this time, then the window accepts.
        control<QPushButton>(*window, "Apply")->click();
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QCOMPARE(window->result(), int(QDialog::Accepted));

        // The categories are taken just before the run, to show that the unticked part survives
        // the move and the decoration.
        const QList<Placed> categoriesBefore = tree(run.shop().categories);
        // The window's ticked parts are applied in one run.
        QVERIFY(run.apply(window->parts()));
        QVERIFY(MessageBox::takeShown().isEmpty()); // no second click asked for
        const sandbox::Shop after = run.shop();
        QCOMPARE(after.switchCount, 1);
        // Two releases: the move's publication, then the decoration's.
        QCOMPARE(after.releaseCount, 2); // the move's publication, then the decoration's
        // The move reset the colours to the sandbox's default style, and the unticked colours part
        // did not change them back.
        QCOMPARE(after.published->style.headerColor, sandbox::Style().headerColor);
        QCOMPARE(after.published->style.skinValue, sandbox::Style().skinValue);
        QString sign;
        int filled = 0;
        for (const sandbox::Module* m : after.published->layout.modules()) {
            if (m->pid == sandbox::pid::ShopSign)
                sign = m->picture;
            filled += m->pid == sandbox::pid::CustomContent && !m->content.isEmpty() ? 1 : 0;
        }
        // The ticked sign took the template's shop banner.
        QCOMPARE(sign, run.w.detail.shopbanner);
        // At least one custom-content area was filled by the ticked content part.
        QVERIFY(filled > 0);
        QCOMPARE(tree(after.categories), categoriesBefore);
        const QList<backup::Store::Entry> backups = run.backups();
        QCOMPARE(backups.size(), 1);
        // One backup covers both the move and the parts, taken on the old system.
        QVERIFY(backups[0].backup && backups[0].backup->oldTemplateSystem);
        // The one backup covers the move and the parts: the run as a whole was carried out.
        QVERIFY(!backups[0].unfinished);
        QVERIFY(!backups[0].backup->appliedParts.isEmpty());
    }

    // The open API over the application's call limit for a read: the backup's read and the
    // decoration's wait as long as the answer says and read again; nothing is sent twice but
    // those reads.
    void callLimitedReadsAreWaitedOut()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        // The open API answers as over the call limit for its next two requests.
        sandbox::Fault limited = faultOfKind(sandbox::Fault::Kind::Limited, Service::OpenApi);
        limited.times = 2;
        run.sb.addFault(limited);
        run.sb.clearRequests();
        // The decoration still succeeds.
        QVERIFY(run.decorate());
        const QList<backup::Store::Entry> backups = run.backups();
        QCOMPARE(backups.size(), 1);
        QVERIFY(backups[0].backup && backups[0].backup->complete());
        // Two limited answers, plus the two reads that then go through, make four open-API
        // requests.
        QCOMPARE(run.sb.requests(Service::OpenApi).size(), 4);
        int saves = 0;
        for (const sandbox::LoggedRequest& r : run.sb.requests())
            saves += r.method == "POST" && r.path() == "/category/index.htm" ? 1 : 0;
        // The category save went out exactly once.
        QCOMPARE(saves, 1);
    }

    // Only the colours ticked: the front page is the one before with the template's colours
    // in place of the shop's, and nothing else written.
    void applyingColoursOnlyChangesOnlyTheColours()
    {
        // Only the colours part is applied. The rest of the front page must stay byte for byte.
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        const QByteArray before = run.frontPage();
        const sandbox::Style styleBefore = run.shop().published->style;
        const QList<Placed> categoriesBefore = tree(run.shop().categories);
        run.sb.clearRequests();

        // The field order is layout, colours, shop sign, custom content, categories, so this ticks
        // colours alone.
        decoration::Parts colours{false, true, false, false, false};
        QVERIFY(run.apply(colours));
        // Even a colours-only apply backs up first.
        QCOMPARE(run.w.progress.first(), backup::kBackingUpText.toString());
        QCOMPARE(run.backups().size(), 1);
        // Unticked categories are never saved.
        QVERIFY(!run.savedCategories());
        const sandbox::Style styleAfter = run.shop().published->style;
        // The template's skin colour, with a hash prefix, becomes both the header and the body
        // background.
        QCOMPARE(styleAfter.headerColor, u'#' + run.w.detail.skincolor);
        QCOMPARE(styleAfter.bodyColor, u'#' + run.w.detail.skincolor);
        QCOMPARE(styleAfter.skinValue, run.w.detail.backgroundcolor);
        // Guards the page comparison below from passing on an unchanged colour.
        QVERIFY(styleAfter.headerColor != styleBefore.headerColor);

        // The expected page is the old page with the three colour strings replaced. Both new
        // backgrounds are the same '#' + skincolor, so if the old header and body colours were
        // equal, the first replacement covering both still gives the right page.
        QByteArray expected = before;
        const auto swap = [&expected](const QString& from, const QString& to) {
            expected.replace(from.toUtf8(), to.toUtf8());
        };
        swap(u"background:"_s + styleBefore.bodyColor, u"background:"_s + styleAfter.bodyColor);
        swap(u"background:"_s + styleBefore.headerColor, u"background:"_s + styleAfter.headerColor);
        // skinAccent gives the string the page shows for a skin value. Its old form is swapped for
        // the new.
        swap(sandbox::skinAccent(styleBefore.skinValue), sandbox::skinAccent(styleAfter.skinValue));
        QCOMPARE(run.frontPage(), expected);
        QCOMPARE(tree(run.shop().categories), categoriesBefore);
    }

    // Categories unticked: the shop's categories are neither listed for deletion nor touched.
    void untickedCategoriesStayAsTheyAre()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        const QByteArray before = run.frontPage();
        const QList<Placed> categoriesBefore = tree(run.shop().categories);
        run.sb.clearRequests();

        // Only the categories flag is cleared. The other parts keep Parts' defaults.
        decoration::Parts parts;
        parts.categories = false;
        QVERIFY(run.apply(parts));
        QVERIFY(!run.savedCategories());
        QCOMPARE(tree(run.shop().categories), categoriesBefore);
        // Something else was applied, so the page changed while the categories did not.
        QVERIFY(run.frontPage() != before);
    }

    // Only the custom content: the module ids are read first, so each save names its module,
    // and every custom area of the shop takes the template's content.
    void applyingOnlyTheContentFillsEachArea_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<sandbox::Edition>("edition");
        QTest::newRow("basic") << u"basic"_s << sandbox::Edition::Basic;
        QTest::newRow("professional") << u"switched"_s << sandbox::Edition::Professional;
    }
    void applyingOnlyTheContentFillsEachArea()
    {
        QFETCH(QString, login);
        QFETCH(sandbox::Edition, edition);
        BackupRun run;
        // The sandbox accounts' passwords are the login followed by "123".
        QVERIFY(run.logIn(login, login + u"123"_s));
        QVERIFY(run.choose(edition, 0));
        run.sb.clearRequests();
        // Custom content alone.
        QVERIFY(run.apply(decoration::Parts{false, false, false, true, false}));
        QStringList saved;
        // The widget ids sent by each content save are collected from the query.
        for (const sandbox::LoggedRequest& r : run.sb.requests(Service::ShopAdmin))
            if (r.path() == "/module/moduleSave.htm")
                saved << QString::fromLatin1(r.query().bytes("widgetId"));
        QStringList areas;
        for (const sandbox::Module* m : run.shop().site.layout.modules())
            if (m->pid == site::kCustomContentPid)
                areas << QString::number(m->widgetId);
        // One save per area: two for the professional shop, one for the basic.
        QCOMPARE(saved.size(), edition == sandbox::Edition::Professional ? 2 : 1);
        for (const QString& id : saved)
            QVERIFY2(areas.contains(id), qPrintable(id));
    }

    // Only the custom content of a backup restored: exactly that comes back, the template's
    // colours and sign stay.
    void restoringOnlyTheCustomContentBringsBackThat()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        // Reads the shop's draft contents in page order each time it is called, so it gives the
        // state at that moment.
        const auto contents = [&run] {
            QStringList out;
            for (const sandbox::Module* m : run.shop().site.layout.modules())
                if (m->pid == site::kCustomContentPid)
                    out << m->content;
            return out;
        };
        const QStringList contentBefore = contents();
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        const QStringList contentDecorated = contents();
        // Guards the restore check from passing on content the decoration never changed.
        QVERIFY(contentDecorated != contentBefore);
        const sandbox::Style styleDecorated = run.shop().published->style;
        const QList<Placed> categoriesDecorated = tree(run.shop().categories);
        // The backup taken before the decoration.
        const backup::Backup target = *run.backups().first().backup;

        run.sb.clearRequests();
        decoration::Parts content{false, false, false, true, false};
        // Calls restoreBackup directly, so no backup is taken first and no run is held.
        QCOMPARE(backup::restoreBackup(run.w.shop, target, nullptr, content).published, true);
        QCOMPARE(contents(), contentBefore);
        // The colours and skin stay as the decoration left them.
        QCOMPARE(run.shop().published->style.headerColor, styleDecorated.headerColor);
        QCOMPARE(run.shop().published->style.skinValue, styleDecorated.skinValue);
        QCOMPARE(tree(run.shop().categories), categoriesDecorated);
        // Categories are untouched and no category save was sent.
        QVERIFY(!run.savedCategories());
        // Neither a layout nor a style write was sent.
        for (const sandbox::LoggedRequest& r : run.sb.requests())
            QVERIFY2(r.path() != "/layout/layoutOpt.htm" && r.path() != "/template/templateStyle.htm",
                     r.target.constData());
    }

    // The layout left as it is, and the shop now without a sign module and with one custom
    // content area where the backup has two: before anything is written the seller is asked,
    // naming both; on no nothing is written, on yes the rest goes back and the end says what
    // did not. No save goes out without its module.
    void restoreIntoFewerModulesAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void restoreIntoFewerModulesAsksFirst()
    {
        QFETCH(bool, yes);
        BackupRun run;
        // The "switched" professional shop has two custom-content areas and a shop sign.
        QVERIFY(run.logIn(u"switched"_s, u"switched123"_s));
        // The draft colours before the decoration. The restore must bring back the header colour.
        const sandbox::Style styleBefore = run.shop().site.style;
        QVERIFY(run.choose(sandbox::Edition::Professional, 0));
        QVERIFY(run.decorate());
        const backup::Backup target = *run.backups().first().backup;
        QCOMPARE(target.customContents.size(), 2);
        QVERIFY(target.sign);
        // The draft now has no sign and one area. This is written through a layout-only restore,
        // which also publishes.
        QVERIFY(run.cutModules(target, 1));
        QVERIFY(run.modules(site::kShopSignPid).isEmpty());
        QCOMPARE(run.modules(site::kCustomContentPid).size(), 1);
        // The single remaining area's content after the decoration. On No it must stay.
        const QString decoratedContent = run.modules(site::kCustomContentPid).first().content;
        const int backups = run.backups().size();
        // Counted after cutModules, so its publication is not counted against the restore.
        const int releases = run.shop().releaseCount;
        run.sb.clearRequests();
        // Boxes shown earlier are discarded so that only the restore's are counted.
        MessageBox::takeShown();

        const testsupport::ScopedMessageBoxAnswer answer(yes ? MessageBox::AnswerYes : MessageBox::AnswerNo);
        // The layout stays unticked, so the restore cannot recreate the missing modules.
        const decoration::Parts allButTheLayout{false, true, true, true, true};
        QStringList texts;
        const backup::RestoreEnd end = run.restore(target, &texts, allButTheLayout);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        const QString noSign = u"店铺现在没有店招模块，店招无法还原"_s;
        const QString oneArea = u"店铺现在只有1个自定义内容区，备份中的第2个无法还原"_s;
        // Both shortfalls are named in one question, joined by a newline.
        QCOMPARE(shown[0].text, backup::kShortfallQuestion.arg(noSign + u'\n' + oneArea));
        QCOMPARE(shown[0].icon, MessageBox::Warning);
        QCOMPARE(shown[0].buttons, MessageBox::YesNoDefaultNo);
        // Even with the answer Yes, no content save went out without its widget id.
        QVERIFY(run.everySaveNamesItsModule());
        // No sign save, since the shop has no sign module.
        QVERIFY(!run.savedSign());
        if (!yes) {
            QCOMPARE(end, backup::RestoreEnd::Declined);
            // The question comes before the backup-first step, so on No neither a write nor a
            // backup happens.
            QVERIFY(!run.wroteAnything());
            QCOMPARE(run.backups().size(), backups);
            QCOMPARE(run.modules(site::kCustomContentPid).first().content, decoratedContent);
            QCOMPARE(run.shop().releaseCount, releases);
            return;
        }
        QCOMPARE(end, backup::RestoreEnd::PartlyRestored);
        // The closing line names the same shortfalls, joined by a full-width semicolon.
        QCOMPARE(texts.last(), backup::kRestoredExceptText.arg(noSign + u"；"_s + oneArea));
        QVERIFY(texts.last() != backup::kRestoredText.toString());
        // On Yes, the backup before the restore is stored.
        QCOMPARE(run.backups().size(), backups + 1);
        QCOMPARE(run.shop().releaseCount, releases + 1);
        // The header colour goes back to its value before the decoration.
        QCOMPARE(run.shop().published->style.headerColor, styleBefore.headerColor);
        // The one remaining area takes the backup's first content.
        QCOMPARE(run.modules(site::kCustomContentPid).first().content, target.customContents.first().content);
    }

    // The restore itself, asked nothing: a part the shop has no module for is left out and
    // named, never saved without a module id.
    void restoreLeavesOutWhatHasNoModule()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        const backup::Backup target = *run.backups().first().backup;
        // With 0, every custom-content module and the sign are removed from the draft.
        QVERIFY(run.cutModules(target, 0));
        run.sb.clearRequests();
        // Sign and content are restored directly, with no question asked.
        const backup::RestoreResult result = backup::restoreBackup(
            run.w.shop, target, nullptr, decoration::Parts{false, false, true, true, false});
        // Publication still happens even though both parts were left out.
        QVERIFY(result.published);
        QStringList leftOut;
        for (const backup::Shortfall& s : result.leftOut)
            leftOut << s.part;
        // The sign first, then a custom-content entry with an empty id, since there is no module
        // to name.
        QCOMPARE(leftOut,
                 (QStringList{backup::part::kShopSign.toString(), backup::part::customContent(QString())}));
        QVERIFY(run.everySaveNamesItsModule());
        QVERIFY(!run.savedSign());
        // Not one content save went out.
        for (const sandbox::LoggedRequest& r : run.sb.requests())
            QVERIFY2(r.path() != "/module/moduleSave.htm", r.target.constData());
    }

    // "查看" says on the part what cannot go back while the layout is not ticked with it.
    void viewOfABackupNamesWhatCannotGoBack()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"switched"_s, u"switched123"_s));
        QVERIFY(run.choose(sandbox::Edition::Professional, 0));
        QVERIFY(run.decorate());
        const backup::Backup target = *run.backups().first().backup;
        // The draft is left with one area and no sign, as in the restore test.
        QVERIFY(run.cutModules(target, 1));
        ChangesWindow window(
            run.w.shop, [&target](const backup::Backup& now) { return backup::planForBackup(now, target); },
            ChangesWindow::Target::Backup);
        window.show();
        window.load();
        QVERIFY(window.plan());
        auto* sign = control<QLabel>(window, "SignShort");
        auto* content = control<QLabel>(window, "ContentShort");
        // The layout ticked goes back first and makes the modules.
        QVERIFY(control<QGroupBox>(window, "LayoutPart")->isChecked());
        // With the layout ticked, the restore makes the modules first, so no shortfall is shown.
        QVERIFY(sign->isHidden() && content->isHidden());
        // Unticking the layout shows both shortfalls.
        control<QGroupBox>(window, "LayoutPart")->setChecked(false);
        QCOMPARE(sign->text(), u"店铺现在没有店招模块，店招无法还原"_s);
        QCOMPARE(content->text(), u"店铺现在只有1个自定义内容区，备份中的第2个无法还原"_s);
        QVERIFY(!sign->isHidden() && !content->isHidden());
        control<QGroupBox>(window, "SignPart")->setChecked(false);
        // Unticking the sign hides its shortfall. The content's stays.
        QVERIFY(sign->isHidden() && !content->isHidden());
    }

    // A restore that the site does not carry out says so and publishes nothing: a write
    // refused ("success":false), a publication without its success marker, a category list
    // that cannot be read (the current categories would stay beside the restored ones).
    void restoreNotCarriedOutFails_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<sandbox::Fault::Kind>("kind");
        // Refuse covers "success":false, a publication without its marker, and an error answer
        // from the open API.
        const auto refuse = sandbox::Fault::Kind::Refuse;
        QTest::newRow("layout refused") << Service::ShopAdmin << "/layout/layoutOpt.htm"_ba << refuse;
        QTest::newRow("colours refused") << Service::ShopAdmin << "/template/templateStyle.htm"_ba << refuse;
        QTest::newRow("sign refused") << Service::ShopAdmin << "/module/moduleForm.htm"_ba << refuse;
        QTest::newRow("content refused") << Service::ShopAdmin << "/module/moduleSave.htm"_ba << refuse;
        QTest::newRow("categories refused") << Service::ShopAdmin << "/category/index.htm"_ba << refuse;
        QTest::newRow("publication without its marker")
            << Service::ShopAdmin << "/releaseSite.htm"_ba << refuse;
        QTest::newRow("category list garbage")
            << Service::OpenApi << "/router/rest"_ba << sandbox::Fault::Kind::Garbage;
        QTest::newRow("category list an error answer") << Service::OpenApi << "/router/rest"_ba << refuse;
    }
    void restoreNotCarriedOutFails()
    {
        QFETCH(Service, service);
        QFETCH(QByteArray, path);
        QFETCH(sandbox::Fault::Kind, kind);
        // Each row decorates first so that a backup exists, then fails one restore step.
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        const backup::Backup target = *run.backups().first().backup;
        const int releases = run.shop().releaseCount;
        // The backup before the restore reads the list too: the fault waits for the restore's own.
        sandbox::Fault through;
        through.service = service;
        through.pathPrefix = path;
        // times is 1 for the open API and 0 otherwise. This fault is added only when positive, and
        // then ahead of the failing one.
        through.times = service == Service::OpenApi ? 1 : 0;
        if (through.times > 0)
            run.sb.addFault(through);
        // Without times set, this fault keeps applying to every matching request.
        run.sb.addFault(faultOfKind(kind, service, path));
        run.sb.clearRequests();

        QStringList texts;
        QCOMPARE(run.restore(target, &texts), backup::RestoreEnd::Failed);
        // Categories saved before the failure are live, and the text says so.
        const bool categoriesLive = path == "/releaseSite.htm";
        QCOMPARE(texts.last(), backup::kRestoreFailedText.toString() +
                                   (categoriesLive ? decoration::kCategoriesLiveNote.toString() : QString()));
        // No row publishes.
        QCOMPARE(run.shop().releaseCount, releases);
        // When the category list cannot be read, no category save goes out either.
        if (service == Service::OpenApi)
            QVERIFY(!run.savedCategories());
    }

    // The shop sign alone: the sign comes back, and no custom content is written.
    void restoringOnlyTheSignWritesNoContent()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        const backup::Backup target = *run.backups().first().backup;
        // The backup must hold both a sign and content, or the checks below would pass for lack of
        // data.
        QVERIFY(target.sign && !target.customContents.isEmpty());
        run.sb.clearRequests();
        // Shop sign alone.
        decoration::Parts sign{false, false, true, false, false};
        QVERIFY(backup::restoreBackup(run.w.shop, target, nullptr, sign).published);
        bool signSaved = false;
        for (const sandbox::LoggedRequest& r : run.sb.requests()) {
            // No content save at all.
            QVERIFY2(r.path() != "/module/moduleSave.htm", r.target.constData());
            signSaved = signSaved || (r.method == "POST" && r.path() == "/module/moduleForm.htm");
        }
        // The sign went out as a POSTed form.
        QVERIFY(signSaved);
    }

    // "预览改动" reads and shows, whatever is ticked, and writes nothing.
    void previewWritesNothing()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        const QByteArray before = run.frontPage();
        run.sb.clearRequests();
        // The preview reads the shop and the template without writing.
        const std::unique_ptr<ChangesWindow> window = run.preview();
        QVERIFY(window->plan());
        // An empty status means the read succeeded with nothing to report.
        QVERIFY(control<QLabel>(*window, "Status")->text().isEmpty());
        QVERIFY(control<QPushButton>(*window, "Apply")->isEnabled());
        for (QGroupBox* part : window->findChildren<QGroupBox*>()) {
            // Every part starts ticked.
            QVERIFY(part->isChecked());
            part->setChecked(false);
        }
        // With nothing ticked there is nothing to apply, so Apply is disabled.
        QVERIFY(!control<QPushButton>(*window, "Apply")->isEnabled());
        control<QGroupBox>(*window, "ColoursPart")->setChecked(true);
        QCOMPARE(window->parts(), (decoration::Parts{false, true, false, false, false}));
        // The template's sign picture is downloaded asynchronously. The test waits up to 30
        // seconds for it, as a read.
        QTRY_VERIFY_WITH_TIMEOUT(!control<Down>(*window, "SignAfter")->picture().isNull(), 30000);
        control<QPushButton>(*window, "CloseButton")->click();
        // Close hides the window.
        QVERIFY(!window->isVisible());
        // The preview did read something, so the no-write check below has requests to look at.
        QVERIFY(!run.sb.requests().isEmpty());
        QVERIFY(!run.wroteAnything());
        QCOMPARE(run.frontPage(), before);
        // A preview takes no backup.
        QVERIFY(run.backups().isEmpty());
    }

    // The shop cannot be read: the preview says so and offers nothing to apply.
    void previewOfAnUnreadShopOffersNothing_data()
    {
        QTest::addColumn<sandbox::Fault::Kind>("kind");
        // Four ways the layout page fails to arrive. Each leaves no plan.
        for (const sandbox::Fault::Kind kind : {sandbox::Fault::Kind::Status, sandbox::Fault::Kind::Drop,
                                                sandbox::Fault::Kind::Hang, sandbox::Fault::Kind::Expired})
            QTest::newRow(qPrintable(sandbox::Fault::kindName(kind))) << kind;
    }

    void previewOfAnUnreadShopOffersNothing()
    {
        QFETCH(sandbox::Fault::Kind, kind);
        BackupRun run;
        net::Limits limits = net::limits();
        // A short idle timeout, so Hang and Drop end within seconds.
        limits.idleTimeout = std::chrono::milliseconds(1500);
        const testsupport::ScopedNetLimits shortWait(limits);
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        run.sb.clearRequests();
        run.sb.addFault(faultOfKind(kind, Service::ShopAdmin, "/layout.htm"));
        const std::unique_ptr<ChangesWindow> window = run.preview();
        QVERIFY(!window->plan());
        // The status tells the seller that the shop could not be read.
        QCOMPARE(control<QLabel>(*window, "Status")->text(), ChangesWindow::kUnreadText.toString());
        QVERIFY(!control<QPushButton>(*window, "Apply")->isEnabled());
        control<QGroupBox>(*window, "ColoursPart")->setChecked(false);
        // Ticking a part again does not enable Apply without a plan.
        control<QGroupBox>(*window, "ColoursPart")->setChecked(true);
        QVERIFY(!control<QPushButton>(*window, "Apply")->isEnabled());
        QVERIFY(!run.wroteAnything());
        QVERIFY(run.backups().isEmpty());
    }

    // A professional shop: its layout has two custom contents, and the template fills both.
    void previewOfAProfessionalShop()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"switched"_s, u"switched123"_s));
        QVERIFY(run.choose(sandbox::Edition::Professional, 0));
        const std::unique_ptr<ChangesWindow> window = run.preview();
        QVERIFY(window->plan());
        // The planned layout for the template: header, body and footer lines, with the empty
        // footer shown as "（无模块）".
        QCOMPARE(
            control<QLabel>(*window, "LayoutAfter")->text(),
            u"页头：店招、导航\n页面：自定义内容区、自定义内容区、宝贝推荐、宝贝分类\n页尾：（无模块）"_s);
        // The planned contents, one per area, filled with different content.
        const QStringList after = *window->plan()->after.contents;
        QCOMPARE(after.size(), 2);
        QVERIFY(!after[0].isEmpty() && !after[1].isEmpty() && after[0] != after[1]);
        // The shop now has two areas too.
        QCOMPARE(window->plan()->now.contents->size(), 2);
        QTextBrowser expected;
        // Contents joined with <hr> give the plain text the window shows.
        expected.setHtml(after.join(u"<hr>"_s));
        QCOMPARE(control<QTextBrowser>(*window, "ContentAfter")->toPlainText().simplified(),
                 expected.toPlainText().simplified()); // each content in a frame of its own
        QVERIFY(!run.wroteAnything());
    }

    // The window stays usable while the shop is read: its close ends the read at once.
    void closingThePreviewWhileItReadsEndsTheRead()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        run.sb.clearRequests();
        // The layout read never answers, so load() stays in its read until closed.
        run.sb.addFault(faultOfKind(sandbox::Fault::Kind::Hang, Service::ShopAdmin, "/layout.htm"));
        ChangesWindow window(
            run.w.shop, [](const backup::Backup&) { return backup::ChangePlan(); },
            ChangesWindow::Target::Template);
        window.show();
        bool closed = false;
        QTimer poll;
        // Every 20 ms the timer checks whether the read has reached the sandbox. It fires during
        // load(), so load() must keep the event loop running. It acts only once, on the first tick
        // after a shop-administration request is logged.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (closed || run.sb.requests(Service::ShopAdmin).isEmpty())
                return;
            closed = true;
            // The window shows the reading text while the read is under way.
            QCOMPARE(control<QLabel>(window, "Status")->text(), ChangesWindow::kReadingText.toString());
            // The close click is what lets load() return.
            control<QPushButton>(window, "CloseButton")->click();
        });
        poll.start(20);
        window.load();
        // The timer is stopped once load() has returned.
        poll.stop();
        QVERIFY(closed);
        // A read ended by closing leaves no plan.
        QVERIFY(!window.plan());
        QVERIFY(!window.isVisible());
        QVERIFY(!run.wroteAnything());
    }

    // Each part shows the shop's value now and the template's after, read from the widgets.
    void previewShowsEachPartNowAndAfter_data()
    {
        QTest::addColumn<QString>("part");
        // One row per part of the preview.
        for (const char* part : {"layout", "colours", "sign", "content", "categories"})
            QTest::newRow(part) << QString::fromLatin1(part);
    }

    void previewShowsEachPartNowAndAfter()
    {
        QFETCH(QString, part);
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        const sandbox::Shop shop = run.shop();
        // The template's detail, which gives each part's after value.
        const TemplateDetail& detail = run.w.detail;
        const std::unique_ptr<ChangesWindow> window = run.preview();
        QVERIFY(window->plan());

        if (part == "layout"_L1) {
            // Module names by region, main lists before sub lists per container. An empty region
            // becomes "（无模块）", and names are joined with "、".
            const auto names = [](const QList<sandbox::Container>& containers) {
                QStringList out;
                for (const sandbox::Container& c : containers)
                    for (const QList<sandbox::Module>* list : {&c.main, &c.sub})
                        for (const sandbox::Module& m : *list)
                            out << backup::moduleName(m.pid);
                return out.isEmpty() ? u"（无模块）"_s : out.join(u"、"_s);
            };
            const sandbox::Layout& l = shop.site.layout;
            QCOMPARE(control<QLabel>(*window, "LayoutNow")->text(),
                     u"页头：%1\n页面：%2\n页尾：%3"_s.arg(names(l.hd), names(l.bd), names(l.ft)));
            // The basic template's layout differs from the professional one: one area, plus a
            // ranking module.
            QCOMPARE(
                control<QLabel>(*window, "LayoutAfter")->text(),
                u"页头：店招、导航\n页面：自定义内容区、宝贝推荐、宝贝排行榜、宝贝分类\n页尾：（无模块）"_s);
        } else if (part == "colours"_L1) {
            // The current colours are shown as the draft has them.
            QVERIFY(control<QLabel>(*window, "ColoursNow")
                        ->text()
                        .contains(u"页头背景：%1"_s.arg(shop.site.style.headerColor)));
            QVERIFY(control<QLabel>(*window, "ColoursNow")
                        ->text()
                        .contains(u"页面背景：%1"_s.arg(shop.site.style.bodyColor)));
            QVERIFY(control<QLabel>(*window, "ColoursNow")
                        ->text()
                        .contains(u"皮肤：%1"_s.arg(shop.site.style.skinValue)));
            // The after colours are the template's, with a hash prefix on the skin colour.
            QVERIFY(control<QLabel>(*window, "ColoursAfter")
                        ->text()
                        .contains(u"页头背景：#%1"_s.arg(detail.skincolor)));
            QVERIFY(control<QLabel>(*window, "ColoursAfter")
                        ->text()
                        .contains(u"页面背景：#%1"_s.arg(detail.skincolor)));
            QVERIFY(control<QLabel>(*window, "ColoursAfter")
                        ->text()
                        .contains(u"皮肤：%1"_s.arg(detail.backgroundcolor)));
        } else if (part == "sign"_L1) {
            QString picture;
            // Takes the first shop-sign module's picture, since the check ignores later ones.
            for (const sandbox::Module* m : shop.site.layout.modules())
                if (m->pid == site::kShopSignPid && picture.isEmpty())
                    picture = m->picture;
            QCOMPARE(control<QLabel>(*window, "SignNowAddress")->text(), picture);
            QCOMPARE(control<QLabel>(*window, "SignAfterAddress")->text(), detail.shopbanner);
            // Both pictures are downloaded asynchronously, with up to 30 seconds allowed.
            QTRY_VERIFY_WITH_TIMEOUT(!control<Down>(*window, "SignNow")->picture().isNull() &&
                                         !control<Down>(*window, "SignAfter")->picture().isNull(),
                                     30000);
        } else if (part == "content"_L1) {
            QStringList contents;
            for (const sandbox::Module* m : shop.site.layout.modules())
                if (m->pid == site::kCustomContentPid)
                    contents << m->content;
            QTextBrowser expected;
            expected.setHtml(contents.join(u"<hr>"_s));
            QCOMPARE(control<QTextBrowser>(*window, "ContentNow")->toPlainText().simplified(),
                     expected.toPlainText().simplified()); // each content in a frame of its own
            // What the decoration sends, with the demonstration shop replaced by the seller's.
            const QString after = window->plan()->after.contents->join(QString());
            QVERIFY(!after.isEmpty());
            // The demo shop's address is replaced in the planned content.
            QVERIFY(!after.contains(run.sb.demoShopAddress()));
            // The seller's shop address, as the main window shows it, appears in the planned
            // content.
            QVERIFY(after.contains(run.w.ShopUrl->text()));
            expected.setHtml(after);
            QCOMPARE(control<QTextBrowser>(*window, "ContentAfter")->toPlainText().simplified(),
                     expected.toPlainText().simplified()); // each content in a frame of its own
            // The planned contents differ from the current ones.
            QVERIFY(control<QTextBrowser>(*window, "ContentAfter")->toPlainText() !=
                    control<QTextBrowser>(*window, "ContentNow")->toPlainText());
        } else {
            // Flattens a two-level tree: top items as "name|mark" and children as
            // "top/child|mark". Deeper levels are not read.
            const auto shown = [](const QTreeWidget* tree) {
                QStringList out;
                for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                    const QTreeWidgetItem* top = tree->topLevelItem(i);
                    out << top->text(0) + u'|' + top->text(1);
                    for (int j = 0; j < top->childCount(); ++j)
                        out << top->text(0) + u'/' + top->child(j)->text(0) + u'|' + top->child(j)->text(1);
                }
                return out;
            };
            QStringList now;
            for (const Placed& p : tree(shop.categories))
                now << (p.parent.isEmpty() ? p.name : p.parent + u'/' + p.name) + u"|删除"_s;
            QStringList nowShown = shown(control<QTreeWidget>(*window, "CategoriesNow"));
            // The window's order and tree()'s may differ, so both lists are sorted.
            std::sort(now.begin(), now.end());
            std::sort(nowShown.begin(), nowShown.end());
            QCOMPARE(nowShown, now);
            QStringList after;
            // The template's categories come in the order its spec lists them, each one and its
            // children marked "新增" as added.
            for (const sandbox::TemplateSpec& t : run.sb.templates())
                if (t.id == run.w.templateId)
                    for (const sandbox::CategorySpec& c : t.categories) {
                        after << c.name + u"|新增"_s;
                        for (const QString& child : c.children)
                            after << c.name + u'/' + child + u"|新增"_s;
                    }
            QCOMPARE(shown(control<QTreeWidget>(*window, "CategoriesAfter")), after);
            // Unticked, nothing is marked as going: the shop's categories stay.
            control<QGroupBox>(*window, "CategoriesPart")->setChecked(false);
            nowShown = shown(control<QTreeWidget>(*window, "CategoriesNow"));
            std::sort(nowShown.begin(), nowShown.end());
            // replaceInStrings changes `now` in place. With the part unticked, every mark is
            // empty.
            QCOMPARE(nowShown, now.replaceInStrings(u"|删除"_s, u"|"_s));
        }
    }

    // "查看" shows a backup against the shop as it is now; "还原所选" restores only what is ticked.
    // A backup that holds neither custom content nor categories offers neither: those parts
    // are unticked and cannot be ticked, so a restore from it leaves them as they are.
    void viewOfABackupWithoutContentOrCategoriesOffersNeither()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        backup::Backup target = *run.backups().first().backup;
        // The backup is stripped of its content and categories, and each is recorded as missing,
        // the content under its widget id.
        for (const backup::CustomContent& c : std::as_const(target.customContents))
            target.missing << backup::part::customContent(c.widgetId);
        target.customContents.clear();
        target.categories.reset();
        target.missing << backup::part::kCategories.toString();

        ChangesWindow window(
            run.w.shop, [&target](const backup::Backup& now) { return backup::planForBackup(now, target); },
            ChangesWindow::Target::Backup);
        window.show();
        window.load();
        // Waits until the plan is loaded.
        QTRY_VERIFY(window.plan().has_value());
        for (const char* name : {"ContentPart", "CategoriesPart"}) {
            const auto* part = control<QGroupBox>(window, name);
            // A part the backup lacks is both unticked and disabled.
            QVERIFY2(!part->isEnabled() && !part->isChecked(), name);
        }
        // The sign the backup still has remains offered.
        QVERIFY(control<QGroupBox>(window, "SignPart")->isEnabled());
        const decoration::Parts parts = window.parts();
        // The parts the window hands over match what it shows.
        QVERIFY(!parts.customContent && !parts.categories && parts.shopSign);
    }

    void viewingABackupRestoresOnlyTheTickedParts()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        const auto contents = [&run] {
            QStringList out;
            for (const sandbox::Module* m : run.shop().site.layout.modules())
                if (m->pid == site::kCustomContentPid)
                    out << m->content;
            return out;
        };
        const QStringList contentBefore = contents();
        // The published colours before the decoration. The window must show them as what the
        // restore would bring back.
        const sandbox::Style styleBefore = run.shop().published->style;
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        const sandbox::Style styleDecorated = run.shop().published->style;
        const QList<Placed> categoriesDecorated = tree(run.shop().categories);

        // The window runs its restores through the main window's held run, as the real application
        // does.
        BackupWindow window(run.store, run.w.shop,
                            [&run](const auto& work) { return run.w.decorator->runHeld(work); });
        auto* view = window.findChild<QPushButton*>(u"View"_s);
        QVERIFY(view && view->isEnabled());

        const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
        QString shownNow, shownAfter;
        bool applied = false;
        QTimer poll;
        // The view button opens the changes window modally, so this timer works the dialog while
        // click() waits. Once the plan is loaded, it reads the colour labels, ticks only the
        // content part and clicks Apply, and does this only once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* changes = qobject_cast<ChangesWindow*>(QApplication::activeModalWidget());
            if (!changes || !changes->plan() || applied)
                return;
            applied = true;
            shownNow = control<QLabel>(*changes, "ColoursNow")->text();
            shownAfter = control<QLabel>(*changes, "ColoursAfter")->text();
            for (QGroupBox* part : changes->findChildren<QGroupBox*>())
                part->setChecked(part->objectName() == "ContentPart"_L1);
            // Requests are cleared just before Apply, so savedCategories() sees only the restore.
            run.sb.clearRequests();
            control<QPushButton>(*changes, "Apply")->click();
        });
        poll.start(20);
        // Returns once the modal window has closed.
        view->click();
        poll.stop();
        QVERIFY(applied);
        // The window showed the decorated colours as now and the backup's colours as after.
        QVERIFY(shownNow.contains(styleDecorated.headerColor));
        QVERIFY(shownAfter.contains(styleBefore.headerColor));
        QCOMPARE(window.lastEnd(), std::optional(backup::RestoreEnd::Restored));
        QCOMPARE(contents(), contentBefore);
        // Colours were not ticked, so they stay as decorated.
        QCOMPARE(run.shop().published->style.headerColor, styleDecorated.headerColor);
        QCOMPARE(tree(run.shop().categories), categoriesDecorated);
        QVERIFY(!run.savedCategories());
    }

    // A row says what its backup was taken before: an apply of only some parts names them, a
    // decoration that then stopped says it did not finish.
    void rowsSayWhatTheBackupWasTakenBefore()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        const QString first = run.templateName;
        // The first backup is taken before a colours-and-sign apply.
        QVERIFY(run.apply(decoration::Parts{false, true, true, false, false}));
        QVERIFY(run.choose(sandbox::Edition::Basic, 1));
        // Content saves are dropped, so the second decoration stops part way after its backup.
        run.sb.addFault(
            faultOfKind(sandbox::Fault::Kind::Drop, Service::ShopAdmin, "/module/moduleSave.htm"));
        QVERIFY(!run.decorate());
        run.sb.clearFaults();
        // The third backup is taken before a full decoration that finishes.
        QVERIFY(run.decorate());

        BackupWindow window(run.store, run.w.shop,
                            [&run](const auto& work) { return run.w.decorator->runHeld(work); });
        auto* list = control<QTreeWidget>(window, "BackupList");
        QCOMPARE(list->topLevelItemCount(), 3);
        // Column 4 holds the description, newest first. A finished decoration is named plainly.
        QCOMPARE(list->topLevelItem(0)->text(4), u"装修“%1”前"_s.arg(run.templateName));
        // The decoration that stopped is marked as unfinished.
        QCOMPARE(list->topLevelItem(1)->text(4), u"装修“%1”前（装修未完成）"_s.arg(run.templateName));
        // The oldest backup names its applied parts and is kept permanently.
        QCOMPARE(list->topLevelItem(2)->text(4),
                 u"装修“%1”前（只应用：配色、店招）（最早的备份，永久保留）"_s.arg(first));
    }

    // The window: newest first, an unreadable file listed but not restorable, and "还原" after
    // its question with the main window's inputs held.
    void windowListsTheBackupsAndRestoresTheOneSelected()
    {
        BackupRun run;
        QVERIFY(run.logIn(u"basic"_s, u"basic123"_s));
        const QByteArray before = run.frontPage();
        QVERIFY(run.choose(sandbox::Edition::Basic, 0));
        QVERIFY(run.decorate());
        QVERIFY(run.choose(sandbox::Edition::Basic, 1));
        QVERIFY(run.decorate());
        // The newest backup is cut by ten bytes, making it unreadable.
        QFile cut(run.backups().first().path);
        QVERIFY(cut.open(QIODevice::ReadWrite) && cut.resize(cut.size() - 10));
        cut.close();

        BackupWindow window(run.store, run.w.shop,
                            [&run](const auto& work) { return run.w.decorator->runHeld(work); });
        auto* list = window.findChild<QTreeWidget*>(u"BackupList"_s);
        auto* restore = window.findChild<QPushButton*>(u"Restore"_s);
        QVERIFY(list && restore);
        // Both files are listed, the unreadable one included.
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(3), u"无法读取"_s);
        // The unreadable row is selected at first, so restore is disabled.
        QVERIFY(!restore->isEnabled());
        // Column 2 shows the edition and column 3 the completeness.
        QCOMPARE(list->topLevelItem(1)->text(2), u"旺铺基础版"_s);
        QCOMPARE(list->topLevelItem(1)->text(3), u"完整"_s);
        list->setCurrentItem(list->topLevelItem(1));
        QVERIFY(restore->isEnabled());

        {
            const testsupport::ScopedMessageBoxAnswer no(MessageBox::AnswerNo);
            run.sb.clearRequests();
            // Answered No, the restore sends nothing.
            restore->click();
            QVERIFY(run.sb.requests().isEmpty());
        }
        {
            // Another run writes to the shop: the window says so after the question, and sends
            // nothing.
            const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
            backup::ShopLock other(run.w.shop.nick);
            // Another holder takes the shop's lock, so the window's run cannot write.
            QVERIFY(other.tryLock());
            MessageBox::takeShown();
            run.sb.clearRequests();
            restore->click();
            QVERIFY(run.sb.requests().isEmpty());
            // The second box is the busy message. The first is the confirmation question.
            QCOMPARE(MessageBox::takeShown().value(1).text, backup::kShopBusyWindowText.toString());
            // No restore ran, so the window has no end to report.
            QVERIFY(!window.lastEnd());
        }
        const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
        // Column 0 of the chosen row, used to follow the selection through list refreshes.
        const QString chosen = list->topLevelItem(1)->text(0);
        const auto selectedRow = [list] { return list->indexOfTopLevelItem(list->currentItem()); };
        // The first try fails half-way ("请重试"); the backup taken before it comes first in
        // the list, and the selection stays on the backup the seller chose.
        const int drop = run.sb.addFault(
            faultOfKind(sandbox::Fault::Kind::Drop, Service::ShopAdmin, "/module/moduleSave.htm"));
        restore->click();
        // The failed try still stored its own backup first.
        QCOMPARE(window.lastEnd(), std::optional(backup::RestoreEnd::Failed));
        QCOMPARE(list->topLevelItemCount(), 3);
        // That backup is listed first and marked as an unfinished restore.
        QCOMPARE(list->topLevelItem(0)->text(4), u"还原前（还原未完成）"_s);
        // The chosen backup moved down one row to index 2 and is still selected.
        QCOMPARE(selectedRow(), 2);
        QCOMPARE(list->currentItem()->text(0), chosen);
        run.sb.removeFault(drop);
        MessageBox::takeShown();

        // Cleared so it records only the locks from the next restore.
        run.w.inputLocks.clear();
        restore->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].buttons, MessageBox::YesNoDefaultNo);
        // The question names the backup: its time, and what it was taken before.
        QVERIFY2(shown[0].text.contains(chosen) && shown[0].text.contains(list->currentItem()->text(4)),
                 qPrintable(shown[0].text));
        QCOMPARE(window.lastEnd(), std::optional(backup::RestoreEnd::Restored));
        QCOMPARE(window.findChild<QLabel*>(u"Progress"_s)->text(), backup::kRestoredText.toString());
        // The inputs were held once during the run and released once at its end.
        QCOMPARE(run.w.inputLocks, (QList<bool>{true, false}));
        // The chosen backup is the oldest, taken before the first decoration, so the page returns
        // to that state.
        QCOMPARE(run.frontPage(), before);
        // Each restore, the failed one included, added a backup of its own.
        QCOMPARE(list->topLevelItemCount(), 4); // with the backups taken before each restore
        QCOMPARE(list->currentItem()->text(0), chosen);
        // The selection stays on the oldest backup, which is kept permanently.
        QVERIFY(list->currentItem()->text(4).endsWith(u"（最早的备份，永久保留）"_s));
        QVERIFY(list->currentItem()->text(4).startsWith(u"装修“"_s));
    }
};

// Provides main(), with an application object for the widgets these tests show.
QTEST_MAIN(TestBackupSandbox)
#include "test_backup_sandbox.moc"
