// The preview and the restore over several shops against the in-process sandbox: what each
// shop's row says, that a preview only reads, and that a restore puts back what a run changed.
#include "backup/changeswindow.h"
#include "backup/restoreflow.h"
#include "shops/batchpreview.h"
#include "shops/batchrestore.h"
#include "shops/batchrun.h"
#include "support/backupreads.h"
#include "support/controls.h"
#include "support/manyshops.h"
#include "toolkit/settings.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using sandbox::Service;
using shops::Outcome;
using testsupport::contentsOf;

namespace {

// Whether every request to the marketplace was one of the backup's reads.
bool onlyReads(const QList<sandbox::LoggedRequest>& requests)
{
    for (const sandbox::LoggedRequest& r : requests)
        if ((r.service == Service::ShopAdmin || r.service == Service::OpenApi ||
             r.service == Service::Front) &&
            !testsupport::isBackupRead(r))
            return false;
    return true;
}

QString changes(const QStringList& parts)
{
    return shops::kWouldChangeText.arg(parts.join(u"、"_s));
}

} // namespace

class TestBatchOps : public QObject
{
    Q_OBJECT

private slots:
    // Basic, professional with the switch due, and professional switched: each read once and
    // nothing written; the rows say what the template changes, the switch first where it is due,
    // and the window shows a shop's preview from what was read. After the decoration, a second
    // preview finds nothing left to change.
    void previewOfBothEditionsReadsOnly()
    {
        testsupport::ManyShops shops(3);
        QList<sandbox::Shop> before;
        for (int i = 0; i < 3; ++i)
            before << shops.shop(i);
        shops::BatchPreview preview(shops.jobs, shops.bothEditions());
        shops.runToEnd(preview);

        const QStringList all{u"页面布局"_s, u"配色"_s, u"店招"_s, u"自定义内容区"_s, u"宝贝分类"_s};
        const QString expected[] = {changes(all), shops::kSwitchFirstText.toString() + changes(all),
                                    changes(all)};
        for (int i = 0; i < 3; ++i) {
            const shops::Row row = preview.row(i);
            QCOMPARE(row.outcome, Outcome::Done);
            QCOMPARE(row.reason, expected[i]);
            QVERIFY(row.backupFile.isEmpty());
            QVERIFY(preview.shopEnd(i).ended);
            const std::optional<shops::ShopPreview> read = preview.preview(i);
            QVERIFY(read.has_value());
            QCOMPARE(read->now.nick, row.nick);
            QCOMPARE(read->plan.switchDue, i == 1);
            QVERIFY(!shops.requestsOf(i).isEmpty());
        }
        QVERIFY(onlyReads(shops.sb.requests()));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(shops.shop(i).releaseCount, before.at(i).releaseCount);
            QCOMPARE(shops.shop(i).switchCount, before.at(i).switchCount);
            QCOMPARE(shops.shop(i).sid, before.at(i).sid);
        }
        QVERIFY(!QFile::exists(shops.store.folder()));

        // The shop's full preview, from the read: the same plan, and the shop not read again
        // (the pictures it shows are fetched as they always are).
        const auto shopReads = [&shops] {
            return shops.sb.requests(Service::ShopAdmin).size() + shops.sb.requests(Service::OpenApi).size();
        };
        const qsizetype sent = shopReads();
        const shops::ShopJob& job = shops.jobs.at(1);
        const shops::BatchTemplate chosen = shops.templateOf(sandbox::Edition::Professional);
        ChangesWindow window(
            job.session,
            [&](const backup::Backup& now) {
                return backup::planForTemplate(now, chosen.detail, job.session, job.session.edition,
                                               toolkit::settings().demoShopAddress, job.session.shopUrl);
            },
            ChangesWindow::Target::Template);
        window.showRead(preview.preview(1)->now);
        const backup::ChangePlan& shown = *window.plan();
        const backup::ChangePlan kept = preview.preview(1)->plan;
        QVERIFY(shown.switchDue);
        for (const auto& [a, b] : {std::pair{shown.now, kept.now}, std::pair{shown.after, kept.after}}) {
            QCOMPARE(a.layout, b.layout);
            QCOMPARE(a.colours, b.colours);
            QCOMPARE(a.signPicture, b.signPicture);
            QCOMPARE(a.contents, b.contents);
        }
        QVERIFY(!testsupport::control<QLabel>(window, "SwitchNotice")->isHidden());
        QVERIFY(testsupport::control<QPushButton>(window, "Apply")->isEnabled());
        QCOMPARE(shopReads(), sent);

