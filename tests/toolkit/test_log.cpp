// The program's log file: its size bound and rotation, its permissions, and the messages of
// the program's categories reaching it.
#include "support/files.h"
#include "support/overrides.h"
#include "toolkit/log.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The group and other bits; each log file must have none of them.
constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

QByteArray numbered(int n)
{
    // For n below 10000 the width of four keeps every line the same length, so the byte counts in
    // the tests stay exact.
    return "line " + QByteArray::number(n).rightJustified(4, '0'); // 9 bytes, 10 with its newline
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void rotatesAtTheBoundKeepingTheOlderFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ordalo.log"_s);
        {
            // A bound of 100 bytes a file, keeping two older files.
            toolkit::LogFile log(path, 100, 2);
            for (int n = 0; n < 35; ++n)
                log.write(numbered(n));
        }
        // 35 lines of 10 bytes, 10 to a file: 5 in the newest, 10 each in the two older ones,
        // the oldest 10 dropped.
        QCOMPARE(QFileInfo(path).size(), 50);
        QCOMPARE(QFileInfo(path + ".1"_L1).size(), 100);
        QCOMPARE(QFileInfo(path + ".2"_L1).size(), 100);
        QVERIFY(!QFile::exists(path + ".3"_L1));
        QByteArray expected;
        for (int n = 10; n < 35; ++n)
            expected += numbered(n) + '\n';
        QCOMPARE(readFile(path + ".2"_L1) + readFile(path + ".1"_L1) + readFile(path), expected);
    }

    // An existing 96-byte file plus a 10-byte line would pass 100 bytes, so the old content is
    // rotated to .1 before the write, unchanged.
    void continuesAnExistingFileUpToTheBound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ordalo.log"_s);
        QVERIFY(writeFile(path, QByteArray(95, 'x') + '\n'));
        toolkit::LogFile log(path, 100, 1);
        log.write(numbered(1));
        QCOMPARE(readFile(path + ".1"_L1), QByteArray(95, 'x') + '\n');
        QCOMPARE(readFile(path), numbered(1) + '\n');
    }

    void aLineLongerThanTheBoundIsCut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ordalo.log"_s);
        toolkit::LogFile log(path, 20, 1);
        log.write(QByteArray(50, 'y'));
        // The cut keeps 19 bytes so that, with its newline, the line fits the 20-byte bound
        // exactly.
        QCOMPARE(readFile(path), QByteArray(19, 'y') + '\n');
    }

    void everyFileIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"logs/ordalo.log"_s);
        QVERIFY(QDir(dir.path()).mkdir(u"logs"_s));
        // A file left readable by everyone (by an older build, say) is closed to them too.
        QVERIFY(writeFile(path, "old\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
        // Starting from the 4-byte "old" file, five 10-byte lines against a bound of 20 rotate
        // often enough to fill both older files.
        toolkit::LogFile log(path, 20, 2);
        for (int n = 0; n < 5; ++n)
            log.write(numbered(n));
        for (const QString& file : {path, path + ".1"_L1, path + ".2"_L1}) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(QFileInfo(file).permissions() & kOthers, QFile::Permissions());
            QVERIFY(QFileInfo(file).permissions() & QFile::ReadOwner);
        }
    }

    void messagesOfTheCategoriesReachTheFileWhileItRuns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ordalo.log"_s);
        {
            // The folder is in force only inside this block; startLog opens its ordalo.log.
            const testsupport::ScopedLogFolder folder(dir.path());
            QCOMPARE(toolkit::logFolder(), dir.path());
            toolkit::startLog();
            qCInfo(lcDecoration) << "first";
            // The newline inside the message comes out as a space, which keeps one message to one
            // line.
            qCWarning(lcShell) << "second\nline";
        }
        // Once the scope ends, the folder is back to the user data folder, and the message after
        // it does not reach this file.
        QCOMPARE(toolkit::logFolder(), toolkit::userDataFolder());
        qCInfo(lcDecoration) << "after the end";

        const QList<QByteArray> lines = readFile(path).split('\n');
        QCOMPARE(lines.size(), 3); // the last one empty
        QVERIFY2(lines[0].endsWith(" I ordalo.decoration: first"), lines[0].constData());
        QVERIFY2(lines[1].endsWith(" W ordalo.shell: second line"), lines[1].constData());
        QVERIFY(lines[2].isEmpty());
        QCOMPARE(QFileInfo(path).permissions() & kOthers, QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
