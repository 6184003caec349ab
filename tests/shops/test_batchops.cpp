// The preview over several shops against the in-process sandbox: what each shop's row says,
// and that a preview only reads.
#include "backup/changeswindow.h"
#include "manyshops.h"
#include "shops/batchpreview.h"
#include "shops/batchrun.h"
#include "support/backupreads.h"
#include "support/controls.h"
#include "toolkit/settings.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using sandbox::Service;
using shops::Outcome;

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
        ManyShops shops(3);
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
        ManyShops shops(3);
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
};

QTEST_MAIN(TestBatchOps)
#include "test_batchops.moc"
