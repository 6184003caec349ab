// Draws the guide's pictures of backups, previews and the main window's outcomes against the
// in-process sandbox: the main window with its "装修备份" and "预览改动" links, after a
// decoration and after a failed one; the backup window with a shop's backups; the preview of a
// template's changes, of a backup's, and of a professional shop due the template switch.
//   xvfb-run -a build/tests/ordalo-backup-screenshots docs/screenshots
#include "../decoration/decorationwindow.h"

#include "backup/backupwindow.h"
#include "backup/beforedecoration.h"
#include "backup/changeswindow.h"
#include "catalogue/templateservice.h"
#include "download/down.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "support/mainwindow.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"
#include "support/sandboxsession.h"
#include "toolkit/settings.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The main window's own backups go to a folder of the test mode, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"."_s;
    testsupport::SandboxRun run;
    if (!run.start())
        qFatal("sandbox: %s", qPrintable(run.sb.errorText()));
    QTemporaryDir folder;
    const testsupport::ScopedProgramFolder programFolder(folder.path());
    backup::Store store(folder.path() + u"/backups"_s);
    const testsupport::ScopedMessageBoxAnswer yes(toolkit::MessageBox::AnswerYes);

    DecorationWindow w;
    w.decorator->setBeforeWrites(
        [&](const ShopSession& shop, const decoration::RunInputs& inputs, const decoration::ProgressFn& p) {
            QString name;
            for (const sandbox::TemplateSpec& t : run.sb.templates())
                if (t.id == inputs.templateId)
                    name = t.name;
            return backup::backUpBeforeDecoration(nullptr, store, shop, inputs, name, p);
        });
    const std::optional<testsupport::ShopLogin> login = run.logInToShop(u"basic"_s, u"basic123"_s);
    if (!login)
        qFatal("no login");
    w.context() = login->context;
    w.logIn(login->nick, login->shopUrl, login->edition);
    int n = 0;
    for (const sandbox::TemplateSpec& t : run.sb.templates()) {
        if (t.edition != sandbox::Edition::Basic || n++ >= 3)
            continue;
        w.Option1[t.templateClass - 1]->setChecked(true);
        w.templateId = t.id;
        w.detail = FetchTemplateDetail(t.id).detail;
        if (n == 3) // the category list does not come: an incomplete backup
            run.sb.addFault(faultOfKind(sandbox::Fault::Kind::Status, sandbox::Service::OpenApi));
        w.Command2->click();
        run.sb.clearFaults();
    }
    // Rows that say what their run was: only the colours applied, and a decoration whose
    // publication failed.
    w.decorator->applySelected(decoration::Parts{false, true, false, false, false});
    run.sb.addFault(
        faultOfKind(sandbox::Fault::Kind::Status, sandbox::Service::ShopAdmin, "/releaseSite.htm"));
    w.Command2->click();
    run.sb.clearFaults();

    BackupWindow window(store, w.shop, [&w](const auto& work) { return w.decorator->runHeld(work); });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("window not shown");
    window.grab().save(out + u"/12-backup-list.png"_s);
    auto* list = window.findChild<QTreeWidget*>(u"BackupList"_s);
    list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
    window.findChild<QPushButton*>(u"Restore"_s)->click();
    window.grab().save(out + u"/13-backup-restored.png"_s);
    window.hide();

    // The whole view in one picture: every part, with both shop signs arrived.
    const auto grabView = [](ChangesWindow& view, const QString& file) {
        view.resize(780, 1180);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("preview not shown");
        view.load();
        if (!QTest::qWaitFor(
                [&view] {
                    const QList<Down*> signs = view.findChildren<Down*>();
                    return std::all_of(signs.cbegin(), signs.cend(),
                                       [](const Down* d) { return !d->picture().isNull(); });
                },
                10000))
            qWarning("a shop sign did not arrive");
        view.grab().save(file);
        view.hide();
    };
    // The fourth basic template, not applied yet, against the shop as the last restore left it.
    n = 0;
    for (const sandbox::TemplateSpec& t : run.sb.templates())
        if (t.edition == sandbox::Edition::Basic && n++ == 3)
            w.detail = FetchTemplateDetail(t.id).detail;
    ChangesWindow preview(
        w.shop,
        [&](const backup::Backup& now) {
            return backup::planForTemplate(now, w.detail, w.shop, w.shop.edition,
                                           toolkit::settings().demoShopAddress, login->shopUrl);
        },
        ChangesWindow::Target::Template);
    preview.findChild<QGroupBox*>(u"CategoriesPart"_s)->setChecked(false);
    grabView(preview, out + u"/15-preview-changes.png"_s);
    // The shop as it was before the restore, against the shop now restored.
    const backup::Backup first = *store.list(login->nick).first().backup;
    ChangesWindow view(
        w.shop, [&first](const backup::Backup& now) { return backup::planForBackup(now, first); },
        ChangesWindow::Target::Backup);
    grabView(view, out + u"/16-backup-view.png"_s);

    FormMain form;
    form.Load();
    testsupport::showLogin(form, *login);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("main window not shown");
    QTest::qWait(300); // pictures of the catalogue
    form.grab().save(out + u"/14-backup-link.png"_s);

    // A decoration that publishes, then one whose publication fails: the whole text, with
    // where to restore from.
    testsupport::chooseTemplate(form, testsupport::firstTemplate(run.sb, sandbox::Edition::Basic));
    form.findChild<QPushButton*>(u"Command2"_s)->click();
    QTest::qWait(300);
    form.grab().save(out + u"/06-decorated.png"_s);
    run.sb.addFault(
        faultOfKind(sandbox::Fault::Kind::Status, sandbox::Service::ShopAdmin, "/releaseSite.htm"));
    form.findChild<QPushButton*>(u"Command2"_s)->click();
    run.sb.clearFaults();
    QTest::qWait(300);
    form.grab().save(out + u"/18-decoration-failed.png"_s);

    // A professional shop still on the old template system: the preview says the move comes
    // first and what it does to the live shop.
    const std::optional<testsupport::ShopLogin> pro = run.logInToShop(u"pro"_s, u"pro123"_s);
    if (!pro)
        qFatal("no login");
    // Last: its login takes the place of the basic shop's in the program's jar.
    const ShopSession proShop = pro->shopSession();
    const TemplateDetail proDetail =
        FetchTemplateDetail(testsupport::firstTemplate(run.sb, sandbox::Edition::Professional).id).detail;
    ChangesWindow switchDue(
        proShop,
        [&](const backup::Backup& now) {
            return backup::planForTemplate(now, proDetail, proShop, Edition::Professional,
                                           toolkit::settings().demoShopAddress, pro->shopUrl);
        },
        ChangesWindow::Target::Template);
    grabView(switchDue, out + u"/17-preview-switch.png"_s);
    return 0;
}