        shops::BatchRun decoration(shops.jobs, shops.bothEditions(), shops.store);
        shops.runToEnd(decoration);
        shops::BatchPreview again(decoration.jobsAfter(), shops.bothEditions());
        shops.runToEnd(again);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(decoration.row(i).outcome, Outcome::Done);
            QCOMPARE(again.row(i).outcome, Outcome::Done);
            QCOMPARE(again.row(i).reason, shops::kNothingChangesText.toString());
        }
    }

    void previewSkips_data()
    {
        QTest::addColumn<bool>("expired"); // shop 1's login; else only a basic template
        QTest::newRow("expired login") << true;
        QTest::newRow("template of the other edition") << false;
    }

    // A shop is skipped as a decoration would skip it, having been sent at most the one read
    // that found its login expired; the others are previewed.
    void previewSkips()
    {
        QFETCH(bool, expired);
        testsupport::ManyShops shops(3);
        QList<shops::BatchTemplate> templates = shops.bothEditions();
        if (expired) {
            sandbox::Fault fault;
            fault.service = Service::ShopAdmin;
            fault.kind = sandbox::Fault::Kind::Expired;
            fault.shopId = shops.known.at(0).shopId;
            shops.sb.addFault(fault);
        } else {
            templates.removeLast();
        }
        shops::BatchPreview preview(shops.jobs, templates);
        shops.runToEnd(preview);

        for (int i = 0; i < 3; ++i) {
            const bool skipped = expired ? i == 0 : i > 0;
            QCOMPARE(preview.row(i).outcome, skipped ? Outcome::Skipped : Outcome::Done);
            QCOMPARE(preview.preview(i).has_value(), !skipped);
            if (!skipped)
                continue;
            const QList<sandbox::LoggedRequest> sent = shops.requestsOf(i);
            if (expired) {
                QCOMPARE(preview.row(i).reason, shops::kNeedsLoginText.toString());
                QCOMPARE(sent.size(), 1);
                QCOMPARE(sent.constFirst().path(), "/layout.htm");
            } else {
                QCOMPARE(preview.row(i).reason, u"旺铺专业版只能使用专业版模板!"_s);
                QVERIFY(sent.isEmpty());
            }
        }
        QVERIFY(onlyReads(shops.sb.requests()));
    }

    // A run over four shops: basic and professional published (the latter switched first), a
    // professional one stopped at its custom content, unpublished, and a basic one skipped for
    // its login. Its restore puts each shop it wrote to back as it was, publishes the one left
    // unpublished, and skips the one it has no backup of, with a report of its own.
    void restoreOfARun()
    {
        testsupport::ManyShops shops(4);
        QList<QByteArray> pagesBefore;
        QList<sandbox::Shop> before;
        for (int i = 0; i < 4; ++i) {
            pagesBefore << shops.frontPage(i);
            before << shops.shop(i);
        }
        sandbox::Fault failing;
        failing.service = Service::ShopAdmin;
        failing.pathPrefix = "/module/moduleSave.htm";
        failing.kind = sandbox::Fault::Kind::Status;
        failing.status = 502;
        failing.shopId = shops.known.at(2).shopId;
        shops.sb.addFault(failing);
        sandbox::Fault expired;
        expired.service = Service::ShopAdmin;
        expired.kind = sandbox::Fault::Kind::Expired;
        expired.shopId = shops.known.at(3).shopId;
        shops.sb.addFault(expired);

        shops::BatchRun decoration(shops.jobs, shops.bothEditions(), shops.store);
        shops.runToEnd(decoration);
        const Outcome decorated[] = {Outcome::Done, Outcome::Done, Outcome::Failed, Outcome::Skipped};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(decoration.row(i).outcome, decorated[i]);
        QVERIFY(shops.frontPage(0) != pagesBefore.at(0));
        QVERIFY(decoration.shopEnd(2).session.unpublishedDraft);
        shops.sb.clearFaults();
        shops.sb.clearRequests();

        shops::BatchRestore restore(decoration.jobsAfter(), decoration.rows(), shops.store);
        shops.runToEnd(restore);

        for (int i = 0; i < 3; ++i) {
            const shops::Row row = restore.row(i);
            QCOMPARE(row.outcome, Outcome::Done);
            QVERIFY2(row.reason.isEmpty(), qPrintable(row.reason));
            const sandbox::Shop after = shops.shop(i);
            QCOMPARE(after.site.style.headerColor, before.at(i).site.style.headerColor);
            QCOMPARE(after.site.style.bodyColor, before.at(i).site.style.bodyColor);
            QCOMPARE(contentsOf(after.site), contentsOf(before.at(i).site));
            // The state it replaced was backed up first.
            const QList<backup::Store::Entry> backups = shops.store.list(row.nick);
            QCOMPARE(backups.constFirst().path, row.backupFile);
            QCOMPARE(backups.constFirst().backup->reason, u"restore"_s);
            QVERIFY(!restore.shopEnd(i).session.unpublishedDraft);
        }
        // The switch cannot be undone; the others' front pages are as they were.
        QCOMPARE(shops.frontPage(0), pagesBefore.at(0));
        QCOMPARE(shops.frontPage(2), pagesBefore.at(2));
        QCOMPARE(shops.shop(1).switchCount, 1);

        QCOMPARE(restore.row(3).outcome, Outcome::Skipped);
        QCOMPARE(restore.row(3).reason, shops::kNotDecoratedText.toString());
        QVERIFY(shops.requestsOf(3).isEmpty());

        QFile report(restore.reportPath());
        QVERIFY2(report.open(QIODevice::ReadOnly), qPrintable(restore.reportPath()));
        QVERIFY(restore.reportPath() != decoration.reportPath());
        QCOMPARE(report.readAll(), shops::reportCsv(restore.rows()));
    }
};

QTEST_MAIN(TestBatchOps)
#include "test_batchops.moc"
