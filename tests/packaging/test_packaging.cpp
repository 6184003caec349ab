// The installed program folder and the packages made from the build: `cmake --install` into a
// temporary folder, cpack into another, and the installed program started offscreen against
// the installed sandbox, from the portable folder and through the .deb's launcher.

#include "support/files.h"
#include "support/helpercommands.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// These values come from preprocessor macros set when the test is compiled. kLoginHelper may be
// empty; the tests read that as "no login helper was built" and leave the helper out of expected
// file lists or skip.
const QString kBuildDir = QStringLiteral(ORDALO_BUILD_DIR);
const QString kVersion = QStringLiteral(ORDALO_VERSION);
const QString kProgram = QStringLiteral(ORDALO_PROGRAM_NAME);
const QString kSandbox = QStringLiteral(ORDALO_SANDBOX_NAME);
const QString kLoginHelper = QStringLiteral(ORDALO_LOGIN_HELPER_NAME);
const QString kSkinEngine = QStringLiteral(ORDALO_SKIN_ENGINE_NAME);

// Start-up reaches the sandbox with these: the update feed, then the catalogue of the main
// window's load.
const QStringList kStartRequests = {u"/api/sys/subsys.asp"_s, u"/Api/User/GovermentTemplate.aspx"_s,
                                    u"/Api/User/DefineTemplatePage.aspx"_s};

// Install, cpack, tar and dpkg runs get five minutes each. After that runProcess kills the child
// and reports it as not finished.
constexpr int kProcessTimeoutMs = 300'000;
// This is how long the QTRY waits poll for the sandbox's ini file and for the program's start-up
// requests before failing.
constexpr int kStartTimeoutMs = 60'000;

// The result of one run that either finished or was killed: finished is false when the timeout
// hit, exitCode is -1 after a crash or kill, and output holds stdout and stderr merged.
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs the program synchronously to completion. If it cannot be started at all, waitForFinished
// returns false at once, so finished is false and the caller's QVERIFY2 shows whatever output
// exists.
Outcome runProcess(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    Outcome o;
    o.finished = p.waitForFinished(kProcessTimeoutMs);
    if (!o.finished)
        p.kill();
    // The second wait reaps a killed process so its exit status and remaining output can be read.
    // On the normal path the process has already ended and the wait returns immediately.
    p.waitForFinished();
    // A crash or the kill above gives CrashExit, which is mapped to -1 so every caller's "exitCode
    // == 0" check fails.
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.output = QString::fromLocal8Bit(p.readAll());
    return o;
}

// Lists hidden and system entries too, sorted by name. A QCOMPARE against a sorted expected list
// therefore also catches a stray dot-file.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The files every program folder must hold: the program and, only when built, its login helper.
// The list is sorted so callers can append the sandbox, sort again and compare with listings.
QStringList programFolderFiles()
{
    QStringList files{kProgram};
    if (!kLoginHelper.isEmpty())
        files << kLoginHelper;
    files.sort();
    return files;
}

// A child process that is ended when the test is done with it, passed or failed.
class Child
{
public:
    // Merged channels let output() return stdout and stderr as one stream for failure messages.
    Child() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    // Copying is deleted because each Child owns one process that its destructor stops; two copies
    // would stop it twice.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Stopping in the destructor ends the process even when a QVERIFY returns early from the test
    // function that owns this Child.
    ~Child() { stop(); }

    QProcess& process() { return m_process; }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Asks the process to end with terminate (SIGTERM on Unix) and allows ten seconds before kill.
    // A process that never started or has already ended is left alone.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Returns only what is buffered and not yet read; each call consumes it.
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QProcess m_process;
};

