// The self-update against ordalo-sandbox's update feed, with real executables: a copy of this
// test program stands for the running build, and the same program with bytes added behind it
// (still a valid executable) is the newer build that the sandbox offers and signs.

#include "download/down.h"
#include "download/update.h"
#include "download/updatewindow.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "test_update_kit.h"
#include "toolkit/messagebox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using toolkit::MessageBox;

Q_DECLARE_METATYPE(sandbox::UpdateSignature)

class TestUpdateSandbox : public QObject
{
    Q_OBJECT

    sandbox::Sandbox m_box;
    std::optional<testsupport::ScopedNetLimits> m_limits;
    std::optional<testsupport::ScopedSettings> m_settings;
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
    QByteArray m_runningBuild;
    QByteArray m_newBuild;

    // A program folder holding a copy of the running build, as an installation would.
    struct Installation
    {
        QTemporaryDir dir;
        QString program;
        Installation(const QByteArray& build)
        {
            program = dir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
            writeFile(program, build);
            QFile::setPermissions(program, kProgramPermissions);
        }
    };

private slots:
    void initTestCase()
    {
        QVERIFY2(m_box.start(sandbox::Options::anyPorts()), qPrintable(m_box.errorText()));
        m_runningBuild = readFile(QCoreApplication::applicationFilePath());
        QVERIFY(m_runningBuild.startsWith(executableSignature()));
        m_newBuild = m_runningBuild + QByteArray("\nnewer build\n");
        // This test program stands for a release; built with the sanitizers it outgrows the
        // 32 MiB that a real release may have, so the answer cap is raised to fit it.
        if (m_newBuild.size() > net::limits().maxBodyBytes) {
            net::Limits limits = net::limits();
            limits.maxBodyBytes = m_newBuild.size() + 1024 * 1024;
            m_limits.emplace(limits);
        }
    }

    void init()
    {
        m_box.reset();
        m_settings.emplace(m_box.settings());
        m_answers.emplace(MessageBox::AnswerOk);
    }

    void cleanup()
    {
        m_answers.reset();
        m_settings.reset();
    }

    void cleanupTestCase()
    {
        m_box.stop();
        net::shutdownBackgroundReads();
        m_limits.reset();
    }

    void signedNewerBuildReplacesTheProgram()
    {
        Installation installed(m_runningBuild);
        m_box.offerUpdate(u"101"_s, m_newBuild);
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(installed.program);
        w.updater.CheckForUpdate();
        QVERIFY(!w.window.isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Installed, 60000);

        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"版本升级完成，请重新启动软件！"_s);
        QCOMPARE(w.closes, 1);
        QCOMPARE(readFile(installed.program), m_newBuild);
        QCOMPARE(readFile(backupPathFor(installed.program)), m_runningBuild);

