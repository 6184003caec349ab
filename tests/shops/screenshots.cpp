// Draws the guide's pictures of the shop list against the in-process sandbox: the list with
// each shop's login checked, the preview of the shops ticked, the list after a run over them
// (one published, one stopped at a failed step, two skipped for their edition, one for its
// expired login), and after the restore of that run.
//   xvfb-run -a build/tests/ordalo-shops-screenshots docs/screenshots
#include "shops/shopswindow.h"

#include "support/manyshops.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"."_s;
    testsupport::ListedShops shops(5); // basic, professional, professional, basic, basic
    const shops::BatchTemplate basic = shops.templateOf(sandbox::Edition::Basic);
    QTemporaryDir folder;
    const testsupport::ScopedProgramFolder programFolder(folder.path());
    const testsupport::ScopedMessageBoxAnswer yes(toolkit::MessageBox::AnswerYes);
    shops.logins.makeCurrent(shops.folders.at(0));
    shops.expire(1);

    ShopsWindow window(shops.logins, shops.store, [&] { return std::optional(basic); });
    window.resize(1180, 420);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("shop list not shown");
    window.load();
    for (int i = 0; i < 4; ++i)
        window.setTicked(shops.folders.at(i), true);
    window.grab().save(out + u"/19-shop-list.png"_s);

    // What the template would change in each, read and nothing written.
    window.PreviewShopsClick();
    if (!window.run() || !QTest::qWaitFor([&] { return window.run()->isFinished(); }, 120'000))
        qFatal("preview did not finish");
    window.grab().save(out + u"/21-shops-preview.png"_s);

    // The fourth shop's custom content does not save: it stops there, unpublished.
    window.setTicked(shops.folders.at(4), true);
    sandbox::Fault fault =
        faultOfKind(sandbox::Fault::Kind::Status, sandbox::Service::ShopAdmin, "/module/moduleSave.htm");
    fault.status = 502;
    fault.shopId = shops.known.at(3).shopId;
    shops.sb.addFault(fault);
    window.DecorateShopsClick();
    if (!window.run() || !QTest::qWaitFor([&] { return window.run()->isFinished(); }, 120'000))
        qFatal("run did not finish");
    window.grab().save(out + u"/20-shops-decorated.png"_s);

    // The run's shops put back as they were before it.
    shops.sb.clearFaults();
    window.RestoreRunClick();
    if (!QTest::qWaitFor([&] { return window.run()->isFinished(); }, 120'000))
        qFatal("restore did not finish");
    window.grab().save(out + u"/22-shops-restored.png"_s);
    return 0;
}