// The installed ordalo-sandbox on free ports, writing the ordalo.ini that reaches it.
class Sandbox
{
public:
    void start(const QString& executable, const QString& iniFile)
    {
        m_child.process().start(executable, {u"--any-ports"_s, u"--write-ini"_s, iniFile});
        QVERIFY2(m_child.process().waitForStarted(), qPrintable(m_child.process().errorString()));
        // The file appears once every port listens.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(iniFile).size() > 0 || !m_child.running(),
                                  "the sandbox wrote no ordalo.ini", kStartTimeoutMs);
        QVERIFY2(m_child.running(), qPrintable(m_child.output()));
        const QSettings ini(iniFile, QSettings::IniFormat);
        const QString web = ini.value(u"Endpoints/TemplateServiceHost"_s).toString();
        m_host = web.section(u':', 0, 0);
        // section(':', 1) keeps everything after the first colon. A value with no colon yields an
        // empty string, toInt gives 0, and the check below fails with the raw value.
        m_port = web.section(u':', 1).toInt();
        QVERIFY2(m_port > 0, qPrintable(web));
    }

    // The paths of the requests logged so far, over every service.
    QStringList requestPaths() const
    {
        // Uses five-second timeouts so a single poll inside a QTRY wait cannot stall it. A
        // connection failure or non-200 answer returns an empty list, which only makes this poll
        // of hasSeenStart false.
        httplib::Client client(m_host.toStdString(), m_port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        const httplib::Result r = client.Get("/__sandbox/log");
        if (!r || r->status != 200)
            return {};
        QStringList paths;
        const QJsonArray log = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).array();
        for (const QJsonValue& entry : log)
            paths << entry.toObject().value(u"target"_s).toString().section(u'?', 0, 0);
        return paths;
    }

    // True once every path in kStartRequests appears in the log at least once; their order and any
    // repeats are not checked.
    bool hasSeenStart() const
    {
        const QStringList paths = requestPaths();
        for (const QString& path : kStartRequests) {
            if (!paths.contains(path))
                return false;
        }
        return true;
    }

private:
    Child m_child;
    QString m_host;
    int m_port = 0;
};

} // namespace

// Qt Test runs these slots in declaration order. packagesHoldTheProgramFolder therefore fills
// m_packages and sets m_debBuilt before debLauncherRunsACopyOfItsOwn reads them.
class TestPackaging : public QObject
{
    Q_OBJECT

    QTemporaryDir m_packages;
    // Set only at the very end of packagesHoldTheProgramFolder, after both .deb files passed every
    // check. While it is false, the launcher test skips.
    bool m_debBuilt = false;

    // Starts the program (or its launcher) and waits until it has unpacked its skin files into
    // programFolder and made its start-up requests, and still runs.
    void startAndWaitUntilUp(Child& program, const QString& executable, const QString& programFolder,
                             const Sandbox& sandbox, const QProcessEnvironment& environment)
    {
        // Because a failing QVERIFY returns only from this helper, callers must check
        // QTest::currentTestFailed before going on. The wait also ends as soon as the program
        // exits, so a crash is reported with the program's own output rather than after the full
        // minute.
        program.process().setProcessEnvironment(environment);
        program.process().start(executable, {});
        QVERIFY2(program.process().waitForStarted(), qPrintable(program.process().errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(sandbox.hasSeenStart() || !program.running(),
                                  "the start-up requests did not reach the sandbox", kStartTimeoutMs);
        QVERIFY2(program.running(), qPrintable(u"the program ended: "_s + program.output()));
        // programFolder is where the skin files must appear. For the launcher that is the user's
        // copy, not the packaged folder.
        QVERIFY(QFileInfo(programFolder + u'/' + kSkinEngine).isFile());
        QVERIFY(QFileInfo(programFolder + "/Skin/enjoy.she"_L1).isFile());
    }

private slots:
    // Installs into a fresh temporary prefix, which QTemporaryDir deletes when the slot returns.
    void installedFolderStartsAgainstTheSandbox()
    {
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const Outcome install = runProcess(QStringLiteral(ORDALO_CMAKE),
                                           {u"--install"_s, kBuildDir, u"--prefix"_s, prefix.path()});
        QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.output));

        // A flat program folder: the program, its login helper, the sandbox; nothing else.
        QStringList expected = programFolderFiles() << kSandbox;
        // The whole listing is compared, so any extra installed file, such as a library or a data
        // folder, fails the test.
        expected.sort();
        QCOMPARE(entries(prefix.path()), expected);
        QVERIFY(QFileInfo(prefix.filePath(kProgram)).isExecutable());
        QVERIFY(QFileInfo(prefix.filePath(kSandbox)).isExecutable());

        Sandbox sandbox;
        // ordalo.ini is written into the prefix beside the program before the program starts. The
        // program's start-up requests then reaching this sandbox show that it used those
        // endpoints.
        sandbox.start(prefix.filePath(kSandbox), prefix.filePath(u"ordalo.ini"_s));
        // A QVERIFY failure inside Sandbox::start returns only from start, so this slot has to
        // stop itself here.
        if (QTest::currentTestFailed())
            return;

        Child program;
        startAndWaitUntilUp(program, prefix.filePath(kProgram), prefix.path(), sandbox,
                            QProcessEnvironment::systemEnvironment());
    }

