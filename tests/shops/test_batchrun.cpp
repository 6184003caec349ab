// Several shops decorated in one run against the in-process sandbox: each shop's requests carry
// its own login only, a shop stops at its own failure while the others go on, the stop, an
// expired login, both editions with a switch due, a template of the other edition, and a shop
// another run is writing to.
#include "shops/batchrun.h"

#include "backup/shoplock.h"
#include "backup/store.h"
#include "catalogue/templateservice.h"
#include "sandbox/sandbox.h"
#include "site/steps.h"
#include "support/lockfiles.h"
#include "support/manyshops.h"
#include "support/sandboxsession.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <optional>

using namespace Qt::StringLiterals;
using sandbox::Service;
using shops::Outcome;

namespace {

// The request's field, from its query or its form body.
QByteArray field(const sandbox::LoggedRequest& r, const QString& name)
{
    const QUrlQuery query(QString::fromLatin1(r.target.mid(r.target.indexOf('?') + 1)));
    if (query.hasQueryItem(name))
        return query.queryItemValue(name, QUrl::FullyEncoded).toLatin1();
    const QUrlQuery form(QString::fromLatin1(r.body));
    return form.queryItemValue(name, QUrl::FullyEncoded).toLatin1();
}

// The session cookie's values in the request's Cookie header.
QList<QByteArray> sessionCookiesIn(const sandbox::LoggedRequest& r)
{
    QList<QByteArray> values;
    for (const QByteArray& pair : r.header("Cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (trimmed.startsWith("cookie2="))
            values.append(trimmed.mid(8));
    }
    return values;
}

bool isRelease(const sandbox::LoggedRequest& r)
{
    return r.path() == "/releaseSite.htm";
}

// The three-shop run whose requests the isolation table goes over.
struct IsolationRun
{
    QList<testsupport::SandboxShop> known;
    QList<sandbox::LoggedRequest> requests;
    QList<shops::Row> rows;
    QList<shops::ShopEnd> ends;
};

const IsolationRun& isolationRun()
{
    static const IsolationRun run = [] {
        IsolationRun out;
        testsupport::ManyShops shops(3);
        shops::BatchRun run(shops.jobs, shops.bothEditions(), shops.store);
        shops.runToEnd(run);
        for (testsupport::SandboxShop& k : shops.known)
            k.sids.insert(QByteArray::number(shops.sb.shop(k.shopId)->sid));
        out.known = shops.known;
        for (const sandbox::LoggedRequest& r : shops.sb.requests())
            if (r.service == Service::ShopAdmin || r.service == Service::OpenApi ||
                r.service == Service::Front)
                out.requests.append(r);
        out.rows = run.rows();
        for (int i = 0; i < run.shopCount(); ++i)
            out.ends.append(run.shopEnd(i));
        return out;
    }();
    return run;
}

} // namespace

class TestBatchRun : public QObject
{
    Q_OBJECT

private slots:
    void isolation_data()
    {
        QTest::addColumn<int>("request");
        const IsolationRun& run = isolationRun();
        for (qsizetype i = 0; i < run.requests.size(); ++i) {
            const sandbox::LoggedRequest& r = run.requests.at(i);
            QTest::addRow("%lld %s %s %s", qint64(r.seq), qPrintable(sandbox::serviceName(r.service)),
                          r.method.constData(), r.path().constData())
                << int(i);
        }
    }

    // Every request to the marketplace (its shop-administration site, the open API, the front
    // pages a switch reads) carries its own shop's cookie, sid and token, and nothing of
    // another shop's.
    void isolation()
    {
        QFETCH(int, request);
        const IsolationRun& run = isolationRun();
        const sandbox::LoggedRequest& r = run.requests.at(request);
        const testsupport::SandboxShop* own = nullptr;
        if (r.service == Service::OpenApi) {
            QVERIFY2(r.header("Cookie").isEmpty(), "the open API gets no cookie");
            QVERIFY(field(r, u"sid"_s).isEmpty());
            QVERIFY(field(r, u"_tb_token_"_s).isEmpty());
            const QString nick = QUrl::fromPercentEncoding(field(r, u"nick"_s));
            for (const testsupport::SandboxShop& k : run.known)
                if (k.nick == nick)
                    own = &k;
            QVERIFY2(own, "the call names a shop of the run");
        } else {
            const QList<QByteArray> cookies = sessionCookiesIn(r);
            QCOMPARE(cookies.size(), 1);
            for (const testsupport::SandboxShop& k : run.known)
                if (k.cookie == cookies.constFirst())
                    own = &k;
            QVERIFY2(own, "the session cookie is a shop's of the run");
            const QByteArray sid = field(r, u"sid"_s);
            if (!sid.isEmpty())
                QVERIFY2(own->sids.contains(sid), sid.constData());
            const QByteArray token = field(r, u"_tb_token_"_s);
            if (!token.isEmpty())
                QCOMPARE(token, own->token);
        }
        // Nothing of another shop anywhere in the request.
        QByteArray whole = r.target + '\n' + r.body;
        for (const auto& [name, value] : r.headers)
            whole += '\n' + name + ": " + value;
        for (const testsupport::SandboxShop& other : run.known) {
            if (&other == own)
                continue;
            QVERIFY(!whole.contains(other.cookie));
            QVERIFY(!whole.contains(other.token));
            for (const QByteArray& sid : other.sids)
                QVERIFY(field(r, u"sid"_s) != sid);
        }
    }