        // The new build runs from the program's place.
        QProcess run;
        run.start(installed.program, {u"-functions"_s});
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.readAllStandardOutput().contains("signedNewerBuildReplacesTheProgram"));
    }

    void sameBuildIsNotDownloaded()
    {
        m_box.offerUpdate(u"100"_s, m_newBuild);
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(u"/nonexistent/ordalo"_s);
        w.updater.CheckForUpdate();
        QCOMPARE(w.updater.state(), Updater::State::Idle);
        QVERIFY(w.window.isEnabled());
        for (const auto& request : m_box.requests(sandbox::Service::UpdateFeed))
            QVERIFY(!request.path().startsWith("/download/"));
    }

    void badlySignedBuildIsRefused_data()
    {
        QTest::addColumn<sandbox::UpdateSignature>("signature");
        QTest::newRow("wrong") << sandbox::UpdateSignature::Wrong;
    }
    void badlySignedBuildIsRefused()
    {
        QFETCH(sandbox::UpdateSignature, signature);
        Installation installed(m_runningBuild);
        m_box.offerUpdate(u"101"_s, m_newBuild, signature);
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(installed.program);
        w.updater.CheckForUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, 60000);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::BadSignature);
        QVERIFY(w.window.isEnabled());
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"软件更新异常，请重试！"_s);
        QCOMPARE(readFile(installed.program), m_runningBuild);
        QVERIFY(!QFile::exists(backupPathFor(installed.program)));
    }

    // No signature: nothing is downloaded, nothing is shown, the window stays usable.
    void unsignedOfferIsNotDownloaded()
    {
        Installation installed(m_runningBuild);
        m_box.offerUpdate(u"101"_s, m_newBuild, sandbox::UpdateSignature::Missing);
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(installed.program);
        w.updater.CheckForUpdate();
        QCOMPARE(w.updater.state(), Updater::State::Ignored);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::NoSignature);
        QVERIFY(w.window.isEnabled());
        QVERIFY(MessageBox::takeShown().isEmpty());
        for (const auto& request : m_box.requests(sandbox::Service::UpdateFeed))
            QVERIFY(!request.path().startsWith("/download/"));
        QCOMPARE(readFile(installed.program), m_runningBuild);
    }

    void downloadCutShortIsRefused()
    {
        Installation installed(m_runningBuild);
        m_box.offerUpdate(u"101"_s, m_newBuild);
        sandbox::Fault cut;
        cut.service = sandbox::Service::UpdateFeed;
        cut.pathPrefix = "/download/";
        cut.kind = sandbox::Fault::Kind::Truncate;
        m_box.addFault(cut);
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(installed.program);
        w.updater.CheckForUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, 60000);
        QVERIFY(w.window.isEnabled());
        QCOMPARE(readFile(installed.program), m_runningBuild);
    }

    // A release that lists its files: the program and the module beside it, both replaced.
    void releaseReplacesEveryFile()
    {
        Installation installed(m_runningBuild);
        const QString module = QFileInfo(installed.program).path() + "/libordalo-login.so"_L1;
        writeFile(module, "old module");
        m_box.offerRelease(u"101"_s, {{QFileInfo(installed.program).fileName(), m_newBuild},
                                      {u"libordalo-login.so"_s, QByteArray("new module")}});
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(installed.program);
        w.updater.CheckForUpdate();
        QVERIFY(!w.window.isEnabled());
        QCOMPARE(w.updater.entry().files.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Installed, 60000);

        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"版本升级完成，请重新启动软件！"_s);
        QCOMPARE(readFile(installed.program), m_newBuild);
        QCOMPARE(readFile(module), QByteArray("new module"));
        QCOMPARE(readFile(backupPathFor(installed.program)), m_runningBuild);
        QCOMPARE(readFile(backupPathFor(module)), QByteArray("old module"));
    }

    // The second file arrives cut short: the update fails before anything is replaced.
    void releaseWhoseSecondFileIsCutShort()
    {
        Installation installed(m_runningBuild);
        const QString module = QFileInfo(installed.program).path() + "/libordalo-login.so"_L1;
        writeFile(module, "old module");
        m_box.offerRelease(u"101"_s, {{QFileInfo(installed.program).fileName(), m_newBuild},
                                      {u"libordalo-login.so"_s, QByteArray(100'000, 'm')}});
        sandbox::Fault cut;
        cut.service = sandbox::Service::UpdateFeed;
        cut.pathPrefix = "/download/ordalo-101/libordalo-login.so";
        cut.kind = sandbox::Fault::Kind::Truncate;
        m_box.addFault(cut);
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(installed.program);
        w.updater.CheckForUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, 60000);
        QVERIFY(w.updater.lastProblem() == UpdateProblem::FileMismatch ||
                w.updater.lastProblem() == UpdateProblem::NoStatus);
        QVERIFY(w.window.isEnabled());
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"软件更新异常，请重试！"_s);
        QCOMPARE(readFile(installed.program), m_runningBuild);
        QCOMPARE(readFile(module), QByteArray("old module"));
        QVERIFY(!QFile::exists(backupPathFor(installed.program)));
        QVERIFY(!QFile::exists(newBuildPathFor(installed.program)));
        // The first file had arrived whole before the second was asked for.
        QStringList downloads;
        for (const auto& request : m_box.requests(sandbox::Service::UpdateFeed))
            if (request.path().startsWith("/download/"))
                downloads << QString::fromUtf8(request.path());
        QCOMPARE(downloads.size(), 2);
        QVERIFY(downloads[0].endsWith(QFileInfo(installed.program).fileName()));
    }

    void downloadThatHangsFails()
    {
        Installation installed(m_runningBuild);
        m_box.offerUpdate(u"101"_s, m_newBuild);
        sandbox::Fault hang;
        hang.service = sandbox::Service::UpdateFeed;
        hang.pathPrefix = "/download/";
        hang.kind = sandbox::Fault::Kind::Hang;
        const int id = m_box.addFault(hang);
        UpdateWindow w;
        w.updater.setRunningBuild(100);
        w.updater.setProgramFilePath(installed.program);
        w.updater.setTimeouts(500ms, 10min);
        w.updater.CheckForUpdate();
        QVERIFY(!w.window.isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(w.updater.state(), Updater::State::Failed, 60000);
        QCOMPARE(w.updater.lastProblem(), UpdateProblem::Stalled);
        QVERIFY(w.window.isEnabled());
        QCOMPARE(readFile(installed.program), m_runningBuild);
        m_box.removeFault(id);
    }
};

QTEST_MAIN(TestUpdateSandbox)
#include "test_update_sandbox.moc"
