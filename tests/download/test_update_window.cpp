// The self-update as the main window sees it: the feed read at start, the download in the
// preview pane against a loopback peer, the window disabled meanwhile and always enabled
// again on failure, the progress label, the messages and the program's own close.

#include "download/down.h"
#include "download/update.h"
#include "net/transfer.h"
#include "support/overrides.h"
#include "support/testserver.h"
#include "support/updaterun.h"
#include "test_update_kit.h"
#include "toolkit/messagebox.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

// Registers UpdateProblem so it can be a data column in offerThatCannotBeInstalledIsNotDownloaded.
Q_DECLARE_METATYPE(UpdateProblem)
using namespace std::chrono_literals;
using testsupport::ScopedUpdateProgramFile;
using testsupport::UpdateWindow;
using toolkit::MessageBox;

namespace {

// The message text expected after a successful install, always shown with the title and
// Information icon checked in signedNewerBuildIsInstalled.
const QString kDone = u"版本升级完成，请重新启动软件！"_s;
// The message text expected after any failed download or install. checkFailedAndUsable also checks
// its title and its Critical icon.
const QString kFailed = u"软件更新异常，请重试！"_s;

} // namespace

// Drives Updater through UpdateWindow against local HTTP peers. m_key signs the offers, and the
// settings carry its public key.
class TestUpdateWindow : public QObject
{
    Q_OBJECT

    TestKey m_key;
    // The newer build's bytes. Every good signature here is made by m_key over a version and these
    // bytes, so any other bytes fail the check.
    QByteArray m_newBuild = fakeBuild('n', 200'000);
    // Emplaced in init with the defaults and m_key's public key, and reset in cleanup. Tests that
    // need another feed host or key write into it.
    std::optional<testsupport::ScopedSettings> m_settings;
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;

    // The feed peer, already serving, and named in the settings of the run.
    // An entry of the feed for version 101 at this address, signed for the new build, so that
    // its download starts.
    QString signedOffer(const QString& url) const
    {
        // The signature covers only the version and the build bytes, not the URL. This lets the
        // failure tests point a correctly signed offer at any address.
        return "<update><name>TOLV</name><version>101</version><url>"_L1 + url + "</url><signature>"_L1 +
               m_key.releaseSignature(u"101"_s, m_newBuild) + "</signature>"_L1;
    }

    std::unique_ptr<TestServer> startFeed(const QString& version, const QString& url,
                                          const QString& signature)
    {
        // The feed puts an entry with a different name and version 999 first.
        // noNewerBuildLeavesTheWindowAlone expects Idle for version 100, so that entry must not be
        // the one chosen.
        auto feed = std::make_unique<TestServer>();
        const std::string body =
            ("<updates><update><name>TOLX</name><version>999</version><url>x</url>"
             "<update><name>TOLV</name><version>"_L1 +
             version + "</version><url>"_L1 + url + "</url><signature>"_L1 + signature + "</signature>"_L1)
                .toStdString();
        // The body is captured by value because the handler runs on the server's thread after this
        // function has returned.
        feed->server.Get("/api/sys/subsys.asp", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/xml");
        });
        feed->start();
        // This requires the settings that init emplaced. The UpdateWindow's check then reads the
        // feed from this peer. The caller keeps the returned server for the length of the test.
        m_settings->settings().updateFeedHost = feed->hostAndPort();
        return feed;
    }

    void serveBuild(TestServer& server, const QByteArray& bytes)
    {
        const std::string body = bytes.toStdString();
        // Callers register this handler before start(). It serves the given bytes unchanged at
        // /ordalo.
        server.server.Get("/ordalo", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/octet-stream");
        });
    }

    // The end state shared by every failure. It drains the shown messages, so it must be called
    // once per failure, and it confirms that the program still holds the old build.
    void checkFailedAndUsable(UpdateWindow& w, const ProgramFolder& folder)
    {
        QCOMPARE(w.updater.state(), Updater::State::Failed);
        QVERIFY(w.window.isEnabled());
        QCOMPARE(w.closes, 0);
        QVERIFY(w.progress->text().isEmpty());
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, kFailed);
        QCOMPARE(shown[0].title, u"失败"_s);
        QCOMPARE(shown[0].icon, MessageBox::Critical);
        QCOMPARE(readFile(folder.program), folder.oldBuild);
    }

