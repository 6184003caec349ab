// The self-update against ordalo-sandbox's update feed, with real executables: a copy of this
// test program stands for the running build, and the same program with bytes added behind it
// (still a valid executable) is the newer build that the sandbox offers and signs.

#include "download/down.h"
#include "download/update.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "support/updaterun.h"
#include "test_update_kit.h"
#include "toolkit/messagebox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::kUpdateWait;
using testsupport::UpdateWindow;
using toolkit::MessageBox;

// Registers the signature kind with Qt's meta-type system, so that QTest::addColumn and QFETCH in
// badlySignedBuildIsRefused can carry it as a data column.
Q_DECLARE_METATYPE(sandbox::UpdateSignature)

class TestUpdateSandbox : public QObject
{
    Q_OBJECT

    testsupport::UpdateRun m_run;
    // Kept in an optional so that each test function gets its own answer scope: init emplaces one
    // set to AnswerOk and cleanup resets it, which ends the scope between tests.
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;

private slots:
    void initTestCase()
    {
        // Starts the sandbox run from this test binary's own path, so the running and newer builds
        // are real executables. If the start fails, the sandbox's error text becomes the failure
        // message.
        QVERIFY2(m_run.start(QCoreApplication::applicationFilePath()), qPrintable(m_run.sb.errorText()));
        // Checks that the running build begins with what executableSignature() returns before any
        // test relies on it being an executable.
        QVERIFY(m_run.runningBuild.startsWith(executableSignature()));
    }

    void init()
    {
        // QtTest calls init before every test function, so each test starts from a reset run and a
        // fresh answer scope. Emplacing into the optional destroys any scope still held.
        m_run.reset();
        m_answers.emplace(MessageBox::AnswerOk);
    }

    // Runs after every test function and closes the answer scope that init opened.
    void cleanup() { m_answers.reset(); }

    // Runs once after the last test and stops the background reads that the net layer started
    // during the tests.
    void cleanupTestCase() { net::shutdownBackgroundReads(); }

    // Covers the whole successful path. The offered 101 counts as newer than the running 1.0.0,
    // while 100 in sameBuildIsNotDownloaded counts as the same version.
    void signedNewerBuildReplacesTheProgram()
    {
        // installed.program is the file the updater is expected to replace. It starts as the
        // running build and is compared against both builds below.
        const testsupport::Installation installed(m_run.runningBuild);
        // Without a signature argument, this is the properly signed offer that this test expects
        // to be installed.
        m_run.sb.offerUpdate(u"101"_s, m_run.newerBuild);
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        // The decision is available as soon as check returns. windowEnabled being false means the
        // window stays disabled while the download runs.
        const auto decided = w.check();
        QVERIFY(decided);
        QVERIFY(!decided->windowEnabled);
        // The download and the install happen after check returns, so the state is polled until
        // Installed or until kUpdateWait runs out.
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Installed, kUpdateWait);