    // The shops of the isolation run all published, and each handed back its own jar's cookies.
    void isolationRunPublishedAndCookiesCameBack()
    {
        const IsolationRun& run = isolationRun();
        QCOMPARE(run.rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(run.rows.at(i).outcome, Outcome::Done);
            QVERIFY(run.ends.at(i).ended);
            QVERIFY(run.ends.at(i).session.jar == nullptr);
            QStringList values;
            for (const QNetworkCookie& c : run.ends.at(i).cookies)
                values << QString::fromLatin1(c.name() + '=' + c.value());
            QVERIFY2(values.contains(QString::fromLatin1("cookie2=" + run.known.at(i).cookie)),
                     qPrintable(values.join(u"; "_s)));
        }
    }

    // A 502 on one shop's custom content: that shop stops there, unpublished, the nine go on.
    void oneFailingShopAmongTen()
    {
        testsupport::ManyShops shops(10);
        const int failing = 3; // shop4, basic
        sandbox::Fault fault;
        fault.service = Service::ShopAdmin;
        fault.pathPrefix = "/module/moduleSave.htm";
        fault.kind = sandbox::Fault::Kind::Status;
        fault.status = 502;
        fault.shopId = shops.known.at(failing).shopId;
        shops.sb.addFault(fault);

        shops::BatchRun run(shops.jobs, shops.bothEditions(), shops.store);
        QSignalSpy used(&run, &shops::BatchRun::templateUseReported);
        shops.runToEnd(run);

        for (int i = 0; i < 10; ++i) {
            const shops::Row row = run.row(i);
            QVERIFY(row.started.isValid() && row.ended.isValid());
            QVERIFY2(!row.backupFile.isEmpty(), qPrintable(row.nick));
            if (i == failing) {
                QCOMPARE(row.outcome, Outcome::Failed);
                QCOMPARE(row.step, site::stepName(site::Step::CustomContent));
                QCOMPARE(row.reason,
                         site::failureText(site::Step::CustomContent, site::StepFailure::ErrorStatus));
                QCOMPARE(shops.shop(i).releaseCount, 0);
                QVERIFY(!shops.shop(i).published.has_value() ||
                        shops.shop(i).published->style.skinValue !=
                            shops.templateOf(sandbox::Edition::Basic).detail.backgroundcolor);
                // Its backup says the run after it did not publish.
                const QList<backup::Store::Entry> entries = shops.store.list(row.nick);
                QCOMPARE(entries.size(), 1);
                QCOMPARE(entries.constFirst().path, row.backupFile);
                QVERIFY(entries.constFirst().unfinished);
            } else {
                QCOMPARE(row.outcome, Outcome::Done);
                QVERIFY(row.reason.isEmpty());
                QVERIFY(shops.shop(i).releaseCount >= 1);
                QVERIFY(!shops.store.list(row.nick).constFirst().unfinished);
            }
        }
        QCOMPARE(used.size(), 9);

        // The report saved at the end holds the rows as they ended.
        QFile report(run.reportPath());
        QVERIFY2(report.open(QIODevice::ReadOnly), qPrintable(run.reportPath()));
        QVERIFY(report.fileName().startsWith(shops.dir.path() + u"/reports/"_s));
        QCOMPARE(report.readAll(), shops::reportCsv(run.rows()));
    }