private slots:
    // An unusable key would make every signature check meaningless, so this is checked once before
    // any test runs.
    void initTestCase() { QVERIFY(m_key.isValid()); }

    void init()
    {
        // Every test starts with default settings plus m_key's public key.
        // offerThatCannotBeInstalledIsNotDownloaded overwrites the key for its rows.
        m_settings.emplace(toolkit::Settings::defaults()).settings().updatePublicKey = m_key.publicBase64();
        m_answers.emplace(MessageBox::AnswerOk);
    }

    void cleanup()
    {
        m_answers.reset();
        m_settings.reset();
    }

    void cleanupTestCase() { net::shutdownBackgroundReads(); }

    void progressText_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("expected");
        // A total of -1 or 0 gives no percentage at all. Otherwise the percentage is
        // received*100/total capped at 100: 420 of 1000 gives 42%, 1200 of 1000 gives 100%, and 0
        // of 800 gives 0%.
        QTest::newRow("size unknown") << qint64(5000) << qint64(-1) << u"正在下载新版本…"_s;
        QTest::newRow("nothing yet") << qint64(0) << qint64(0) << u"正在下载新版本…"_s;
        QTest::newRow("start") << qint64(0) << qint64(800) << u"正在下载新版本… 0%"_s;
        QTest::newRow("42%") << qint64(420) << qint64(1000) << u"正在下载新版本… 42%"_s;
        QTest::newRow("all") << qint64(1000) << qint64(1000) << u"正在下载新版本… 100%"_s;
        QTest::newRow("more than announced") << qint64(1200) << qint64(1000) << u"正在下载新版本… 100%"_s;
    }
    void progressText()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, expected);
        QCOMPARE(updateProgressText(received, total), expected);
    }

    void noNewerBuildLeavesTheWindowAlone()
    {
        // The URL points at port 1 and is never used, because version 100 is not newer than 1.0.0.
        const auto feed = startFeed(u"100"_s, u"http://127.0.0.1:1/x"_s, QString());
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        const auto decided = w.check();
        QVERIFY(decided);
        QCOMPARE(decided->state, Updater::State::Idle);
        QVERIFY(decided->windowEnabled);
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    void noFeedLeavesTheWindowAlone()
    {
        // This peer registers no routes, so the feed request gets no update list. The updater must
        // stay Idle and show nothing.
        TestServer server;
        server.start();
        m_settings->settings().updateFeedHost = server.hostAndPort();
        UpdateWindow w;
        const auto decided = w.check();
        QVERIFY(decided);
        QCOMPARE(decided->state, Updater::State::Idle);
        QVERIFY(decided->windowEnabled);
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    void signedNewerBuildIsInstalled()
    {
        ProgramFolder folder;
        TestServer server;
        serveBuild(server, m_newBuild);
        server.start();
        const auto feed =
            startFeed(u"101"_s, server.base() + "/ordalo"_L1, m_key.releaseSignature(u"101"_s, m_newBuild));

        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        // Sets the program path in a scope instead of through setProgramFilePath, so the updater
        // finds the path where the whole program would put it.
        const ScopedUpdateProgramFile programFile(folder.program); // as a test of the whole program would
        const auto decided = w.check();
        QVERIFY(decided);
        QCOMPARE(w.updater.entry().url, server.base() + "/ordalo"_L1);
        QVERIFY(!decided->windowEnabled);
        // QTRY_COMPARE polls with QtTest's default timeout while the event loop runs the download.
        QTRY_COMPARE(w.updater.state(), Updater::State::Installed);

        QCOMPARE(w.closes, 1);
        QVERIFY(w.progress->text().isEmpty());
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, kDone);
        QCOMPARE(shown[0].title, u"提示"_s);
        QCOMPARE(shown[0].icon, MessageBox::Information);
        QCOMPARE(readFile(folder.program), m_newBuild);
        QCOMPARE(readFile(folder.backup), folder.oldBuild);
        // The replaced program keeps the permissions given by kProgramPermissions.
        QCOMPARE(QFileInfo(folder.program).permissions(), kProgramPermissions);
    }

    void downloadShowsItsProgress()
    {
        ProgramFolder folder;
        GatedServer gated;
        TestServer& server = gated.peer;
        Gate& gate = gated.gate;
        server.server.Get("/ordalo", [&gate](const httplib::Request&, httplib::Response& res) {
            // The handler blocks on the server's thread until the gate opens, so the download is
            // still running when check returns.
            gate.wait();
            res.set_content("late", "text/plain");
        });
        server.start();
        const auto feed =
            startFeed(u"101"_s, server.base() + "/ordalo"_L1, m_key.releaseSignature(u"101"_s, m_newBuild));

        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        QVERIFY(w.check());
        // The build's read waits at the gate: the window is seen as it downloads.
        QCOMPARE(w.updater.state(), Updater::State::Downloading);
        // Before any progress report arrives, the label shows the text without a percentage.
        QCOMPARE(w.progress->text(), u"正在下载新版本…"_s);
        // Progress reports are emitted by hand, and the label follows each one. An unknown total
        // (-1) drops the percentage again.
        emit w.preview->updateProgress(420, 1000);
        QCOMPARE(w.progress->text(), u"正在下载新版本… 42%"_s);
        emit w.preview->updateProgress(5000, -1);
        QCOMPARE(w.progress->text(), u"正在下载新版本…"_s);
        gate.open();
        // The four-byte body does not match the signed build, so the update fails once the gate
        // opens.
        QTRY_COMPARE(w.updater.state(), Updater::State::Failed);
        checkFailedAndUsable(w, folder);
    }

    void unsignedBuildIsRefused_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("offeredVersion");
        // One row signs with a fresh key. The other signs version 100 with the right key but is
        // offered as 101, so the signature binds the version as well as the bytes.
        QTest::newRow("another key") << TestKey().releaseSignature(u"101"_s, m_newBuild) << u"101"_s;
        QTest::newRow("relabelled") << m_key.releaseSignature(u"100"_s, m_newBuild) << u"101"_s;
    }
    void unsignedBuildIsRefused()
    {
        QFETCH(QString, signature);
        QFETCH(QString, offeredVersion);
        ProgramFolder folder;
        TestServer server;
        serveBuild(server, m_newBuild);
        server.start();
        const auto feed = startFeed(offeredVersion, server.base() + "/ordalo"_L1, signature);

        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        const auto decided = w.check();
        QVERIFY(decided);
        // Unlike the rows of offerThatCannotBeInstalledIsNotDownloaded, these signatures look well
        // formed. The build is downloaded first and refused afterwards.
        QVERIFY(!decided->windowEnabled);
        QTRY_COMPARE(w.updater.state(), Updater::State::Failed);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::BadSignature);
        checkFailedAndUsable(w, folder);
        // The existing backup still holds the older build, so a refused download leaves the backup
        // alone too.
        QCOMPARE(readFile(folder.backup), folder.olderBuild);
    }

    // An offer that could never be installed is decided on before anything is downloaded: the
    // window stays usable, nothing is shown, and the log says why.
    void offerThatCannotBeInstalledIsNotDownloaded_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<UpdateProblem>("problem");
        QTest::addColumn<QString>("logged");
        const QString good = m_key.releaseSignature(u"101"_s, m_newBuild);
        // The last row has neither key nor signature and still gives NoKey, so the key is judged
        // before the signature.
        QTest::newRow("no key") << QString() << good << UpdateProblem::NoKey << u"no public key"_s;
        QTest::newRow("key not base64")
            << u"not a key!"_s << good << UpdateProblem::BadKey << u"the public key is malformed"_s;
        QTest::newRow("no signature") << m_key.publicBase64() << QString() << UpdateProblem::NoSignature
                                      << u"the offer carries no signature"_s;
        // A signature that is not base64 gives BadSignature, the same problem as a mismatch, and
        // not a separate kind.
        QTest::newRow("signature not base64")
            << m_key.publicBase64() << u"@@@@"_s << UpdateProblem::BadSignature
            << u"the release signature does not match"_s;
        QTest::newRow("no key, no signature")
            << QString() << QString() << UpdateProblem::NoKey << u"no public key"_s;
    }
    void offerThatCannotBeInstalledIsNotDownloaded()
    {
        QFETCH(QString, key);
        QFETCH(QString, signature);
        QFETCH(UpdateProblem, problem);
        QFETCH(QString, logged);
        m_settings->settings().updatePublicKey = key;
        QTemporaryDir logs;
        // The log folder is redirected before startLog, so the log file is written into the
        // temporary folder and can be read back.
        const testsupport::ScopedLogFolder logFolder(logs.path());
        toolkit::startLog();
        ProgramFolder folder;
        TestServer server;
        // Atomic because the handler increments it on the server's thread while the test reads it
        // on the main thread.
        std::atomic<int> downloads = 0;
        server.server.Get("/ordalo", [&](const httplib::Request&, httplib::Response& res) {
            ++downloads;
            res.set_content(m_newBuild.toStdString(), "application/octet-stream");
        });
        server.start();
        const auto feed = startFeed(u"101"_s, server.base() + "/ordalo"_L1, signature);

        UpdateWindow w;
        QList<Updater::State> states;
        // Records every state the updater announces, to prove that Downloading was never entered,
        // even briefly.
        connect(&w.updater, &Updater::stateChanged, this,
                [&](Updater::State state) { states.append(state); });
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        const auto decided = w.check();
        // The log is stopped before it is read, so that everything written during the check is in
        // the file.
        toolkit::stopLog();

        QVERIFY(decided);
        QCOMPARE(decided->state, Updater::State::Ignored);
        QCOMPARE(w.updater.lastProblem(), problem);
        QVERIFY(!states.contains(Updater::State::Downloading));
        QVERIFY(decided->windowEnabled);
        QVERIFY(w.progress->text().isEmpty());
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(downloads.load(), 0);
        QCOMPARE(readFile(folder.program), folder.oldBuild);
        QCOMPARE(readFile(folder.backup), folder.olderBuild);
        const QString log = QString::fromUtf8(readFile(logs.filePath(toolkit::logFileName())));
        // The warning must carry the row's reason followed by " (". Another line must end with the
        // offered version.
        QVERIFY2(log.contains(u"W ordalo.download: update offer ignored: "_s + logged + u" ("_s),
                 qPrintable(log));
        QVERIFY2(log.contains(u"version 101\n"_s), qPrintable(log));
    }

    // A release that lists its files downloads them one after another and shows its progress
    // over all of them; the first file arriving other than its line says ends the update.
    void releaseCountsItsProgressOverEveryFile()
    {
        ReleaseFolder folder;
        GatedServer gated;
        TestServer& server = gated.peer;
        Gate& gate = gated.gate;
        std::atomic<int> reads = 0;
        // One handler for every path counts each request and blocks it, so the test can see how
        // many files were asked for.
        server.server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
            ++reads;
            gate.wait();
            res.set_content("late", "application/octet-stream");
        });
        server.start();
        UpdateEntry entry = folder.entry(m_key);
        QString files;
        qint64 total = 0;
        // The total is the sum of all the files' sizes. The progress label is measured against
        // this sum and not against one file's size.
        for (ReleaseFile& file : entry.files) {
            file.url = server.base() + u'/' + file.name; // not signed: the list's lines carry no address
            files += "<file><name>"_L1 + file.name + "</name><size>"_L1 + QString::number(file.size) +
                     "</size><sha256>"_L1 + file.sha256 + "</sha256><url>"_L1 + server.base() + u'/' +
                     file.name + "</url></file>"_L1;
            total += file.size;
        }
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        w.updater.checkFeedText("<update><name>TOLV</name><version>101</version><signature>"_L1 +
                                entry.signature + "</signature>"_L1 + files + "</update>"_L1);
        QCOMPARE(w.updater.state(), Updater::State::Downloading);
        QCOMPARE(w.updater.entry().files, entry.files);
        QVERIFY(!w.window.isEnabled());
        emit w.preview->updateProgress(500, 5000);
        // A report of 500 bytes out of a file's 5000 is shown as 500 out of the release total.
        QCOMPARE(w.progress->text(), updateProgressText(500, total));
        gate.open();
        QTRY_COMPARE(w.updater.state(), Updater::State::Failed);
        // The four-byte body cannot match the first file's listed size and hash, so the update
        // fails with FileMismatch.
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::FileMismatch);
        QCOMPARE(reads.load(), 1); // the second file was never asked for
        QVERIFY(w.window.isEnabled());
        QCOMPARE(MessageBox::takeShown().value(0).text, kFailed);
        // The release folder must still hold its original files, with no new ones left behind.
        QCOMPARE(folder.holds(), 'o');
        QVERIFY(folder.noNewFilesLeft());
    }

    void failedReadIsRefused()
    {
        ProgramFolder folder;
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        // Nothing listens on port 1: the read starts and fails.
        w.updater.checkFeedText(signedOffer(u"http://127.0.0.1:1/x"_s));
        QTRY_COMPARE(w.updater.state(), Updater::State::Failed);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::NoStatus);
        checkFailedAndUsable(w, folder);
    }

    // The call for help finds why: the read's failure where it ended, on the reading thread,
    // and the update's failure where its message is shown.
    void failedReadIsLoggedWithItsCause()
    {
        QTemporaryDir logs;
        const testsupport::ScopedLogFolder logFolder(logs.path());
        toolkit::startLog();
        ProgramFolder folder;
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        w.updater.checkFeedText(signedOffer(u"http://127.0.0.1:1/x?key=s3cret"_s));
        QTRY_COMPARE(w.updater.state(), Updater::State::Failed);
        toolkit::stopLog();

        const QString log = QString::fromUtf8(readFile(logs.filePath(toolkit::logFileName())));
        QVERIFY2(log.contains(
                     QRegularExpression(u"W ordalo\\.net: GET 127\\.0\\.0\\.1:1/x 0 \\d+ ms failed: \\S"_s)),
                 qPrintable(log));
        QVERIFY2(log.contains(QRegularExpression(
                     u"W ordalo\\.download: update failed: the download failed \\(\\d+\\) version 101\n"_s)),
                 qPrintable(log));
        // The query string's secret value never reaches the log. The net line above matches the
        // host, port and path without it.
        QVERIFY(!log.contains(u"s3cret"_s));
        // Drains the failure message, which this test does not check.
        MessageBox::takeShown();
    }

    // The window loads when it is first used, so it hears of the download before it is disabled.
    void downloadIsAnnouncedBeforeTheWindowIsDisabled()
    {
        ProgramFolder folder;
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        QList<bool> enabledWhenAnnounced;
        // The window's enabled state is recorded at the moment Downloading is announced. Exactly
        // one true shows that the announcement came before the window was disabled.
        connect(&w.updater, &Updater::stateChanged, this, [&](Updater::State state) {
            if (state == Updater::State::Downloading)
                enabledWhenAnnounced.append(w.window.isEnabled());
        });
        w.updater.checkFeedText(signedOffer(u"http://127.0.0.1:1/x"_s));
        QCOMPARE(enabledWhenAnnounced, QList<bool>{true});
        QVERIFY(!w.window.isEnabled());
        QTRY_COMPARE(w.updater.state(), Updater::State::Failed);
        MessageBox::takeShown();
    }

    void readThatCannotStartFailsAtOnce_data()
    {
        QTest::addColumn<QString>("url");
        // None of these URLs can start an HTTP read. The failure is therefore already set when
        // checkFeedText returns, without polling.
        QTest::newRow("empty") << QString();
        QTest::newRow("no address") << u"ordalo.exe"_s;
        QTest::newRow("other scheme") << u"file:///bin/sh"_s;
    }
    void readThatCannotStartFailsAtOnce()
    {
        QFETCH(QString, url);
        ProgramFolder folder;
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        w.updater.checkFeedText(signedOffer(url));
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::NotStarted);
        checkFailedAndUsable(w, folder);
    }

    void readThatNeverEndsFails()
    {
        ProgramFolder folder;
        GatedServer gated;
        TestServer& server = gated.peer;
        Gate& gate = gated.gate;
        server.server.Get("/ordalo", [&gate](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content(std::string(100, 'x'), "application/octet-stream");
        });
        server.start();

        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        w.updater.setProgramFilePath(folder.program);
        // The short first timeout lets the stalled read fail quickly.
        w.updater.setTimeouts(300ms, 10min);
        // A progress source that keeps reporting the same count.
        int stalledReports = 0;
        QTimer chatter;
        // Fires every 50 ms with zero bytes received. Such reports must not restart the stall
        // timer.
        connect(&chatter, &QTimer::timeout, this, [&] {
            ++stalledReports;
            emit w.preview->updateProgress(0, -1);
        });
        chatter.start(50);
        w.updater.checkFeedText(signedOffer(server.base() + "/ordalo"_L1));
        QVERIFY(!w.window.isEnabled());
        QTRY_COMPARE(w.updater.state(), Updater::State::Failed);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::Stalled);
        checkFailedAndUsable(w, folder);
        // Reports without new bytes did not keep it alive.
        QVERIFY(stalledReports > 0);

        // The read's late end changes nothing any more.
        QSignalSpy finished(w.preview, &Down::readFinished);
        // Opening the gate lets the blocked handler answer. The finished read must not change the
        // failed state, show a second message or disable the window again.
        gate.open();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(w.updater.state(), Updater::State::Failed);
        QVERIFY(MessageBox::takeShown().isEmpty());
        QVERIFY(w.window.isEnabled());
    }

    // Every file operation of the swap failing in turn, as the window sees it: success only
    // for a complete swap, otherwise the failure message and a usable window; the program is
    // the old build or the verified new one, and the old build again when the new one in
    // place could not be checked.
    void swapFailingInTurn()
    {
        const UpdateEntry entry{u"TOLV"_s, u"101"_s, u"http://x/"_s,
                                m_key.releaseSignature(u"101"_s, m_newBuild)};
        int steps = 0;
        {
            ProgramFolder folder;
            FailingFileOps ops;
            // A clean swap run once counts how many file operations the swap makes.
            QCOMPARE(swapInProgram(folder.program, m_newBuild, ops), UpdateProblem::None);
            steps = ops.calls;
        }
        int programChecksFailed = 0;
        // If the clean swap made N calls, the loop runs N times with failAt from 0 to N-1. Each
        // run uses a fresh folder and fails a different operation.
        for (int step = 0; step < steps; ++step) {
            ProgramFolder folder;
            FailingFileOps ops;
            ops.failAt = step;
            UpdateWindow w;
            w.updater.setProgramFilePath(folder.program);
            w.updater.setFileOps(&ops);
            w.updater.setEntry(entry);
            // The window is disabled beforehand, so an enabled window afterwards shows that the
            // failure path enabled it again.
            w.window.setEnabled(false);
            // Calls the install step directly with a successful status and the signed bytes, so
            // the only failures come from the file operations.
            w.updater.InstallUpdate(u"200 OK"_s, m_newBuild);
            const auto shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            if (w.updater.state() == Updater::State::Installed) {
                QCOMPARE(shown[0].text, kDone);
                QCOMPARE(w.closes, 1);
                QCOMPARE(readFile(folder.program), m_newBuild);
                QCOMPARE(readFile(folder.backup), folder.oldBuild);
            } else {
                QCOMPARE(shown[0].text, kFailed);
                QVERIFY(w.window.isEnabled());
                QCOMPARE(w.closes, 0);
                const QByteArray program = readFile(folder.program);
                // After a failure the program holds either the old build or the verified new one,
                // never anything partial.
                QVERIFY(program == folder.oldBuild || program == m_newBuild);
                if (w.updater.lastProblem() == UpdateProblem::VerifyProgram) {
                    ++programChecksFailed;
                    // An unchecked build does not stay: the backup is put back in its place.
                    QCOMPARE(program, folder.oldBuild);
                }
            }
        }
        // Exactly one of the failing operations is the check of the program in place.
        QCOMPARE(programChecksFailed, 1); // the check of the program in place failed once
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class lives in this
// .cpp file.
QTEST_MAIN(TestUpdateWindow)
#include "test_update_window.moc"
