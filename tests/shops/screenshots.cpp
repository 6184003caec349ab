// Draws the guide's pictures of the shop list against the in-process sandbox: the list with
// each shop's login checked, and the list after a run over the shops ticked (one published,
// one stopped at a failed step, two skipped for their edition, one for its expired login).
//   xvfb-run -a build/tests/ordalo-shops-screenshots docs/screenshots
#include "shops/shopswindow.h"

#include "support/listedshops.h"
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

    // The fourth shop's custom content does not save: it stops there, unpublished.
    window.setTicked(shops.folders.at(4), true);
    sandbox::Fault fault =
        faultOfKind(sandbox::Fault::Kind::Status, sandbox::Service::ShopAdmin, "/module/moduleSave.htm");
    fault.status = 502;
    fault.shopId = shops.shopIds.at(3);
    shops.sb.addFault(fault);
    window.DecorateShopsClick();
    if (!window.run() || !QTest::qWaitFor([&] { return window.run()->isFinished(); }, 120'000))
        qFatal("run did not finish");
    window.grab().save(out + u"/20-shops-decorated.png"_s);
    return 0;
}