    // A stop while two shops wait on their peer: nothing is published after it, the shops whose
    // turn had not come stay "未开始", and the two stop where they were.
    void stopMidRun()
    {
        testsupport::ManyShops shops(6);
        for (const auto& [index, path] : {std::pair{0, QByteArray("/module/moduleSave.htm")},
                                          std::pair{1, QByteArray("/layout/layoutOpt.htm")}}) {
            sandbox::Fault hang;
            hang.service = Service::ShopAdmin;
            hang.pathPrefix = path;
            hang.kind = sandbox::Fault::Kind::Hang;
            hang.shopId = shops.known.at(index).shopId;
            shops.sb.addFault(hang);
        }
        shops::BatchRun run(shops.jobs, shops.bothEditions(), shops.store);
        run.setShopsAtOnce(2);
        run.setReportsFolder(shops.dir.path() + u"/reports"_s);
        QSignalSpy finished(&run, &shops::BatchRun::finished);
        QVERIFY(run.start());
        const auto waiting = [&shops](int index, const QByteArray& path) {
            for (const sandbox::LoggedRequest& r : shops.requestsOf(index))
                if (r.path() == path)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting(0, "/module/moduleSave.htm"), 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(waiting(1, "/layout/layoutOpt.htm"), 60'000);
        const qint64 lastBefore = shops.sb.requests().constLast().seq;
        const int releasesBefore = shops.shop(1).releaseCount; // its switch published the new site
        run.stop();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60'000);

        for (const sandbox::LoggedRequest& r : shops.sb.requests())
            QVERIFY2(r.seq <= lastBefore, r.target.constData());
        QCOMPARE(shops.shop(0).releaseCount, 0);
        QCOMPARE(shops.shop(1).releaseCount, releasesBefore);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(run.row(i).outcome, Outcome::Failed);
            QCOMPARE(run.row(i).reason, shops::kStoppedText.toString());
            QVERIFY(shops.store.list(run.row(i).nick).constFirst().unfinished);
        }
        QCOMPARE(run.row(0).step, site::stepName(site::Step::CustomContent));
        QCOMPARE(run.row(1).step, site::stepName(site::Step::Layout));
        for (int i = 2; i < 6; ++i) {
            QCOMPARE(run.row(i).outcome, Outcome::NotStarted);
            QVERIFY(!run.row(i).started.isValid());
            QVERIFY(shops.requestsOf(i).isEmpty());
            QVERIFY(run.shopEnd(i).ended);
        }
    }

    void expiredLogin_data()
    {
        QTest::addColumn<int>("expired");
        QTest::newRow("basic") << 0;
        QTest::newRow("professional, switch offered") << 1;
        QTest::newRow("professional, switched") << 2;
    }

    // A shop whose login has expired is skipped before anything is written to it.
    void expiredLogin()
    {
        QFETCH(int, expired);
        testsupport::ManyShops shops(3);
        const sandbox::Shop before = shops.shop(expired);
        sandbox::Fault fault;
        fault.service = Service::ShopAdmin;
        fault.kind = sandbox::Fault::Kind::Expired;
        fault.shopId = before.shopId;
        shops.sb.addFault(fault);

        shops::BatchRun run(shops.jobs, shops.bothEditions(), shops.store);
        shops.runToEnd(run);

        for (int i = 0; i < 3; ++i) {
            if (i != expired) {
                QCOMPARE(run.row(i).outcome, Outcome::Done);
                continue;
            }
            QCOMPARE(run.row(i).outcome, Outcome::Skipped);
            QCOMPARE(run.row(i).reason, shops::kNeedsLoginText.toString());
            QVERIFY(run.row(i).backupFile.isEmpty());
        }
        // One read, sent back to the login page; nothing written.
        const QList<sandbox::LoggedRequest> sent = shops.requestsOf(expired);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().method, "GET");
        QCOMPARE(sent.constFirst().path(), "/layout.htm");
        const sandbox::Shop after = shops.shop(expired);
        QCOMPARE(after.sid, before.sid);
        QCOMPARE(after.releaseCount, before.releaseCount);
        QCOMPARE(after.switchCount, before.switchCount);
        QCOMPARE(after.site.style.skinValue, before.site.style.skinValue);
        QVERIFY(shops.store.list(before.nick).isEmpty());
    }