        // takeShown returns the messages shown so far. Exactly one message is expected: the
        // completion text.
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"版本升级完成，请重新启动软件！"_s);
        // The updater closes the window once, on success only.
        QCOMPARE(w.closes, 1);
        QCOMPARE(readFile(installed.program), m_run.newerBuild);
        // The previous build is kept as a backup beside the program, at the path that
        // backupPathFor gives.
        QCOMPARE(readFile(backupPathFor(installed.program)), m_run.runningBuild);

        // The new build runs from the program's place.
        QProcess run;
        // With -functions, QtTest lists the test functions and exits. This shows that the replaced
        // file, with bytes appended behind it, still starts as this program.
        run.start(installed.program, {u"-functions"_s});
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        // The listing contains this function's own name, so the output came from this test program
        // and not from some other executable.
        QVERIFY(run.readAllStandardOutput().contains("signedNewerBuildReplacesTheProgram"));
    }

    void sameBuildIsNotDownloaded()
    {
        m_run.sb.offerUpdate(u"100"_s, m_run.newerBuild);
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        // The program path points nowhere. The test only asserts that the decision is Idle and
        // that nothing was fetched.
        w.updater.setProgramFilePath(u"/nonexistent/ordalo"_s);
        const auto decided = w.check();
        QVERIFY(decided);
        QCOMPARE(decided->state, Updater::State::Idle);
        QVERIFY(decided->windowEnabled);
        // Every request the sandbox's update feed received is checked. A path under /download/
        // would mean the build was fetched even though the version was not newer.
        for (const auto& request : m_run.sb.requests(sandbox::Service::UpdateFeed))
            QVERIFY(!request.path().startsWith("/download/"));
    }

    void badlySignedBuildIsRefused_data()
    {
        // The column's type is usable here only because of the Q_DECLARE_METATYPE at the top of
        // the file.
        QTest::addColumn<sandbox::UpdateSignature>("signature");
        QTest::newRow("wrong") << sandbox::UpdateSignature::Wrong;
    }
    void badlySignedBuildIsRefused()
    {
        QFETCH(sandbox::UpdateSignature, signature);
        const testsupport::Installation installed(m_run.runningBuild);
        // A wrong signature is detected only after the download. This ends in Failed with a
        // message, unlike a missing signature, which is Ignored before any download.
        m_run.sb.offerUpdate(u"101"_s, m_run.newerBuild, signature);
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        QVERIFY(w.check());
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, kUpdateWait);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::BadSignature);
        // On failure the updater enables the window again.
        QVERIFY(w.window.isEnabled());
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"软件更新异常，请重试！"_s);
        QCOMPARE(readFile(installed.program), m_run.runningBuild);
        // No backup exists, so the signature was checked before any file was moved.
        QVERIFY(!QFile::exists(backupPathFor(installed.program)));
    }

    // No signature: nothing is downloaded, nothing is shown, the window stays usable.
    void unsignedOfferIsNotDownloaded()
    {
        const testsupport::Installation installed(m_run.runningBuild);
        m_run.sb.offerUpdate(u"101"_s, m_run.newerBuild, sandbox::UpdateSignature::Missing);
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        const auto decided = w.check();
        QVERIFY(decided);
        // Ignored, not Failed, is the state for an offer refused before download, and lastProblem
        // still records the reason.
        QCOMPARE(decided->state, Updater::State::Ignored);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::NoSignature);
        QVERIFY(decided->windowEnabled);
        QVERIFY(MessageBox::takeShown().isEmpty());
        for (const auto& request : m_run.sb.requests(sandbox::Service::UpdateFeed))
            QVERIFY(!request.path().startsWith("/download/"));
        QCOMPARE(readFile(installed.program), m_run.runningBuild);
    }

    void downloadCutShortIsRefused()
    {
        const testsupport::Installation installed(m_run.runningBuild);
        m_run.sb.offerUpdate(u"101"_s, m_run.newerBuild);
        // A Truncate fault on every path under /download/ makes the build arrive shorter than the
        // sandbox served it.
        sandbox::Fault cut;
        cut.service = sandbox::Service::UpdateFeed;
        cut.pathPrefix = "/download/";
        cut.kind = sandbox::Fault::Kind::Truncate;
        m_run.sb.addFault(cut);
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        QVERIFY(w.check());
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, kUpdateWait);
        QVERIFY(w.window.isEnabled());
        // The problem kind is not asserted here, only that the update failed and the program is
        // untouched.
        QCOMPARE(readFile(installed.program), m_run.runningBuild);
    }

    // A release that lists its files: the program and the module beside it, both replaced.
    void releaseReplacesEveryFile()
    {
        const testsupport::Installation installed(m_run.runningBuild);
        const QString module = QFileInfo(installed.program).path() + "/libordalo-login.so"_L1;
        // A module already sits beside the program with known old contents, so the backup and the
        // replacement of a second file can be checked.
        writeFile(module, "old module");
        // Each release file is named relative to the program's folder: the program's own file
        // name, and the module beside it.
        m_run.sb.offerRelease(u"101"_s, {{QFileInfo(installed.program).fileName(), m_run.newerBuild},
                                         {u"libordalo-login.so"_s, QByteArray("new module")}});
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        const auto decided = w.check();
        QVERIFY(decided);
        QVERIFY(!decided->windowEnabled);
        // The entry parsed from the feed lists both files before any download finishes.
        QCOMPARE(w.updater.entry().files.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Installed, kUpdateWait);

        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"版本升级完成，请重新启动软件！"_s);
        QCOMPARE(readFile(installed.program), m_run.newerBuild);
        QCOMPARE(readFile(module), QByteArray("new module"));
        QCOMPARE(readFile(backupPathFor(installed.program)), m_run.runningBuild);
        // Each replaced file gets its own backup, not only the program.
        QCOMPARE(readFile(backupPathFor(module)), QByteArray("old module"));
    }

    // The second file arrives cut short: the update fails before anything is replaced.
    void releaseWhoseSecondFileIsCutShort()
    {
        const testsupport::Installation installed(m_run.runningBuild);
        const QString module = QFileInfo(installed.program).path() + "/libordalo-login.so"_L1;
        writeFile(module, "old module");
        m_run.sb.offerRelease(u"101"_s, {{QFileInfo(installed.program).fileName(), m_run.newerBuild},
                                         {u"libordalo-login.so"_s, QByteArray(100'000, 'm')}});
        sandbox::Fault cut;
        cut.service = sandbox::Service::UpdateFeed;
        // The fault's prefix matches only the module's download path, so the program's file
        // arrives whole.
        cut.pathPrefix = "/download/ordalo-101/libordalo-login.so";
        cut.kind = sandbox::Fault::Kind::Truncate;
        m_run.sb.addFault(cut);
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        QVERIFY(w.check());
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, kUpdateWait);
        // The test accepts either problem for the truncated read.
        QVERIFY(w.updater.lastProblem() == UpdateProblem::FileMismatch ||
                w.updater.lastProblem() == UpdateProblem::NoStatus);
        QVERIFY(w.window.isEnabled());
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"软件更新异常，请重试！"_s);
        QCOMPARE(readFile(installed.program), m_run.runningBuild);
        QCOMPARE(readFile(module), QByteArray("old module"));
        QVERIFY(!QFile::exists(backupPathFor(installed.program)));
        // No new-build file is left beside the program, so nothing stays staged after the failure.
        QVERIFY(!QFile::exists(newBuildPathFor(installed.program)));
        // The first file had arrived whole before the second was asked for.
        QStringList downloads;
        // Collects the download paths in the order the feed received them.
        for (const auto& request : m_run.sb.requests(sandbox::Service::UpdateFeed))
            if (request.path().startsWith("/download/"))
                downloads << QString::fromUtf8(request.path());
        // Two downloads means the module was requested after the program file had been fetched,
        // and only then failed.
        QCOMPARE(downloads.size(), 2);
        QVERIFY(downloads[0].endsWith(QFileInfo(installed.program).fileName()));
    }

    void downloadThatHangsFails()
    {
        const testsupport::Installation installed(m_run.runningBuild);
        m_run.sb.offerUpdate(u"101"_s, m_run.newerBuild);
        sandbox::Fault hang;
        hang.service = sandbox::Service::UpdateFeed;
        hang.pathPrefix = "/download/";
        hang.kind = sandbox::Fault::Kind::Hang;
        // addFault returns an id, which is used below to remove this hang from the sandbox.
        const int id = m_run.sb.addFault(hang);
        UpdateWindow w;
        w.updater.setRunningVersion(u"1.0.0"_s);
        // The short first timeout is what this test expects to end the hung read as Stalled well
        // within kUpdateWait. The ten-minute value is not reached here.
        w.updater.setTimeouts(500ms, 10min);
        const auto decided = w.check();
        QVERIFY(decided);
        QVERIFY(!decided->windowEnabled);
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, kUpdateWait);
        // A hang ends as Stalled, distinct from the truncation in downloadCutShortIsRefused, whose
        // problem kind is not checked.
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::Stalled);
        QVERIFY(w.window.isEnabled());
        QCOMPARE(readFile(installed.program), m_run.runningBuild);
        m_run.sb.removeFault(id);
    }
};

// QTEST_MAIN supplies main(). The .moc include after it is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestUpdateSandbox)
#include "test_update_sandbox.moc"
