// The command line in-process (its arguments refused with exit code 2, runs over the sandbox's
// shops read back from their JSON, the exit code of each kind of end) and the real `ordalo`
// run with no display, as a scheduler runs it.
#include "cli/command.h"
#include "cli/commandline.h"

#include "net/cookiejar.h"
#include "sandbox/sandbox.h"
#include "support/manyshops.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace Qt::StringLiterals;
using sandbox::Service;

namespace {

// The end of one in-process run: code stays -1 until cli::run returns, and out and err hold what
// the run wrote to each stream.
struct Ended
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the command line in this process with both streams writing into strings. dataFolder stands
// in for the user's data folder, so the run sees only the shop list, logins and backups that the
// slot put there.
Ended runCli(const QStringList& arguments, const QString& dataFolder)
{
    Ended ended;
    QTextStream out(&ended.out);
    QTextStream err(&ended.err);
    ended.code = cli::run(arguments, out, err, dataFolder);
    return ended;
}

// Parses standard output as one JSON object. When it is not one, it warns with both streams so the
// failing comparisons that follow can be traced, and it returns an empty object whose values read
// as empty.
QJsonObject jsonOf(const Ended& ended)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(ended.out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning().noquote() << "not one JSON document:" << error.errorString() << ended.out << ended.err;
    return document.object();
}

// The shops' logins as a login in the window leaves them on disk: lasting cookies in each
// shop's file, the first shop the current one (its cookies the program's jar).
void keepLoginsOnDisk(testsupport::ListedShops& shops)
{
    // An expiry one day ahead turns each cookie into a persistent one; a cookie with no expiry
    // date is a session cookie.
    for (qsizetype i = 0; i < shops.jobs.size(); ++i) {
        QList<QNetworkCookie> cookies = shops.jobs.at(i).cookies;
        for (QNetworkCookie& cookie : cookies)
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        shops.logins.keep(shops.folders.at(i), cookies);
    }
    // Marks the first shop current and saves the book, so a run reading the data folder finds that
    // shop current.
    shops.book.setCurrent(shops.folders.constFirst());
    QVERIFY(shops.book.save());
    // Empties the in-memory jar so it holds nothing left over from setting the shops up.
    CookieJar::instance().clear();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void refusedArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // --json alone names no action.
        QTest::newRow("no action") << QStringList{u"--json"_s} << u"no action"_s;
        QTest::newRow("nothing at all") << QStringList{} << u"no action"_s;
        QTest::newRow("two actions") << QStringList{u"--list-shops"_s, u"--list-backups"_s}
                                     << u"give exactly one of"_s;
        // The same action given twice counts as two actions.
        QTest::newRow("one action twice")
            << QStringList{u"--decorate"_s, u"1"_s, u"--decorate"_s, u"2"_s} << u"give exactly one of"_s;
        QTest::newRow("unknown option")
            << QStringList{u"--list-shops"_s, u"--verbose"_s} << u"unknown option \"--verbose\""_s;
        // One unknown name refuses the whole --parts list, and an empty value is refused the same
        // way.
        QTest::newRow("unknown part") << QStringList{u"--decorate"_s, u"7"_s, u"--parts"_s, u"layout,logo"_s}
                                      << u"--parts: \"layout,logo\" is not a list"_s;
        QTest::newRow("empty parts") << QStringList{u"--decorate"_s, u"7"_s, u"--parts"_s, u""_s}
                                     << u"--parts: \"\" is not a list"_s;
        // --parts is refused beside --list-shops.
        QTest::newRow("parts of a list")
            << QStringList{u"--list-shops"_s, u"--parts"_s, u"sign"_s} << u"--parts goes with"_s;
        QTest::newRow("template id not a number")
            << QStringList{u"--decorate"_s, u"abc"_s} << u"--decorate: \"abc\" is no template id"_s;
        // Ids must be 1 or more, even though the service's own id reader accepts negatives.
        QTest::newRow("template id below 1")
            << QStringList{u"--preview"_s, u"-3"_s} << u"--preview: \"-3\" is no template id"_s;
        QTest::newRow("template id missing")
            << QStringList{u"--decorate"_s} << u"--decorate needs a template id"_s;
        // A number beyond the int range is refused rather than cut down.
        QTest::newRow("template id too large")
            << QStringList{u"--decorate"_s, u"99999999999"_s} << u"is no template id"_s;
        QTest::newRow("shop without nick")
            << QStringList{u"--list-shops"_s, u"--shop"_s} << u"--shop needs a shop's nick"_s;
        // --shop is checked against the nicks in the data folder's saved shop list.
        QTest::newRow("shop not in the list") << QStringList{u"--list-backups"_s, u"--shop"_s, u"无此店"_s}
                                              << u"no shop \"无此店\" in the shop list"_s;
    }