    // Basic, professional offered the switch, and professional switched: each published with its
    // edition's template; the offered one switched and decorated in the same run.
    void bothEditionsAndASwitch()
    {
        testsupport::ManyShops shops(3);
        const QList<shops::BatchTemplate> templates = shops.bothEditions();
        shops::BatchRun run(shops.jobs, templates, shops.store);
        shops.runToEnd(run);

        for (int i = 0; i < 3; ++i) {
            QCOMPARE(run.row(i).outcome, Outcome::Done);
            const sandbox::Shop shop = shops.shop(i);
            QVERIFY(shop.published.has_value());
            const shops::BatchTemplate& used = templates.at(i == 0 ? 0 : 1);
            QCOMPARE(shop.published->style.skinValue, used.detail.backgroundcolor);
            // The session handed back is the shop's as it is now: the switch's sid kept.
            QCOMPARE(run.shopEnd(i).session.Sid, QString::number(shop.sid));
            QVERIFY(!run.shopEnd(i).session.unpublishedDraft);
        }
        QCOMPARE(shops.shop(0).switchCount, 0);
        QCOMPARE(shops.shop(1).switchCount, 1);
        QVERIFY(!shops.shop(1).newTemplateOffer);
        QCOMPARE(shops.shop(2).switchCount, 0);
        // The switched shop: the switch's own publication, then the decoration's.
        int releases = 0;
        for (const sandbox::LoggedRequest& r : shops.requestsOf(1))
            releases += isRelease(r) ? 1 : 0;
        QCOMPARE(releases, 2);
    }

    // Only a basic template: the professional shops are skipped with the check's reason.
    void templateOfTheOtherEdition()
    {
        testsupport::ManyShops shops(3);
        shops::BatchRun run(shops.jobs, {shops.templateOf(sandbox::Edition::Basic)}, shops.store);
        shops.runToEnd(run);

        QCOMPARE(run.row(0).outcome, Outcome::Done);
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(run.row(i).outcome, Outcome::Skipped);
            QCOMPARE(run.row(i).reason, u"旺铺专业版只能使用专业版模板!"_s);
            QVERIFY(shops.requestsOf(i).isEmpty());
            QVERIFY(run.row(i).backupFile.isEmpty());
        }
    }

    // One writer per shop: a second lock of a nick is refused until the first goes, another
    // nick (letter case counts) is free, and the lock of a process that died is taken over.
    void shopLock()
    {
        QTemporaryDir data;
        auto first = std::make_unique<backup::ShopLock>(u"店铺A"_s, data.path());
        QVERIFY(first->tryLock());
        backup::ShopLock second(u"店铺A"_s, data.path());
        QVERIFY(!second.tryLock());
        QVERIFY(!second.isLocked());
        backup::ShopLock other(u"店铺a"_s, data.path());
        QVERIFY(other.tryLock());
        QCOMPARE(QFile::permissions(data.filePath(u"locks"_s)) & 0x0077, 0); // no group, no others
        first.reset();
        QVERIFY(second.tryLock());

        const QString dead = backup::ShopLock::lockPath(u"店铺B"_s, data.path());
        QVERIFY(writeStaleLockFile(dead, QCoreApplication::applicationName()));
        backup::ShopLock taken(u"店铺B"_s, data.path());
        QVERIFY(taken.tryLock());
    }

    // A shop whose lock another run holds is skipped with the reason, and nothing is sent for
    // it; the others are decorated.
    void shopLockedByAnotherRun()
    {
        testsupport::ManyShops shops(3);
        const int locked = 1;
        backup::ShopLock held(shops.known.at(locked).nick, shops.dir.path());
        QVERIFY(held.tryLock());
        const qsizetype before = shops.sb.requests().size();

        shops::BatchRun run(shops.jobs, shops.bothEditions(), shops.store);
        shops.runToEnd(run);

        for (int i = 0; i < 3; ++i) {
            const shops::Row row = run.row(i);
            if (i != locked) {
                QCOMPARE(row.outcome, Outcome::Done);
                continue;
            }
            QCOMPARE(row.outcome, Outcome::Skipped);
            QCOMPARE(row.reason, backup::kShopBusyText.toString());
            QVERIFY(row.backupFile.isEmpty());
            const testsupport::SandboxShop& shop = shops.known.at(i);
            const QByteArray nick = QUrl::toPercentEncoding(shop.nick);
            for (const sandbox::LoggedRequest& r : shops.sb.requests().mid(before))
                QVERIFY2(!r.header("Cookie").contains(shop.cookie) && !r.target.contains(nick) &&
                             !r.body.contains(nick),
                         r.target.constData());
        }
        QVERIFY(held.isLocked());
    }
};

QTEST_GUILESS_MAIN(TestBatchRun)
#include "test_batchrun.moc"
