// The self-update without a window: build numbers, the feed, release signatures and the swap.

#include "download/update.h"
#include "test_update_kit.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

// Registered as metatypes so both enums can be test-data columns and be compared by QCOMPARE.
Q_DECLARE_METATYPE(UpdateProblem)
Q_DECLARE_METATYPE(VersionOrder)

namespace {

QString feedEntry(const QString& name, const QString& version, const QString& url)
{
    // The update element is left unclosed. Each update marker starts the next entry, as the feed
    // rows below rely on. Every entry has the same fixed signature text, which newerBuild passes
    // through.
    return "<update><name>"_L1 + name + "</name><version>"_L1 + version + "</version><url>"_L1 + url +
           "</url><signature>c2ln</signature>"_L1;
}

QString feed(const QStringList& entries)
{
    // The count says 9 whatever the number of entries; none of the expectations below depends on
    // it.
    return "<?xml version=\"1.0\"?><updates><count>9</count>"_L1 + entries.join(u'\n') + "</updates>"_L1;
}

// Runs scripts/sign-release; its output, or nothing when it fails.
QString signRelease(const QStringList& args)
{
    // Runs the script under bash from the source tree. If it does not finish within 60 s or exits
    // non-zero, the result is empty; otherwise it is stdout with blanks trimmed.
    QProcess process;
    process.start(u"bash"_s,
                  QStringList{QStringLiteral(ORDALO_SOURCE_DIR) + "/scripts/sign-release"_L1} + args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

    TestKey m_key;
    // A second key, used to show that a signature made with another key is refused.
    TestKey m_otherKey;
    QByteArray m_newBuild = fakeBuild('n', 5000);

    QString sign(const QString& version, const QByteArray& build) const
    {
        return m_key.releaseSignature(version, build);
    }

    // Whatever happened, the program is the old build or the new one, never anything else.
    void checkProgramIsOneOfTheBuilds(const ProgramFolder& folder, UpdateProblem problem)
    {
        // After success, the program must be the new build and the backup the old one. After any
        // failure, it must be one of the two builds. Its permissions must be kProgramPermissions
        // in every case.
        const QByteArray program = readFile(folder.program);
        if (problem == UpdateProblem::None) {
            QCOMPARE(program, m_newBuild);
            QCOMPARE(readFile(folder.backup), folder.oldBuild);
        } else {
            QVERIFY2(program == folder.oldBuild || program == m_newBuild, "program holds neither build");
        }
        // A build in place that could not be checked gives way to the backup again.
        if (problem == UpdateProblem::VerifyProgram)
            QCOMPARE(program, folder.oldBuild);
        QCOMPARE(QFileInfo(folder.program).permissions(), kProgramPermissions);
    }

private slots:
    void initTestCase()
    {
        // Both keys must exist and differ, or the tests with the wrong key would prove nothing.
        QVERIFY(m_key.isValid());
        QVERIFY(m_otherKey.isValid());
        QVERIFY(m_key.publicBase64() != m_otherKey.publicBase64());
    }

    void buildNumber_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        QTest::addColumn<int>("expected");
        // The build number joins the decimal digits of the three parts: 1.2.15 gives 1215 and
        // 3.27.67 gives 32767. This is why 1.10.0 (1100) ranks above 2.0.0 (200) here. Joined
        // values above 32767, such as 3.27.68, give 0.
        QTest::newRow("1.0.0") << 1 << 0 << 0 << 100;
        QTest::newRow("1.2.15") << 1 << 2 << 15 << 1215;
        QTest::newRow("1.10.0 beats 2.0.0") << 1 << 10 << 0 << 1100;
        QTest::newRow("2.0.0") << 2 << 0 << 0 << 200;
        QTest::newRow("largest") << 3 << 27 << 67 << 32767;
        QTest::newRow("beyond 16 bits") << 3 << 27 << 68 << 0;
        QTest::newRow("far beyond") << 10 << 20 << 30 << 0;
    }
    void buildNumber()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, patch);
        QFETCH(int, expected);
        QCOMPARE(int(::buildNumber(major, minor, patch)), expected);
    }

    void runningBuildComesFromTheProjectVersion()
    {
        // The running build number comes from the project's version macros and must be positive.
        QCOMPARE(runningBuildNumber(),
                 ::buildNumber(ORDALO_VERSION_MAJOR, ORDALO_VERSION_MINOR, ORDALO_VERSION_PATCH));
        QVERIFY(runningBuildNumber() > 0);
    }

    void buildNumberFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // The whole text must be one decimal number no greater than 32767. A negative number is
        // kept as it is; any other text, trailing characters or dots give 0.
        QTest::newRow("101") << u"101"_s << 101;
        QTest::newRow("32767") << u"32767"_s << 32767;
        QTest::newRow("32768") << u"32768"_s << 0;
        QTest::newRow("40000") << u"40000"_s << 0;
        QTest::newRow("negative") << u"-5"_s << -5;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("no number") << u"abc"_s << 0;
        QTest::newRow("trailing text") << u"101a"_s << 0;
        QTest::newRow("dotted") << u"1.0.1"_s << 0;
    }
    void buildNumberFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(int(::buildNumberFromText(text)), expected);
    }

    // A version of the feed against another; dotted versions number by number, anything
    // without a dot as the build numbers of the feed have always been read.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("other");
        QTest::addColumn<VersionOrder>("expected");
        const auto row = [](const char* name, const char* version, const char* other, VersionOrder order) {
            QTest::newRow(name) << QString::fromLatin1(version) << QString::fromLatin1(other) << order;
        };
        using enum VersionOrder;
        // Plain versions compare as build numbers, so 40000 reads as 0. Dotted versions compare
        // part by part: missing parts count as 0, leading zeros drop, and there is no size limit.
        // A dotted version against a plain one compares joined digits, so 1.0.0 equals 100 and
        // 1100 beats 2.0.0 (200). Any malformed part makes the order Unknown.
        row("plain newer", "101", "100", Newer);
        row("plain same", "100", "100", Same);
        row("plain older", "99", "100", Older);
        row("plain beyond 16 bits reads 0", "40000", "100", Older);
        row("dotted newer", "1.0.1", "1.0.0", Newer);
        row("dotted same", "1.0.0", "1.0.0", Same);
        row("dotted older", "1.0.0", "1.0.1", Older);
        row("1.10.0 vs 2.0.0", "1.10.0", "2.0.0", Older);
        row("2.0.0 vs 1.10.0", "2.0.0", "1.10.0", Newer);
        row("1.9 vs 1.10", "1.9", "1.10", Older);
        row("1.10 vs 1.9", "1.10", "1.9", Newer);
        row("missing number counts as 0", "1.10", "1.10.0", Same);
        row("one more number", "1.10.0.1", "1.10", Newer);
        row("leading zeros", "1.010.0", "1.10.0", Same);
        row("beyond 16 bits when joined", "3.27.68", "3.27.67", Newer);
        row("beyond any integer", "1.0.99999999999999999999", "1.0.9", Newer);
        row("blanks around", " 1.2.0 ", "1.1.9", Newer);
        row("dotted vs plain newer", "1.0.1", "100", Newer);
        row("dotted vs plain same", "1.0.0", "100", Same);
        row("plain vs dotted older", "100", "1.0.1", Older);
        row("plain vs dotted by joined digits", "1100", "2.0.0", Newer);
        row("plain no number reads 0", "abc", "100", Older);
        row("plain empty reads 0", "", "1.0.0", Older);
        row("letter in a number", "1.x.0", "1.0.0", Unknown);
        row("empty number", "1..0", "1.0", Unknown);
        row("trailing dot", "1.0.", "1.0.0", Unknown);
        row("leading dot", ".1", "0.0", Unknown);
        row("negative number", "1.-1", "1.0", Unknown);
        row("suffix", "1.0.1-rc1", "1.0.0", Unknown);
        row("other side no version", "9.0.0", "a.b", Unknown);
        row("garbage vs plain", "1.x", "100", Unknown);
        // A full-width digit is not an ASCII digit, so the version is Unknown.
        QTest::newRow("non-ASCII digits") << u"１.0"_s << u"0.9"_s << Unknown;
    }
    void compareVersions()
    {
        QFETCH(QString, version);
        QFETCH(QString, other);
        QFETCH(VersionOrder, expected);
        QCOMPARE(::compareVersions(version, other), expected);
        // The same pair the other way round stands in the opposite order.
        const VersionOrder back = expected == VersionOrder::Newer   ? VersionOrder::Older
                                  : expected == VersionOrder::Older ? VersionOrder::Newer
                                                                    : expected;
        QCOMPARE(::compareVersions(other, version), back);
    }

    void runningVersionIsTheProjectVersion()
    {
        QCOMPARE(runningVersion(),
                 u"%1.%2.%3"_s.arg(ORDALO_VERSION_MAJOR).arg(ORDALO_VERSION_MINOR).arg(ORDALO_VERSION_PATCH));
        // The running build number, written without dots, and the dotted running version compare
        // as the same.
        QCOMPARE(::compareVersions(QString::number(runningBuildNumber()), runningVersion()),
                 VersionOrder::Same);
    }

    void newerBuild_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("feedText");
        QTest::addColumn<QString>("expectedUrl"); // empty: no update

        // Port 1 is never contacted here; the url is only compared.
        const QString url = u"http://127.0.0.1:1/tolv.exe"_s;
        const QString v100 = u"1.0.0"_s;
        // Offered only when the first entry named exactly TOLV is Newer than the running version.
        QTest::newRow("100 vs 100") << v100 << feed({feedEntry(u"TOLV"_s, u"100"_s, url)}) << QString();
        QTest::newRow("100 vs 101") << v100 << feed({feedEntry(u"TOLV"_s, u"101"_s, url)}) << url;
        QTest::newRow("100 vs 99") << v100 << feed({feedEntry(u"TOLV"_s, u"99"_s, url)}) << QString();
        // 40000 reads as build 0, below 100, so nothing is offered.
        QTest::newRow("100 vs 40000") << v100 << feed({feedEntry(u"TOLV"_s, u"40000"_s, url)}) << QString();
        QTest::newRow("1.0.0 vs 1.0.1") << v100 << feed({feedEntry(u"TOLV"_s, u"1.0.1"_s, url)}) << url;
        // Both versions are dotted, so 2.0.0 wins part by part, though joined digits would rank
        // 1100 above 200.
        QTest::newRow("1.10.0 vs 2.0.0")
            << u"1.10.0"_s << feed({feedEntry(u"TOLV"_s, u"2.0.0"_s, url)}) << url;
        QTest::newRow("2.0.0 vs 1.10.0 replayed")
            << u"2.0.0"_s << feed({feedEntry(u"TOLV"_s, u"1.10.0"_s, url)}) << QString();
        QTest::newRow("1.9.0 vs 1.10") << u"1.9.0"_s << feed({feedEntry(u"TOLV"_s, u"1.10"_s, url)}) << url;
        // A version that cannot be read is never offered, whatever the running version.
        QTest::newRow("1.0.0 vs no version")
            << v100 << feed({feedEntry(u"TOLV"_s, u"1.x.1"_s, url)}) << QString();
        QTest::newRow("0 vs no number")
            << u"0.0.0"_s << feed({feedEntry(u"TOLV"_s, u"x"_s, url)}) << QString();
        QTest::newRow("lower case name") << v100 << feed({feedEntry(u"tolv"_s, u"101"_s, url)}) << QString();
        QTest::newRow("trailing blank") << v100 << feed({feedEntry(u"TOLV "_s, u"101"_s, url)}) << QString();
        QTest::newRow("other programs first")
            << v100 << feed({feedEntry(u"TOLX"_s, u"900"_s, u"x"_s), feedEntry(u"TOLV"_s, u"101"_s, url)})
            << url;
        // The first TOLV entry decides, even when a later one would be newer.
        QTest::newRow("first TOLV wins, not newer")
            << v100 << feed({feedEntry(u"TOLV"_s, u"100"_s, u"a"_s), feedEntry(u"TOLV"_s, u"200"_s, u"b"_s)})
            << QString();
        QTest::newRow("first TOLV wins, newer")
            << v100 << feed({feedEntry(u"TOLV"_s, u"101"_s, u"a"_s), feedEntry(u"TOLV"_s, u"200"_s, u"b"_s)})
            << u"a"_s;
        // Text before the first update marker belongs to no entry.
        QTest::newRow("entry before the first marker is dropped")
            << v100 << "<name>TOLV</name><version>300</version><url>x</url>"_L1 + feed({}) << QString();
        QTest::newRow("no feed") << v100 << QString() << QString();
        QTest::newRow("feed without entries") << v100 << u"<html>404</html>"_s << QString();
    }
    void newerBuild()
    {
        QFETCH(QString, running);
        QFETCH(QString, feedText);
        QFETCH(QString, expectedUrl);
        const auto entry = ::newerBuild(running, feedText);
        // An empty expected url means no entry may be returned.
        QCOMPARE(entry.has_value(), !expectedUrl.isEmpty());
        if (entry) {
            QCOMPARE(entry->name, u"TOLV"_s);
            QCOMPARE(entry->url, expectedUrl);
            QCOMPARE(entry->signature, u"c2ln"_s);
        }
    }

    void feedAddress()
    {
        // The feed lives at /api/sys/subsys.asp on the given scheme and host, port included.
        QCOMPARE(updateFeedAddress({u"http"_s, u"update.example:8080"_s}),
                 u"http://update.example:8080/api/sys/subsys.asp"_s);
        QCOMPARE(updateFeedAddress({u"https"_s, u"update.example"_s}),
                 u"https://update.example/api/sys/subsys.asp"_s);
    }

    void signedMessageBindsNameVersionAndHash()
    {
        const QByteArray build = "abc";
        // The signed message has three lines, each ending in a newline: the name TOLV, the
        // version, and the build's SHA-256 in lowercase hex.
        QCOMPARE(updateSignedMessage(u"101"_s, build),
                 QByteArray("TOLV\n101\nba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"));
    }

    // The release script and the program agree on what a signature covers.
    void releaseScriptSignsWhatTheProgramVerifies()
    {
        // Skipped when the script's tools are not installed.
        if (QStandardPaths::findExecutable(u"bash"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
            QSKIP("needs bash and openssl");
        QTemporaryDir keys;
        const QString privateKey = keys.filePath(u"private.pem"_s);
        const QString publicKey = signRelease({u"keygen"_s, privateKey});
        // keygen prints the public key in base64, and it decodes to 32 bytes.
        QCOMPARE(QByteArray::fromBase64(publicKey.toLatin1()).size(), 32);

        const QString buildFile = keys.filePath(u"build"_s);
        QVERIFY(writeFile(buildFile, m_newBuild));
        const QString entryText =
            signRelease({u"sign"_s, privateKey, buildFile, u"1.0.1"_s, u"http://127.0.0.1:1/b"_s});
        // The script's output starts at an entry, so an updates marker is put in front. The
        // version given as 1.0.1 comes back as build number 101.
        const auto entry = ::newerBuild(u"1.0.0"_s, u"<updates>"_s + entryText);
        QVERIFY2(entry.has_value(), qPrintable(entryText));
        QCOMPARE(entry->version, u"101"_s);
        QCOMPARE(entry->url, u"http://127.0.0.1:1/b"_s);

        ProgramFolder folder;
        // The program verifies a signature the script made, with the script's own public key.
        QCOMPARE(installDownloadedBuild(u"200 OK"_s, m_newBuild, *entry, publicKey, folder.program),
                 UpdateProblem::None);
        checkProgramIsOneOfTheBuilds(folder, UpdateProblem::None);
        // A key inside the source tree is refused.
        QVERIFY(signRelease({u"keygen"_s, QStringLiteral(ORDALO_SOURCE_DIR) + "/never.pem"_L1}).isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral(ORDALO_SOURCE_DIR) + "/never.pem"_L1));
    }

    void releaseScriptSignsAReleaseOfSeveralFiles()
    {
        if (QStandardPaths::findExecutable(u"bash"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
            QSKIP("needs bash and openssl");
        QTemporaryDir keys;
        const QString privateKey = keys.filePath(u"private.pem"_s);
        const QString publicKey = signRelease({u"keygen"_s, privateKey});
        QVERIFY(!publicKey.isEmpty());

        ReleaseFolder folder;
        QStringList files;
        for (const auto& [name, bytes] : folder.newFiles) {
            QVERIFY(QDir().mkpath(keys.filePath(u"release"_s)));
            files << keys.filePath(u"release/"_s + name);
            QVERIFY(writeFile(files.last(), bytes));
        }
        // Release mode takes the key, version and base address, then the files; each file's url is
        // the base followed by the file's name.
        const QString entryText = signRelease(
            QStringList{u"release"_s, privateKey, u"1.0.1"_s, u"http://127.0.0.1:1/files/"_s} + files);
        const auto entry = ::newerBuild(u"1.0.0"_s, u"<updates>"_s + entryText);
        QVERIFY2(entry.has_value(), qPrintable(entryText));
        QCOMPARE(entry->files.size(), folder.newFiles.size());
        QCOMPARE(entry->files[1].url, u"http://127.0.0.1:1/files/"_s + ReleaseFolder::moduleName());
        // The offer is checked before any download, then the downloaded bytes are installed.
        QCOMPARE(checkOffer(*entry, publicKey, folder.program), UpdateProblem::None);
        QCOMPARE(installDownloadedRelease(*entry, folder.newBytes(), publicKey, folder.program),
                 UpdateProblem::None);
        // n means the folder holds the whole new release.
        QCOMPARE(folder.holds(), 'n');
        // verify-release prints something only when the signature matches the files in their
        // listed order. The same files in another order do not verify, and a release whose program
        // is not listed first is not signed at all.
        QVERIFY(!signRelease(QStringList{u"verify-release"_s, publicKey, u"101"_s, entry->signature} + files)
                     .isEmpty());
        // The same files in another order, or one changed, do not verify.
        QVERIFY(signRelease(QStringList{u"verify-release"_s, publicKey, u"101"_s, entry->signature} +
                            QStringList{files[1], files[0], files[2]})
                    .isEmpty());
        // The program must come first.
        QVERIFY(
            signRelease(QStringList{u"release"_s, privateKey, u"101"_s, u"http://x/"_s, files[2], files[0]})
                .isEmpty());
    }

    void backupPath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("newBuild");
        // The backup replaces the extension with .bak. The new build's name inserts .new before
        // the extension, so on Windows it stays an .exe.
        QTest::newRow("no extension")
            << u"/opt/ordalo/ordalo"_s << u"/opt/ordalo/ordalo.bak"_s << u"/opt/ordalo/ordalo.new"_s;
        QTest::newRow(".exe") << u"C:/Ordalo/Ordalo.exe"_s << u"C:/Ordalo/Ordalo.bak"_s
                              << u"C:/Ordalo/Ordalo.new.exe"_s;
    }
    void backupPath()
    {
        QFETCH(QString, program);
        QFETCH(QString, backup);
        QFETCH(QString, newBuild);
        QCOMPARE(backupPathFor(program), backup);
        QCOMPARE(newBuildPathFor(program), newBuild);
    }

    void installReplacesTheProgram()
    {
        ProgramFolder folder;
        // The url u is never fetched; installDownloadedBuild gets the bytes directly.
        const UpdateEntry entry{u"TOLV"_s, u"101"_s, u"u"_s, sign(u"101"_s, m_newBuild)};
        QCOMPARE(installDownloadedBuild(u"200 OK"_s, m_newBuild, entry, m_key.publicBase64(), folder.program),
                 UpdateProblem::None);
        checkProgramIsOneOfTheBuilds(folder, UpdateProblem::None);
        QVERIFY(QFileInfo(folder.program).isExecutable());
        // Only the program and its backup remain: no new file and no swap lock is left behind.
        QCOMPARE(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // The backup is the running file itself under a second name, so the program's path never
    // stood empty.
    void backupIsTheRunningFile()
    {
#ifdef Q_OS_WIN
        // On Windows the running program is renamed aside rather than given a second name, so the
        // inode check does not apply.
        QSKIP("Windows renames the running program aside");
#else
        ProgramFolder folder;
        struct stat before
        {
        };
        QCOMPARE(::stat(QFile::encodeName(folder.program).constData(), &before), 0);
        QCOMPARE(swapInProgram(folder.program, m_newBuild), UpdateProblem::None);
        struct stat backup
        {
        };
        QCOMPARE(::stat(QFile::encodeName(folder.backup).constData(), &backup), 0);
        // The same inode shows that the backup is the program file renamed, not copied.
        QCOMPARE(backup.st_ino, before.st_ino);
#endif
    }

    void installWithoutEarlierBackupOrWithALeftover()
    {
        ProgramFolder folder;
        QVERIFY(QFile::remove(folder.backup));
        // A file left at the new build's path from an earlier attempt must not block the install,
        // and it is gone afterwards.
        QVERIFY(writeFile(newBuildPathFor(folder.program), "stale half download"));
        const UpdateEntry entry{u"TOLV"_s, u"101"_s, u"u"_s, sign(u"101"_s, m_newBuild)};
        QCOMPARE(installDownloadedBuild(u"200 OK"_s, m_newBuild, entry, m_key.publicBase64(), folder.program),
                 UpdateProblem::None);
        checkProgramIsOneOfTheBuilds(folder, UpdateProblem::None);
        QVERIFY(!QFile::exists(newBuildPathFor(folder.program)));
    }

    void installRefuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("key");
        QTest::addColumn<UpdateProblem>("expected");

        const QString ok = u"200 OK"_s;
        const QString key = m_key.publicBase64();
        const QString good = sign(u"101"_s, m_newBuild);
        const QByteArray& b = m_newBuild;
        QByteArray flipped = b;
        // Flips the lowest bit of the middle byte.
        flipped[b.size() / 2] = static_cast<char>(flipped[b.size() / 2] ^ 0x01);

        // An empty status is refused first.
        QTest::newRow("empty status") << QString() << b << good << key << UpdateProblem::NoStatus;
        QTest::newRow("no bytes") << ok << QByteArray() << good << key << UpdateProblem::TooShort;
        QTest::newRow("one byte") << ok << b.left(1) << good << key << UpdateProblem::TooShort;
        // A build whose first four bytes are not an executable's start is refused before any
        // signature check.
        QTest::newRow("not an executable")
            << ok << QByteArray("PK\x03\x04" + b.mid(4)) << good << key << UpdateProblem::NotExecutable;
        QTest::newRow("no key") << ok << b << good << QString() << UpdateProblem::NoKey;
        QTest::newRow("key not base64") << ok << b << good << u"not a key!"_s << UpdateProblem::BadKey;
        // A key that decodes to 31 bytes instead of 32.
        QTest::newRow("key not 32 bytes")
            << ok << b << good << QString::fromLatin1(QByteArray(31, 'k').toBase64())
            << UpdateProblem::BadKey;
        QTest::newRow("signature missing") << ok << b << QString() << key << UpdateProblem::BadSignature;
        QTest::newRow("signature not base64") << ok << b << u"@@@@"_s << key << UpdateProblem::BadSignature;
        // A good signature cut to 63 bytes.
        QTest::newRow("signature not 64 bytes")
            << ok << b << QString::fromLatin1(QByteArray::fromBase64(good.toLatin1()).left(63).toBase64())
            << key << UpdateProblem::BadSignature;
        QTest::newRow("signed with another key")
            << ok << b << m_otherKey.releaseSignature(u"101"_s, b) << key << UpdateProblem::BadSignature;
        // The bytes are right, but they were signed as version 100. The version is part of the
        // signed message, so the signature fails for 101.
        QTest::newRow("old build relabelled as newer")
            << ok << b << sign(u"100"_s, b) << key << UpdateProblem::BadSignature;
        QTest::newRow("cut at half") << ok << b.left(b.size() / 2) << good << key
                                     << UpdateProblem::BadSignature;
        QTest::newRow("cut by one") << ok << b.left(b.size() - 1) << good << key
                                    << UpdateProblem::BadSignature;
        QTest::newRow("one byte added")
            << ok << QByteArray(b + 'x') << good << key << UpdateProblem::BadSignature;
        QTest::newRow("one byte flipped") << ok << flipped << good << key << UpdateProblem::BadSignature;
    }
    void installRefuses()
    {
        QFETCH(QString, status);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, signature);
        QFETCH(QString, key);
        QFETCH(UpdateProblem, expected);

        ProgramFolder folder;
        const UpdateEntry entry{u"TOLV"_s, u"101"_s, u"u"_s, signature};
        // Every refusal leaves the folder as it was: same program, same backup, same permissions,
        // and no new file.
        QCOMPARE(installDownloadedBuild(status, bytes, entry, key, folder.program), expected);
        QCOMPARE(readFile(folder.program), folder.oldBuild);
        QCOMPARE(readFile(folder.backup), folder.olderBuild);
        QCOMPARE(QFileInfo(folder.program).permissions(), kProgramPermissions);
        QVERIFY(!QFile::exists(newBuildPathFor(folder.program)));
    }

    void newFileThatCannotBeWritten()
    {
        ProgramFolder folder;
        // A folder in the way of the new file cannot be cleared away.
        QVERIFY(QDir().mkpath(newBuildPathFor(folder.program) + "/occupied"_L1));
        QCOMPARE(swapInProgram(folder.program, m_newBuild), UpdateProblem::WriteNewFile);
        QCOMPARE(readFile(folder.program), folder.oldBuild);
        QCOMPARE(readFile(folder.backup), folder.olderBuild);
    }

    void missingProgram()
    {
        ProgramFolder folder;
        QVERIFY(QFile::remove(folder.program));
        // Without a program at the path, nothing is created in its place.
        QCOMPARE(swapInProgram(folder.program, m_newBuild), UpdateProblem::ProgramUnknown);
        QVERIFY(!QFile::exists(folder.program));
    }

    // Fail every file operation of the swap in turn: the program's path ends with the old
    // build or the verified new one, and success is only reported for a complete swap.
    void everySwapStepFailing()
    {
        int steps = 0;
        {
            ProgramFolder folder;
            FailingFileOps ops;
            // A run with no failure counts the swap's file operations, which gives the number of
            // steps to try.
            QCOMPARE(swapInProgram(folder.program, m_newBuild, ops), UpdateProblem::None);
            steps = ops.calls;
        }
        QVERIFY(steps >= 8);
        int failures = 0;
        int programChecksFailed = 0;
        for (int step = 0; step < steps; ++step) {
            ProgramFolder folder;
            FailingFileOps ops;
            // Makes operation number step fail. Each step gets a fresh folder, so earlier runs
            // cannot affect it.
            ops.failAt = step;
            const UpdateProblem problem = swapInProgram(folder.program, m_newBuild, ops);
            if (problem != UpdateProblem::None)
                ++failures;
            if (problem == UpdateProblem::VerifyProgram)
                ++programChecksFailed;
            checkProgramIsOneOfTheBuilds(folder, problem);
            // Stops at the first bad step and names it, rather than repeating the failure for
            // every later step.
            if (QTest::currentTestFailed()) {
                qWarning("failing step %d", step);
                return;
            }
        }
        // At least half of the failure points must be reported as problems. Exactly one step must
        // fail the final check of the program, which then gives way to the backup.
        QVERIFY(failures >= steps / 2);
        QCOMPARE(programChecksFailed, 1);
    }

    // Two copies of the program in one folder install the same build. Whichever step of the
    // first copy's swap the second one comes in at, the second is turned away by the lock,
    // and its try afterwards finds the build in place: the backup holds the old build.
    void swapsOfTwoCopiesNeverInterleave()
    {
        int steps = 0;
        {
            ProgramFolder folder;
            InterleavingFileOps ops;
            QCOMPARE(swapInProgram(folder.program, m_newBuild, ops), UpdateProblem::None);
            steps = ops.calls;
        }
        for (int step = 0; step < steps; ++step) {
            ProgramFolder folder;
            ImpatientFileOps otherCopy;
            std::optional<UpdateProblem> other;
            InterleavingFileOps ops;
            ops.at = step;
            // At operation step of the first copy's swap, the second copy runs its whole swap, and
            // its ImpatientFileOps lets it fail on the held lock.
            ops.meanwhile = [&] { other = swapInProgram(folder.program, m_newBuild, otherCopy); };
            QCOMPARE(swapInProgram(folder.program, m_newBuild, ops), UpdateProblem::None);
            QVERIFY(other.has_value());
            QCOMPARE(*other, UpdateProblem::SwapBusy);
            checkProgramIsOneOfTheBuilds(folder, UpdateProblem::None);

            // Once the first copy's lock is gone, the second copy finds the build in place. It
            // still succeeds, without moving the old build out of the backup.
            QCOMPARE(swapInProgram(folder.program, m_newBuild, otherCopy), UpdateProblem::None);
            checkProgramIsOneOfTheBuilds(folder, UpdateProblem::None);
            QVERIFY(!QFile::exists(newBuildPathFor(folder.program)));
            // Nothing from either swap is left: neither a new file nor the lock.
            QVERIFY(!QFile::exists(swapLockPathFor(folder.program)));
            if (QTest::currentTestFailed()) {
                qWarning("second copy at step %d", step);
                return;
            }
        }
    }

    // The second copy installs after the first: it finds the build in place and keeps the
    // backup, which the first made of the old build.
    void secondInstallOfTheSameBuildKeepsTheBackup()
    {
        ProgramFolder folder;
        const UpdateEntry entry{u"TOLV"_s, u"101"_s, u"u"_s, sign(u"101"_s, m_newBuild)};
        // The second install must not make a backup of the new build over the old one.
        for (int copy = 0; copy < 2; ++copy) {
            QCOMPARE(
                installDownloadedBuild(u"200 OK"_s, m_newBuild, entry, m_key.publicBase64(), folder.program),
                UpdateProblem::None);
            checkProgramIsOneOfTheBuilds(folder, UpdateProblem::None);
        }
    }

    // A release that lists its files: the entry's own values stand before its files, whose
    // elements carry the same names.
    void feedListsTheFilesOfARelease()
    {
        // TBZS comes first and is skipped. The TOLV entry has no url of its own, and its second
        // file's size, many, is not a number.
        const QString text =
            feed({feedEntry(u"TBZS"_s, u"230"_s, u"http://x/tbzs.exe"_s),
                  u"<update><name>TOLV</name><version>102</version><signature>c2ln</signature>"
                  "<file><name>ordalo</name><size>5000</size><sha256>ab</sha256>"
                  "<url>http://x/ordalo</url></file>"
                  "<file><name>libordalo-login.so</name><size>many</size><sha256>cd</sha256>"
                  "<url>http://x/login</url></file></update>"_s});
        const auto entry = findUpdateEntry(text);
        QVERIFY(entry);
        QCOMPARE(entry->version, u"102"_s);
        QCOMPARE(entry->url, QString()); // not the first file's
        QCOMPARE(entry->signature, u"c2ln"_s);
        QCOMPARE(entry->files.size(), 2);
        QCOMPARE(entry->files[0], (ReleaseFile{u"ordalo"_s, 5000, u"ab"_s, u"http://x/ordalo"_s}));
        // A size that cannot be read becomes -1.
        QCOMPARE(entry->files[1], (ReleaseFile{u"libordalo-login.so"_s, -1, u"cd"_s, u"http://x/login"_s}));
        // A single build's entry lists no files.
        QVERIFY(findUpdateEntry(feed({feedEntry(u"TOLV"_s, u"101"_s, u"http://x/o"_s)}))->files.isEmpty());
    }

    void releaseListMessage()
    {
        const QList<ReleaseFile> files{{u"ordalo"_s, 5000, u"ab"_s, u"u"_s}, {u"m.so"_s, 7, u"cd"_s, u"v"_s}};
        // The signed list starts with TOLV files and the version, then one line per file with its
        // hash, size and name, in listed order, each ending in a newline.
        QCOMPARE(releaseListSignedMessage(u"102"_s, files),
                 QByteArray("TOLV files\n102\nab 5000 ordalo\ncd 7 m.so\n"));
    }

    // A list that could not be installed beside this program is refused before any download.
    void releaseListRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("url");
        // A well-formed lowercase 64-digit hash, so each row breaks exactly one rule.
        const QString hash = sha256Hex("x");
        // A name must be a plain, visible file in the program's folder; names with a slash,
        // backslash or .. are refused.
        QTest::newRow("in a folder") << u"sub/file"_s << qint64(1) << hash << u"http://x/"_s;
        QTest::newRow("above the folder") << u"../file"_s << qint64(1) << hash << u"http://x/"_s;
        QTest::newRow("hidden") << u".file"_s << qint64(1) << hash << u"http://x/"_s;
        QTest::newRow("backslash") << u"a\\b"_s << qint64(1) << hash << u"http://x/"_s;
        QTest::newRow("empty name") << QString() << qint64(1) << hash << u"http://x/"_s;
        // A size of -1 is what an unreadable size element gives.
        QTest::newRow("no size") << u"file"_s << qint64(-1) << hash << u"http://x/"_s;
        QTest::newRow("hash upper-case") << u"file"_s << qint64(1) << hash.toUpper() << u"http://x/"_s;
        QTest::newRow("hash short") << u"file"_s << qint64(1) << hash.left(63) << u"http://x/"_s;
        QTest::newRow("no address") << u"file"_s << qint64(1) << hash << QString();
        // The program is already the first file, so listing it again is refused, in any letter
        // case.
        QTest::newRow("the program again")
            << ReleaseFolder::programName() << qint64(1) << hash << u"http://x/"_s;
        QTest::newRow("the program's backup")
            << QFileInfo(backupPathFor(u"/p/"_s + ReleaseFolder::programName())).fileName() << qint64(1)
            << hash << u"http://x/"_s;
        // The swap writes each file first under its new name: a file listed under another's
        // would be overwritten by it, or removed as a leftover.
        QTest::newRow("the module's new file")
            << QFileInfo(newBuildPathFor(u"/p/"_s + ReleaseFolder::moduleName())).fileName() << qint64(1)
            << hash << u"http://x/"_s;
        QTest::newRow("the program's new file")
            << QFileInfo(newBuildPathFor(u"/p/"_s + ReleaseFolder::programName())).fileName() << qint64(1)
            << hash << u"http://x/"_s;
        QTest::newRow("the swap's lock")
            << QFileInfo(swapLockPathFor(u"/p/"_s + ReleaseFolder::programName())).fileName() << qint64(1)
            << hash << u"http://x/"_s;
        QTest::newRow("the program in other letters")
            << ReleaseFolder::programName().toUpper() << qint64(1) << hash << u"http://x/"_s;
    }
    void releaseListRefused()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, hash);
        QFETCH(QString, url);
        ReleaseFolder folder;
        // Starts from a list that passes, then adds one bad file and signs again, so the signature
        // is valid and only the list check can refuse.
        UpdateEntry entry = folder.entry(m_key);
        QCOMPARE(checkReleaseList(entry, folder.program), UpdateProblem::None);
        entry.files.append({name, size, hash, url});
        entry.signature =
            QString::fromLatin1(m_key.sign(releaseListSignedMessage(u"101"_s, entry.files)).toBase64());
        QCOMPARE(checkReleaseList(entry, folder.program), UpdateProblem::BadFileList);
        // checkOffer reports the list problem, not a signature problem, before anything is
        // downloaded.
        QCOMPARE(checkOffer(entry, m_key.publicBase64(), folder.program), UpdateProblem::BadFileList);
    }

    void releaseOffer()
    {
        ReleaseFolder folder;
        const QString key = m_key.publicBase64();
        const UpdateEntry good = folder.entry(m_key);
        QCOMPARE(checkOffer(good, key, folder.program), UpdateProblem::None);
        // With no key the check fails as NoKey; a different key fails the signature.
        QCOMPARE(checkOffer(good, QString(), folder.program), UpdateProblem::NoKey);
        QCOMPARE(checkOffer(good, m_otherKey.publicBase64(), folder.program), UpdateProblem::BadSignature);
        UpdateEntry unsigned_ = good;
        unsigned_.signature.clear();
        QCOMPARE(checkOffer(unsigned_, key, folder.program), UpdateProblem::NoSignature);
        UpdateEntry resized = good;
        // Changing a single size, dropping a file, or changing the version all break the signed
        // message.
        resized.files[1].size += 1;
        QCOMPARE(checkOffer(resized, key, folder.program), UpdateProblem::BadSignature);
        UpdateEntry shortened = good;
        shortened.files.removeLast(); // a file dropped from a signed list
        QCOMPARE(checkOffer(shortened, key, folder.program), UpdateProblem::BadSignature);
        UpdateEntry relabelled = folder.entry(m_key, u"100"_s);
        relabelled.version = u"101"_s;
        QCOMPARE(checkOffer(relabelled, key, folder.program), UpdateProblem::BadSignature);
        UpdateEntry withoutProgram = good;
        withoutProgram.files.removeFirst();
        withoutProgram.signature = QString::fromLatin1(
            m_key.sign(releaseListSignedMessage(u"101"_s, withoutProgram.files)).toBase64());
        // Re-signed, so only the missing program, which must come first, makes the list bad.
        QCOMPARE(checkOffer(withoutProgram, key, folder.program), UpdateProblem::BadFileList);
    }

    void releaseReplacesEveryFile()
    {
        ReleaseFolder folder;
        QCOMPARE(installDownloadedRelease(folder.entry(m_key), folder.newBytes(), m_key.publicBase64(),
                                          folder.program),
                 UpdateProblem::None);
        // Every file is replaced, no new file is left behind, and each file has the program's
        // permissions.
        QCOMPARE(folder.holds(), 'n');
        QVERIFY(folder.noNewFilesLeft());
        for (const auto& [name, bytes] : folder.newFiles)
            QCOMPARE(QFileInfo(folder.path(name)).permissions(), kProgramPermissions);
        // The lock is released after a successful swap.
        QVERIFY(!QFile::exists(swapLockPathFor(folder.program)));
        // A second copy installing the same release finds it in place and keeps the backups.
        QCOMPARE(installDownloadedRelease(folder.entry(m_key), folder.newBytes(), m_key.publicBase64(),
                                          folder.program),
                 UpdateProblem::None);
        QCOMPARE(folder.holds(), 'n');
    }

    // The second file arrived cut short: nothing is written, nothing replaced.
    void releaseWhoseSecondFileIsCutShort()
    {
        ReleaseFolder folder;
        QList<QByteArray> downloads = folder.newBytes();
        // Removes the last byte of the second file, so its size and hash no longer match the list.
        downloads[1].chop(1);
        QCOMPARE(
            installDownloadedRelease(folder.entry(m_key), downloads, m_key.publicBase64(), folder.program),
            UpdateProblem::FileMismatch);
        QCOMPARE(checkReleaseFile(folder.entry(m_key).files[1], u"200 OK"_s, downloads[1]),
                 UpdateProblem::FileMismatch);
        // o means the whole old release is still in place. The backups still hold older followed
        // by the first ten bytes of each old file, so they were not touched either.
        QCOMPARE(folder.holds(), 'o');
        QVERIFY(folder.noNewFilesLeft());
        for (const auto& [name, bytes] : folder.oldFiles)
            QCOMPARE(readFile(backupPathFor(folder.path(name))), "older " + bytes.left(10));
    }

    void releaseProgramMustBeAnExecutable()
    {
        ReleaseFolder folder;
        // Only the program has to be an executable; replacing its first four bytes refuses the
        // whole release.
        folder.newFiles[0].second = "PK\x03\x04" + folder.newFiles[0].second.mid(4);
        QCOMPARE(installDownloadedRelease(folder.entry(m_key), folder.newBytes(), m_key.publicBase64(),
                                          folder.program),
                 UpdateProblem::NotExecutable);
        QCOMPARE(folder.holds(), 'o');
    }

    // Every file operation of a release's swap failing in turn: the folder holds the whole old
    // release or the whole new one, and success is only reported for the whole new one.
    void releaseSwapFailingAtEachStep_data()
    {
        QTest::addColumn<int>("step");
        ReleaseFolder folder;
        FailingFileOps ops;
        // A run with no failure counts the operations, at least 20 for a release, and each becomes
        // one row.
        QCOMPARE(swapInFiles(folder.program, folder.newFilesInPlace(), ops), UpdateProblem::None);
        QVERIFY(ops.calls >= 20);
        for (int step = 0; step < ops.calls; ++step)
            QTest::addRow("operation %d", step) << step;
    }
    void releaseSwapFailingAtEachStep()
    {
        QFETCH(int, step);
        ReleaseFolder folder;
        FailingFileOps ops;
        ops.failAt = step;
        const UpdateProblem problem = swapInFiles(folder.program, folder.newFilesInPlace(), ops);
        const char holds = folder.holds();
        // Success must mean the whole new release; any failure must leave the whole old one.
        if (problem == UpdateProblem::None)
            QCOMPARE(holds, 'n');
        else
            QCOMPARE(holds, 'o');
        // No new file survives any outcome, and every file present keeps the program's
        // permissions.
        QVERIFY(folder.noNewFilesLeft());
        for (const auto& [name, bytes] : folder.newFiles) {
            if (QFile::exists(folder.path(name)))
                QCOMPARE(QFileInfo(folder.path(name)).permissions(), kProgramPermissions);
        }
    }

    // A lock file left by a copy that died during its swap does not stop the next update.
    void staleSwapLockIsTakenOver()
    {
        ProgramFolder folder;
        // A lock file written as if by a copy of this program that died during its swap;
        // ImpatientFileOps still gets through it, and the lock is gone afterwards.
        QVERIFY(writeStaleLockFile(swapLockPathFor(folder.program), QCoreApplication::applicationName()));
        ImpatientFileOps ops;
        QCOMPARE(swapInProgram(folder.program, m_newBuild, ops), UpdateProblem::None);
        checkProgramIsOneOfTheBuilds(folder, UpdateProblem::None);
        QVERIFY(!QFile::exists(swapLockPathFor(folder.program)));
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "test_update.moc"