    // Each refused with exit code 2, a message on standard error and nothing on standard output.
    void refusedArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // A fresh data folder holding one saved shop nicked 店铺甲 gives --shop a real list to check
        // against; default settings hold for this slot.
        QTemporaryDir data;
        const testsupport::ScopedSettings settings(toolkit::Settings::defaults());
        shopbook::ShopBook book(data.path());
        std::optional<shopbook::KnownShop> shop = book.add();
        QVERIFY(shop);
        shop->nick = u"店铺甲"_s;
        QVERIFY(book.update(*shop));
        QVERIFY(book.save());

        const Ended ended = runCli(arguments, data.path());
        QCOMPARE(ended.code, int(cli::kBadArguments));
        QVERIFY2(ended.err.startsWith(u"ordalo: "_s) && ended.err.contains(message), qPrintable(ended.err));
        QVERIFY(ended.out.isEmpty());
    }

    void parsed()
    {
        // Repeated --shop values collect in the order given, and "sign,colours" sets the second
        // and third of the five Parts flags.
        const cli::Parsed p = cli::parseArguments({u"--decorate"_s, u"12"_s, u"--parts"_s, u"sign,colours"_s,
                                                   u"--shop"_s, u"甲"_s, u"--shop"_s, u"乙"_s, u"--json"_s});
        QVERIFY2(p.command, qPrintable(p.error));
        QCOMPARE(p.command->action, cli::Action::Decorate);
        QCOMPARE(p.command->templateId, 12);
        QCOMPARE(p.command->parts, (decoration::Parts{false, true, true, false, false}));
        QCOMPARE(p.command->shops, (QStringList{u"甲"_s, u"乙"_s}));
        QVERIFY(p.command->json);
        // "all" is every shop, as no --shop is.
        QVERIFY(cli::parseArguments({u"--list-shops"_s, u"--shop"_s, u"all"_s}).command->shops.isEmpty());
        // --help asks for the command line, while no arguments, or Qt's own -platform xcb, leave
        // the program to its window.
        QVERIFY(cli::wantsCommandLine({u"--help"_s}));
        QVERIFY(!cli::wantsCommandLine({}));
        QVERIFY(!cli::wantsCommandLine({u"-platform"_s, u"xcb"_s}));
    }

    // expired and failing are rows of the decorated list, 0 or 1, which shopOf maps to shop
    // indexes 0 and 3. The last row shows that an expired login decides the exit code over a
    // failure in another shop.
    void runEnds_data()
    {
        QTest::addColumn<int>("expired"); // a shop whose login has expired; -1: none
        QTest::addColumn<int>("failing"); // a shop whose custom content is refused; -1: none
        QTest::addColumn<int>("exitCode");
        QTest::newRow("all done") << -1 << -1 << int(cli::kAllDone);
        QTest::newRow("one fails") << -1 << 1 << int(cli::kSomeNotDone);
        QTest::newRow("a login expired") << 1 << -1 << int(cli::kLoginExpired);
        QTest::newRow("a login expired, another fails") << 0 << 1 << int(cli::kLoginExpired);
    }

    // A decoration of the basic shops with --json: one document on standard output that says
    // how each shop ended, the report and the backups it names on disk, the progress on
    // standard error, and the exit code of the worst end.
    void runEnds()
    {
        QFETCH(int, expired);
        QFETCH(int, failing);
        QFETCH(int, exitCode);
        testsupport::ListedShops shops(4); // basic, professional, professional, basic
        keepLoginsOnDisk(shops);
        // The two basic shops, the ones the basic template is chosen for; the JSON's rows follow
        // this order.
        const QList<int> decorated{0, 3};
        const auto shopOf = [&decorated](int row) { return decorated.at(row); };
        if (expired >= 0)
            shops.expire(shopOf(expired));
        if (failing >= 0) {
            // A status fault on the module save path, limited to one shop by its shopId, makes
            // that shop fail at the custom-content step while the other decorates normally.
            sandbox::Fault fault =
                faultOfKind(sandbox::Fault::Kind::Status, Service::ShopAdmin, "/module/moduleSave.htm");
            fault.shopId = shops.known.at(shopOf(failing)).shopId;
            shops.sb.addFault(fault);
        }
        const shops::BatchTemplate chosen = shops.templateOf(sandbox::Edition::Basic);

        // Only the two basic shops are named by nick, so the two professional shops stay out of
        // the run.
        const Ended ended = runCli({u"--decorate"_s, QString::number(chosen.id), u"--shop"_s,
                                    shops.known.at(0).nick, u"--shop"_s, shops.known.at(3).nick, u"--json"_s},
                                   shops.dir.path());
        QCOMPARE(ended.code, exitCode);
        const QJsonObject json = jsonOf(ended);
        QCOMPARE(json.value(u"action"_s).toString(), u"decorate"_s);
        QCOMPARE(json.value(u"exitCode"_s).toInt(), exitCode);
        QCOMPARE(json.value(u"template"_s).toObject().value(u"id"_s).toInt(), chosen.id);
        QCOMPARE(json.value(u"template"_s).toObject().value(u"name"_s).toString(), chosen.name);
        const QString report = json.value(u"report"_s).toString();
        // The report path in the JSON must exist and lie in the data folder's reports subfolder.
        QVERIFY2(QFile::exists(report), qPrintable(report));
        QVERIFY(report.startsWith(shops.dir.path() + u"/reports/"_s));

        const QJsonArray rows = json.value(u"shops"_s).toArray();
        // One row for each named shop, in the order of decorated.
        QCOMPARE(rows.size(), decorated.size());
        for (int row = 0; row < rows.size(); ++row) {
            const QJsonObject shop = rows.at(row).toObject();
            const int index = shopOf(row);
            QCOMPARE(shop.value(u"nick"_s).toString(), shops.known.at(index).nick);
            QVERIFY(QDateTime::fromString(shop.value(u"started"_s).toString(), Qt::ISODate).isValid());
            QVERIFY(QDateTime::fromString(shop.value(u"ended"_s).toString(), Qt::ISODate).isValid());
            // Progress goes to standard error as "<nick>: running" for each shop, while standard
            // output carries the JSON.
            QVERIFY2(ended.err.contains(shops.known.at(index).nick + u": running"_s), qPrintable(ended.err));
            const QString outcome = shop.value(u"outcome"_s).toString();
            // An expired shop is skipped with both a reason code and the shown text.
            if (row == expired) {
                QCOMPARE(outcome, u"skipped"_s);
                QCOMPARE(shop.value(u"reason"_s).toString(), u"login expired"_s);
                QCOMPARE(shop.value(u"reasonText"_s).toString(), shops::kNeedsLoginText.toString());
                QVERIFY(shops.requestsOf(index).size() <= 1); // the check's read, nothing written
            } else if (row == failing) {
                QCOMPARE(outcome, u"failed"_s);
                QCOMPARE(shop.value(u"step"_s).toString(), site::stepName(site::Step::CustomContent));
                QVERIFY(QFile::exists(shop.value(u"backup"_s).toString()));
                QCOMPARE(shops.shop(index).releaseCount, 0);
            } else {
                QCOMPARE(outcome, u"done"_s);
                QVERIFY(shop.value(u"reason"_s).toString().isEmpty());
                QVERIFY(QFile::exists(shop.value(u"backup"_s).toString()));
                // A finished shop names an existing backup and was published at least once.
                QVERIFY(shops.shop(index).releaseCount >= 1);
            }
        }
        // The professional shops were not named: nothing was sent for them.
        QVERIFY(shops.requestsOf(1).isEmpty());
        QVERIFY(shops.requestsOf(2).isEmpty());

        // The list keeps the decoration, as the window's run leaves it.
        shopbook::ShopBook book(shops.dir.path());
        book.load();
        // Only shop 0 is checked: its lastTemplate stays empty when its login had expired and
        // holds the template's name otherwise.
        QCOMPARE(book.find(shops.folders.at(0))->lastTemplate, expired == 0 ? QString() : chosen.name);
    }

    // The shops, their logins checked, and their backups newest first; a restore by file name
    // puts a shop back as its backup, with --parts.
    void listsAndRestore()
    {
        testsupport::ListedShops shops(2);
        keepLoginsOnDisk(shops);
        shops.expire(1);
        // The listing alone already ends with kLoginExpired, because shop 1's login was expired.
        Ended ended = runCli({u"--list-shops"_s, u"--json"_s}, shops.dir.path());
        QCOMPARE(ended.code, int(cli::kLoginExpired));
        QJsonArray list = jsonOf(ended).value(u"shops"_s).toArray();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toObject().value(u"login"_s).toString(), u"loggedIn"_s);
        QCOMPARE(list.at(0).toObject().value(u"edition"_s).toString(), u"basic"_s);
        // current is true for the first shop, as keepLoginsOnDisk made it.
        QVERIFY(list.at(0).toObject().value(u"current"_s).toBool());
        QCOMPARE(list.at(1).toObject().value(u"login"_s).toString(), u"needsLogin"_s);

        const shops::BatchTemplate chosen = shops.templateOf(sandbox::Edition::Basic);
        const QString nick = shops.known.at(0).nick;
        // The front page before the decoration, compared again after the restore.
        const QByteArray before = shops.frontPage(0);
        QCOMPARE(
            runCli({u"--decorate"_s, QString::number(chosen.id), u"--shop"_s, nick}, shops.dir.path()).code,
            int(cli::kAllDone));
        QVERIFY(shops.frontPage(0) != before);

        ended = runCli({u"--list-backups"_s, u"--json"_s, u"--shop"_s, nick}, shops.dir.path());
        QCOMPARE(ended.code, int(cli::kAllDone));
        list = jsonOf(ended).value(u"backups"_s).toArray();
        // Exactly one backup, the one the decoration took.
        QCOMPARE(list.size(), 1);
        const QJsonObject taken = list.at(0).toObject();
        QCOMPARE(taken.value(u"nick"_s).toString(), nick);
        QCOMPARE(taken.value(u"template"_s).toString(), chosen.name);

        // Another shop named with --shop is refused before anything is sent.
        const QString file = taken.value(u"file"_s).toString();
        // The backup belongs to shop 0, so naming shop 1 counts as bad arguments.
        ended = runCli({u"--restore"_s, file, u"--shop"_s, shops.known.at(1).nick}, shops.dir.path());
        QCOMPARE(ended.code, int(cli::kBadArguments));

        // Without --shop the restore goes to the backup's own shop.
        ended = runCli({u"--restore"_s, file, u"--json"_s}, shops.dir.path());
        QCOMPARE(ended.code, int(cli::kAllDone));
        const QJsonObject restored = jsonOf(ended);
        QCOMPARE(restored.value(u"action"_s).toString(), u"restore"_s);
        // The JSON gives the backup's full path, the same as path in the listing, although it was
        // named by file name.
        QCOMPARE(restored.value(u"backup"_s).toString(), taken.value(u"path"_s).toString());
        QCOMPARE(restored.value(u"shops"_s).toArray().at(0).toObject().value(u"outcome"_s).toString(),
                 u"done"_s);
        // The restore brings the front page back to the same bytes.
        QCOMPARE(shops.frontPage(0), before);

        ended = runCli({u"--restore"_s, u"no-such-backup.json"_s}, shops.dir.path());
        // A missing file ends with kNothingRan rather than bad arguments, since the arguments
        // themselves are well formed.
        QCOMPARE(ended.code, int(cli::kNothingRan));
        QVERIFY(ended.err.startsWith(u"ordalo: no backup file"_s));
    }

    // A template the service does not know: nothing runs, and nothing is sent to any shop.
    void unknownTemplate()
    {
        testsupport::ListedShops shops(1);
        keepLoginsOnDisk(shops);
        const Ended ended = runCli({u"--preview"_s, u"424242"_s, u"--json"_s}, shops.dir.path());
        QCOMPARE(ended.code, int(cli::kNothingRan));
        // The error names the id that could not be found.
        QVERIFY(jsonOf(ended).value(u"error"_s).toString().contains(u"424242"_s));
        QVERIFY(shops.requestsOf(0).isEmpty());
    }

    // The preview reads each shop, says what would change, and writes nothing.
    void preview()
    {
        testsupport::ListedShops shops(1);
        keepLoginsOnDisk(shops);
        const QByteArray before = shops.frontPage(0);
        const shops::BatchTemplate chosen = shops.templateOf(sandbox::Edition::Basic);
        // Only the colours part is asked for, so the change list holds a single entry.
        const Ended ended =
            runCli({u"--preview"_s, QString::number(chosen.id), u"--parts"_s, u"colours"_s, u"--json"_s},
                   shops.dir.path());
        QCOMPARE(ended.code, int(cli::kAllDone));
        const QJsonObject shop = jsonOf(ended).value(u"shops"_s).toArray().at(0).toObject();
        QCOMPARE(shop.value(u"outcome"_s).toString(), u"done"_s);
        QCOMPARE(shop.value(u"changes"_s).toArray(), QJsonArray{u"配色"_s});
        QCOMPARE(shops.frontPage(0), before);
        // Every request the preview sent is a read.
        for (const sandbox::LoggedRequest& r : shops.requestsOf(0))
            QCOMPARE(r.method, "GET");
    }

    // The real executable where there is no display: a QApplication would end it there, the
    // command line makes none. Its program folder holds ordalo.ini, its data folder the
    // sandbox's shops with their logins.
    void executableWithoutDisplay()
    {
        testsupport::ListedShops shops(2);
        keepLoginsOnDisk(shops);
        QTemporaryDir program;
        QTemporaryDir home;
        // ORDALO_PROGRAM is the built executable's path; copying it gives the ini file a folder of
        // its own beside it.
        QVERIFY(QFile::copy(QStringLiteral(ORDALO_PROGRAM), program.filePath(u"ordalo"_s)));
        QFile ini(program.filePath(u"ordalo.ini"_s));
        // The ini is written from the sandbox's settings, so the copied program talks to the
        // sandbox services.
        QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(toolkit::iniText(shops.settings())) > 0);
        ini.close();
        // The program finds its data folder as an Ordalo subfolder of XDG_DATA_HOME, here a link
        // to the shops' folder.
        QVERIFY(QFile::link(shops.dir.path(), home.filePath(u"Ordalo"_s)));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display variables and xcb forced, creating a GUI application would end the
        // program, so a run that finishes shows none was made.
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"XDG_DATA_HOME"_s, home.path());
        // Starts the copy with that environment and waits up to a minute; a timeout or a crash
        // gives code -1 alongside both streams.
        const auto start = [&](const QStringList& arguments) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(program.filePath(u"ordalo"_s), arguments);
            const bool finished = p.waitForFinished(60'000);
            return std::tuple{finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                              QString::fromUtf8(p.readAllStandardOutput()),
                              QString::fromUtf8(p.readAllStandardError())};
        };

        const auto [helpCode, help, helpErr] = start({u"--help"_s});
        QCOMPARE(helpCode, 0);
        QVERIFY2(help.contains(u"Exit codes:"_s), qPrintable(help + helpErr));

        const auto [code, out, err] = start({u"--list-shops"_s, u"--json"_s});
        QVERIFY2(code == 0, qPrintable(out + err));
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json.value(u"exitCode"_s).toInt(), 0);
        const QJsonArray list = json.value(u"shops"_s).toArray();
        QCOMPARE(list.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(list.at(i).toObject().value(u"nick"_s).toString(), shops.known.at(i).nick);
            QCOMPARE(list.at(i).toObject().value(u"login"_s).toString(), u"loggedIn"_s);
        }
        // The log's lines go to its file; standard error is the command line's own.
        QVERIFY2(!err.contains(u"ordalo."_s), qPrintable(err));
        // The log file lies in the data folder and records that the command line started.
        QFile log(shops.dir.filePath(u"ordalo.log"_s));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("command line started"));

        // SIGTERM (systemd at shutdown, kill) mid-run stops it as "停止" does: the shop under way
        // ends unpublished, the report is saved, the JSON is written.
        sandbox::Fault hang;
        // The layout save request reaches the sandbox and is logged, but it is held there
        // unanswered, so the run stops in the middle of a shop.
        hang.service = Service::ShopAdmin;
        hang.pathPrefix = "/layout/layoutOpt.htm";
        hang.kind = sandbox::Fault::Kind::Hang;
        shops.sb.addFault(hang);
        QProcess decoration;
        decoration.setProcessEnvironment(env);
        decoration.start(program.filePath(u"ordalo"_s),
                         {u"--decorate"_s, QString::number(shops.templateOf(sandbox::Edition::Basic).id),
                          u"--shop"_s, shops.known.at(0).nick, u"--json"_s});
        const auto layoutWritten = [&shops] {
            const QList<sandbox::LoggedRequest> sent = shops.sb.requests(Service::ShopAdmin);
            return std::any_of(sent.cbegin(), sent.cend(), [](const sandbox::LoggedRequest& r) {
                return r.path() == "/layout/layoutOpt.htm";
            });
        };
        // Waits until the layout request has been logged, so the signal arrives mid-shop.
        QTRY_VERIFY_WITH_TIMEOUT(layoutWritten(), 60'000);
        // On Unix terminate sends SIGTERM.
        decoration.terminate();
        QVERIFY(decoration.waitForFinished(60'000));
        // A normal exit with kSomeNotDone shows that the program caught the signal and ended
        // itself rather than being killed by it.
        QCOMPARE(decoration.exitStatus(), QProcess::NormalExit);
        QCOMPARE(decoration.exitCode(), int(cli::kSomeNotDone));
        // Standard output is still one JSON document, with a row for the stopped shop.
        const QJsonObject stopped = QJsonDocument::fromJson(decoration.readAllStandardOutput()).object();
        const QJsonObject row = stopped.value(u"shops"_s).toArray().at(0).toObject();
        QCOMPARE(row.value(u"outcome"_s).toString(), u"failed"_s);
        QCOMPARE(row.value(u"reason"_s).toString(), shops::kStoppedText.toString());
        QVERIFY(QFile::exists(stopped.value(u"report"_s).toString()));
        // The stopped shop was never published.
        QCOMPARE(shops.shop(0).releaseCount, 0);

        // A non-numeric id is refused by the real executable just as in process, with nothing on
        // standard output.
        const auto [badCode, badOut, badErr] = start({u"--decorate"_s, u"x"_s});
        QCOMPARE(badCode, int(cli::kBadArguments));
        QVERIFY(badOut.isEmpty());
        QVERIFY(badErr.startsWith(u"ordalo: "_s));
    }
};

// Makes only a QCoreApplication, so the in-process runs need no display either.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
