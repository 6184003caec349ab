// The start's update check of the main window against ordalo-sandbox: a copy of the real
// program in a temporary program folder is replaced by the signed newer build the sandbox
// offers, and stays as it is when the sandbox signs badly.

#include "download/update.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "shell/global.h"
#include "test_update_kit.h"
#include "toolkit/messagebox.h"

#include <QTest>

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

class TestUpdateE2E : public QObject
{
    Q_OBJECT

    sandbox::Sandbox m_box;
    std::optional<testsupport::ScopedNetLimits> m_limits;
    std::optional<testsupport::ScopedSettings> m_settings;
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
    QByteArray m_program;
    QByteArray m_newBuild;
    QString m_newVersion;

    struct Installation
    {
        QTemporaryDir dir;
        QString program = dir.filePath(u"ordalo"_s);
        testsupport::ScopedProgramFolder folder{dir.path()};
        ScopedUpdateProgramFile programFile{program};
        explicit Installation(const QByteArray& build)
        {
            writeFile(program, build);
            QFile::setPermissions(program, kProgramPermissions);
        }
    };

private slots:
    void initTestCase()
    {
        QVERIFY2(m_box.start(sandbox::Options::anyPorts()), qPrintable(m_box.errorText()));
        m_program = readFile(QStringLiteral(ORDALO_PROGRAM_FILE));
        QVERIFY(m_program.startsWith(executableSignature()));
        m_newBuild = m_program + QByteArray("\nnewer build\n");
        // Built with the sanitizers the program outgrows the 32 MiB that a real release may
        // have, so the answer cap is raised to fit it.
        if (m_newBuild.size() > net::limits().maxBodyBytes) {
            net::Limits limits = net::limits();
            limits.maxBodyBytes = m_newBuild.size() + 1024 * 1024;
            m_limits.emplace(limits);
        }
        m_newVersion = QString::number(runningBuildNumber() + 1);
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
        Installation installed(m_program);
        m_box.offerUpdate(m_newVersion, m_newBuild);

        FormMain form;
        CheckForUpdate(form);
        QVERIFY(form.isLoaded());
        QVERIFY(!form.isEnabled());
        QList<MessageBox::Shown> shown;
        QTRY_VERIFY_WITH_TIMEOUT(!(shown += MessageBox::takeShown()).isEmpty(), 60000);

        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"版本升级完成，请重新启动软件！"_s);
        QCOMPARE(shown[0].title, u"提示"_s);
        QCOMPARE(readFile(installed.program), m_newBuild);
        QCOMPARE(readFile(installed.dir.filePath(u"ordalo.bak"_s)), m_program);
        QVERIFY(QFileInfo(installed.program).isExecutable());
    }

    void badlySignedBuildLeavesTheProgramAndTheWindowUsable()
    {
        Installation installed(m_program);
        m_box.offerUpdate(m_newVersion, m_newBuild, sandbox::UpdateSignature::Wrong);

        FormMain form;
        CheckForUpdate(form);
        QVERIFY(!form.isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(form.isEnabled(), 60000);

        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"软件更新异常，请重试！"_s);
        QCOMPARE(shown[0].title, u"失败"_s);
        QCOMPARE(readFile(installed.program), m_program);
        QVERIFY(!QFile::exists(installed.dir.filePath(u"ordalo.bak"_s)));
    }

    void noNewerBuildLeavesTheWindowAlone()
    {
        Installation installed(m_program);
        m_box.offerUpdate(QString::number(runningBuildNumber()), m_newBuild);
        FormMain form;
        CheckForUpdate(form);
        QVERIFY(form.isEnabled());
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(readFile(installed.program), m_program);
    }
};

QTEST_MAIN(TestUpdateE2E)
#include "test_update_e2e.moc"