    // The helper a seller gets hears the protocol alone: none of the commands with which tests
    // act as the seller in its window (tests/support/loginhelpertestentry.cpp).
    void installedHelperHasNoTestCommands()
    {
        // QSKIP ends this slot as skipped, not failed.
        if (kLoginHelper.isEmpty())
            QSKIP("the login helper is not built");
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const Outcome install = runProcess(QStringLiteral(ORDALO_CMAKE),
                                           {u"--install"_s, kBuildDir, u"--prefix"_s, prefix.path()});
        QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.output));

        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // The installed helper is asked for the test commands in a scratch folder. It must still
        // open its window, as "shown" in the answers proves, and exit with 0.
        const testsupport::HelperHearing h =
            testsupport::askTestCommands(prefix.filePath(kLoginHelper), scratch.path());
        const QString heard = h.heard.join(u' ');
        QVERIFY2(h.failure.isEmpty(), qPrintable(h.failure + u": "_s + heard));
        QCOMPARE(h.exitCode, 0);
        QVERIFY2(h.heard.contains(u"shown"_s), qPrintable(heard));
        // These answers could only come from test commands, so the helper given to sellers must
        // produce none of them.
        for (const QString& answer : {u"grabbed"_s, u"loadFinished"_s, u"scriptResult"_s})
            QVERIFY2(!h.heard.contains(answer), qPrintable(heard));
    }

    // Builds the packages once into m_packages, which outlives this slot so that the launcher test
    // can unpack the same files.
    void packagesHoldTheProgramFolder()
    {
        QVERIFY(m_packages.isValid());
        // The DEB generator is requested only when dpkg-deb is on PATH. Without it, only the
        // archive is checked and the slot skips afterwards.
        const bool withDeb = !QStandardPaths::findExecutable(u"dpkg-deb"_s).isEmpty();
        const QString generators = withDeb ? u"TGZ;DEB"_s : u"TGZ"_s;
        const Outcome cpack =
            runProcess(QStringLiteral(ORDALO_CPACK), {u"--config"_s, kBuildDir + "/CPackConfig.cmake"_L1,
                                                      u"-G"_s, generators, u"-B"_s, m_packages.path()});
        QVERIFY2(cpack.finished && cpack.exitCode == 0, qPrintable(cpack.output));

        // The archive: one folder holding the program folder with the sandbox.
        const QStringList archives = QDir(m_packages.path()).entryList({u"*.tar.gz"_s}, QDir::Files);
        // Exactly one archive is expected; a second .tar.gz left by another generator would fail
        // here.
        QCOMPARE(archives.size(), 1);
        // chopped(7) drops ".tar.gz", so "ordalo-<version>-<suffix>.tar.gz" gives the folder name
        // "ordalo-<version>-<suffix>" that every archive entry must start with.
        const QString top = archives.first().chopped(7) /* ".tar.gz" */;
        QVERIFY2(top.startsWith(u"ordalo-"_s + kVersion + u'-'), qPrintable(top));
        const Outcome list = runProcess(u"tar"_s, {u"-tzf"_s, m_packages.filePath(archives.first())});
        QVERIFY2(list.finished && list.exitCode == 0, qPrintable(list.output));
        QStringList listed = list.output.split(u'\n', Qt::SkipEmptyParts);
        // tar -t lists the top folder itself as "top/". It is removed so that only files are left
        // to compare.
        listed.removeAll(top + u'/');
        QStringList expected;
        const QStringList files = programFolderFiles() << kSandbox;
        for (const QString& f : files)
            expected << top + u'/' + f;
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);

        if (!withDeb)
            QSKIP("dpkg-deb is not installed: no .deb packages");

        // Package names follow name_version_architecture.deb, with the architecture taken from
        // dpkg's own answer.
        const QString deb = m_packages.filePath(u"ordalo_%1_%2.deb"_s.arg(kVersion, debArchitecture()));
        const QString sandboxDeb =
            m_packages.filePath(u"ordalo-sandbox_%1_%2.deb"_s.arg(kVersion, debArchitecture()));
        QVERIFY2(QFileInfo::exists(deb), qPrintable(entries(m_packages.path()).join(u' ')));
        QVERIFY(QFileInfo::exists(sandboxDeb));

        const Outcome contents = runProcess(u"dpkg-deb"_s, {u"--contents"_s, deb});
        QVERIFY2(contents.finished && contents.exitCode == 0, qPrintable(contents.output));
        QStringList wanted{u"./usr/bin/ordalo"_s, u"./usr/share/applications/ordalo.desktop"_s,
                           u"./usr/share/icons/hicolor/16x16/apps/ordalo.png"_s,
                           u"./usr/share/icons/hicolor/32x32/apps/ordalo.png"_s,
                           u"./usr/share/icons/hicolor/48x48/apps/ordalo.png"_s};
        for (const QString& f : programFolderFiles())
            wanted << u"./opt/ordalo/"_s + f;
        // dpkg-deb --contents prints ls-style lines that end with the path. Matching a leading
        // space and a trailing newline keeps a path from matching a longer one that starts the
        // same way.
        for (const QString& path : wanted)
            QVERIFY2(contents.output.contains(u' ' + path + u'\n'),
                     qPrintable(path + u'\n' + contents.output));
        // Sellers get the program alone; the sandbox is a package of its own.
        QVERIFY(!contents.output.contains(kSandbox));

        const Outcome depends = runProcess(u"dpkg-deb"_s, {u"--field"_s, deb, u"Depends"_s});
        QVERIFY2(depends.finished && depends.exitCode == 0, qPrintable(depends.output));
        // Depends is checked by substring only, so version constraints and alternatives in the
        // field are not examined.
        for (const QString& package :
             {u"libqt6widgets6"_s, u"libqt6webenginewidgets6"_s, u"libqt6webenginecore6-bin"_s, u"libcurl4"_s,
              u"libssl3"_s, u"fonts-noto-cjk"_s})
            QVERIFY2(depends.output.contains(package), qPrintable(package + u": "_s + depends.output));

        const Outcome sandboxContents = runProcess(u"dpkg-deb"_s, {u"--contents"_s, sandboxDeb});
        // The sandbox package installs into the same /opt/ordalo folder as the program.
        QVERIFY(sandboxContents.output.contains(u"./opt/ordalo/"_s + kSandbox + u'\n'));
        m_debBuilt = true;
    }

    // The .deb's launcher, run from the unpacked packages with a home of its own: it copies the
    // program folder into the user's data folder, keeps the user's files and a build the
    // program's update installed, and copies again after an upgrade of the package.
    void debLauncherRunsACopyOfItsOwn()
    {
        // m_debBuilt depends on packagesHoldTheProgramFolder having run earlier in the same
        // process, so running this slot on its own skips it.
        if (!m_debBuilt)
            QSKIP("no .deb packages were built");
        QTemporaryDir root;
        QTemporaryDir home;
        const QString arch = debArchitecture();
        for (const QString& name : {u"ordalo"_s, u"ordalo-sandbox"_s}) {
            const QString deb = m_packages.filePath(u"%1_%2_%3.deb"_s.arg(name, kVersion, arch));
            // --extract unpacks without installing. Both packages land in one temporary root, so
            // root/opt/ordalo holds the program folder and the sandbox together.
            const Outcome unpack = runProcess(u"dpkg-deb"_s, {u"--extract"_s, deb, root.path()});
            QVERIFY2(unpack.finished && unpack.exitCode == 0, qPrintable(unpack.output));
        }
        const QString packageDir = root.filePath(u"opt/ordalo"_s);
        const QString launcher = root.filePath(u"usr/bin/ordalo"_s);
        // The launcher's copy is expected under $HOME/.local/share. XDG_DATA_HOME is removed below
        // so that a value from the runner's environment cannot move the copy elsewhere.
        const QString programDir = home.filePath(u".local/share/Ordalo/program"_s);
        const QString ini = programDir + "/ordalo.ini"_L1;
        // A snapshot of the packaged folder, compared later to show that the launcher copies out
        // of it without writing into it.
        const QStringList packaged = entries(packageDir);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.remove(u"XDG_DATA_HOME"_s);

        {
            // The folder is made before the launcher runs so the sandbox can put ordalo.ini there
            // first. The launcher's copy must then leave that file untouched.
            QVERIFY(QDir().mkpath(programDir));
            Sandbox sandbox;
            sandbox.start(root.filePath(u"opt/ordalo/"_s + kSandbox), ini);
            if (QTest::currentTestFailed())
                return;
            // The ini exactly as the sandbox wrote it, compared after the launch to show the copy
            // did not overwrite it.
            const QByteArray settings = readFile(ini);
            Child program;
            startAndWaitUntilUp(program, launcher, programDir, sandbox, env);
            if (QTest::currentTestFailed())
                return;
            // Each program file in the user's copy must match the packaged one byte for byte.
            for (const QString& f : programFolderFiles())
                QCOMPARE(readFile(programDir + u'/' + f), readFile(packageDir + u'/' + f));
            QCOMPARE(readFile(ini), settings);
            // The package's folder stays as installed.
            QCOMPARE(entries(packageDir), packaged);
        }

        // Runs the launcher to completion with the temporary home. The shell scripts written below
        // each echo one word, so the trimmed output names the build that ran. A failed run returns
        // text that can never equal that word.
        const auto launch = [&] {
            const Outcome o = runProcess(launcher, {}, env);
            return o.finished && o.exitCode == 0 ? o.output.trimmed() : u"failed: "_s + o.output;
        };
        // Owner read, write and execute, so the scripts can run and be overwritten.
        const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

        // A build that the program's own update put in place stays while the package is the same.
        QVERIFY(writeFile(programDir + u'/' + kProgram, "#!/bin/sh\necho updated\n", executable));
        QVERIFY(writeFile(programDir + "/trace.log"_L1, "captured page\r\n"));
        QCOMPARE(launch(), u"updated"_s);

        // An upgraded package is copied again; the user's files stay.
        QVERIFY(writeFile(packageDir + u'/' + kProgram, "#!/bin/sh\necho upgraded\n", executable));
        const QByteArray settings = readFile(ini);
        const QByteArray skin = readFile(programDir + "/Skin/enjoy.she"_L1);
        QCOMPARE(launch(), u"upgraded"_s);
        QCOMPARE(readFile(ini), settings);
        QCOMPARE(readFile(programDir + "/Skin/enjoy.she"_L1), skin);
        QCOMPARE(readFile(programDir + "/trace.log"_L1), QByteArray("captured page\r\n"));

        // A program file that went missing is put back.
        if (!kLoginHelper.isEmpty()) {
            // Removing one program file from the copy must make the next launch restore it from
            // the package.
            QVERIFY(QFile::remove(programDir + u'/' + kLoginHelper));
            QCOMPARE(launch(), u"upgraded"_s);
            QCOMPARE(readFile(programDir + u'/' + kLoginHelper), readFile(packageDir + u'/' + kLoginHelper));
        }

        // Settings an administrator left in /etc/ordalo reach a user who has none, for them alone.
        QVERIFY(QDir().mkpath(root.filePath(u"etc/ordalo"_s)));
        // The administrator's ini is written into etc/ordalo under the unpacked root, beside usr
        // and opt. While the user still has an ini, that user file must stay as it is.
        QVERIFY(writeFile(root.filePath(u"etc/ordalo/ordalo.ini"_s), "[OpenApi]\nAppKey=87654321\n"));
        QCOMPARE(launch(), u"upgraded"_s);
        QCOMPARE(readFile(ini), settings);
        // Once the user's ini is gone, the next launch must copy the administrator's file byte for
        // byte.
        QVERIFY(QFile::remove(ini));
        QCOMPARE(launch(), u"upgraded"_s);
        QCOMPARE(readFile(ini), QByteArray("[OpenApi]\nAppKey=87654321\n"));
        // The mask keeps only the group-read and other-read bits. Any result other than empty
        // means the copied settings are readable by other users.
        QCOMPARE(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

private:
    // Asks dpkg once per process and caches the answer in a function-local static. If dpkg is
    // missing, the cached value is empty and the package names built from it will not be found.
    static QString debArchitecture()
    {
        static const QString arch = [] {
            const Outcome o = runProcess(u"dpkg"_s, {u"--print-architecture"_s});
            return o.output.trimmed();
        }();
        return arch;
    }
};

// The tests only start other processes and read files, so a QCoreApplication is enough; the
// program under test runs in its own process.
QTEST_GUILESS_MAIN(TestPackaging)
#include "test_packaging.moc"
