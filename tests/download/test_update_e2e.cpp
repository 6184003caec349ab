// The start's update check of the main window against ordalo-sandbox: a copy of the real
// program in a temporary program folder is replaced by the signed newer build the sandbox
// offers, over http and over https as the settings name the feed's scheme, and stays as it
// is when the sandbox signs badly.

#include "download/update.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "shell/global.h"
#include "support/updaterun.h"
#include "test_update_kit.h"
#include "toolkit/messagebox.h"
#include "toolkit/settings.h"

#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::kUpdateWait;
using toolkit::MessageBox;

class TestUpdateE2E : public QObject
{
    Q_OBJECT

    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
    // One above the running build number, so the sandbox always offers a strictly newer version: a
    // running build 100 is offered "101".
    const QString m_newVersion = QString::number(runningBuildNumber() + 1);

private slots:
    // Each test starts with message boxes answered Ok, and cleanup drops the answer so it cannot
    // carry into the next test.
    void init() { m_answers.emplace(MessageBox::AnswerOk); }
    void cleanup() { m_answers.reset(); }
    void cleanupTestCase() { net::shutdownBackgroundReads(); }

    void signedNewerBuildReplacesTheProgram_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        // Only a feed read over https can answer: the sandbox speaks nothing else then.
        QTest::newRow("https") << true;
    }
    void signedNewerBuildReplacesTheProgram()
    {
        QFETCH(bool, tls);
        // Any free ports are taken, and each data row decides only whether the sandbox speaks TLS.
        sandbox::Options options = sandbox::Options::anyPorts();
        options.tls = tls;
        testsupport::UpdateRun run;
        QVERIFY2(run.start(QStringLiteral(ORDALO_PROGRAM_FILE), options), qPrintable(run.sb.errorText()));
        QVERIFY(run.runningBuild.startsWith(executableSignature()));
        // The settings must name the scheme that matches the row, or the feed would be read over
        // the wrong protocol.
        QCOMPARE(toolkit::settings().updateFeedScheme, tls ? u"https"_s : u"http"_s);
        const testsupport::Installation installed(run.runningBuild);
        run.sb.offerUpdate(m_newVersion, run.newerBuild);

        FormMain form;
        Updater* updater = StartUpdateCheck(form);
        // The decision comes back as an optional, so a check that never decides fails at the next
        // line instead of being dereferenced.
        const auto decided = testsupport::awaitDecision(*updater, form);
        QVERIFY(decided);
        QCOMPARE(decided->state, Updater::State::Downloading);
        QVERIFY(form.isLoaded());
        // While downloading, the window stays disabled until the swap ends.
        QVERIFY(!decided->windowEnabled);
        QList<MessageBox::Shown> shown;
        // takeShown drains the boxes, so each poll appends to `shown` rather than replacing it;
        // polling stops once at least one box appeared or kUpdateWait runs out.
        QTRY_VERIFY_WITH_TIMEOUT(!(shown += MessageBox::takeShown()).isEmpty(), kUpdateWait);

        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"版本升级完成，请重新启动软件！"_s);
        QCOMPARE(shown[0].title, u"提示"_s);
        QCOMPARE(readFile(installed.program), run.newerBuild);
        // The replaced running build must survive as ordalo.bak beside the program.
        QCOMPARE(readFile(installed.dir.filePath(u"ordalo.bak"_s)), run.runningBuild);
        QVERIFY(QFileInfo(installed.program).isExecutable());
    }

    void badlySignedBuildLeavesTheProgramAndTheWindowUsable()
    {
        testsupport::UpdateRun run;
        QVERIFY2(run.start(QStringLiteral(ORDALO_PROGRAM_FILE)), qPrintable(run.sb.errorText()));
        const testsupport::Installation installed(run.runningBuild);
        // The same newer version is offered, but with a signature that must not verify.
        run.sb.offerUpdate(m_newVersion, run.newerBuild, sandbox::UpdateSignature::Wrong);

        FormMain form;
        Updater* updater = StartUpdateCheck(form);
        const auto decided = testsupport::awaitDecision(*updater, form);
        QVERIFY(decided);
        QVERIFY(!decided->windowEnabled);
        // The failure re-enables the window, which is polled because it happens after the
        // decision.
        QTRY_VERIFY_WITH_TIMEOUT(form.isEnabled(), kUpdateWait);

        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"软件更新异常，请重试！"_s);
        QCOMPARE(shown[0].title, u"失败"_s);
        QCOMPARE(readFile(installed.program), run.runningBuild);
        // A rejected build must not leave a backup behind, since the program was never swapped.
        QVERIFY(!QFile::exists(installed.dir.filePath(u"ordalo.bak"_s)));
    }

    void noNewerBuildLeavesTheWindowAlone()
    {
        testsupport::UpdateRun run;
        QVERIFY2(run.start(QStringLiteral(ORDALO_PROGRAM_FILE)), qPrintable(run.sb.errorText()));
        const testsupport::Installation installed(run.runningBuild);
        // Offering the running build's own number is not newer, so no download should start.
        run.sb.offerUpdate(QString::number(runningBuildNumber()), run.newerBuild);
        FormMain form;
        const auto decided = testsupport::awaitDecision(*StartUpdateCheck(form), form);
        QVERIFY(decided);
        // With nothing to install, the window is never disabled and no message box appears.
        QVERIFY(decided->windowEnabled);
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(readFile(installed.program), run.runningBuild);
    }
};

QTEST_MAIN(TestUpdateE2E)
#include "test_update_e2e.moc"
