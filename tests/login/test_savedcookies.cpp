// The file of saved cookies: written whole or not at all, one copy of the program at a time.

#include "login/browsercookies.h"
#include "support/files.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;
using loginmodule::writeSavedCookies;

namespace {

const QByteArray kOld = "a=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.taobao.com; path=/\n";

QByteArray manyCookies()
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "c" + QByteArray::number(i) + "=" + QByteArray(40, 'v') +
                "; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.taobao.com; path=/\n";
    return text;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestSavedCookies : public QObject
{
    Q_OBJECT

private slots:
    void writesTheWholeTextForTheOwnerAlone()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"ordalo-cookies.txt"_s);
        QVERIFY(writeFile(path, kOld));
        const QByteArray text = manyCookies();
        QVERIFY(writeSavedCookies(path, text));
        QCOMPARE(readFile(path), text);
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                                  QFileDevice::WriteOther | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
        // Neither the temporary file nor the lock stays behind.
        QCOMPARE(entries(folder.path()), QStringList{u"ordalo-cookies.txt"_s});
    }

    // Another copy of the program is saving: this save does not write over it.
    void aSaveUnderWayIsNotWrittenOver()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"ordalo-cookies.txt"_s);
        QVERIFY(writeFile(path, kOld));
        QLockFile otherCopy(path + ".lock"_L1);
        QVERIFY(otherCopy.tryLock(0));
        QVERIFY(!writeSavedCookies(path, manyCookies(), std::chrono::milliseconds(0)));
        QCOMPARE(readFile(path), kOld);
        otherCopy.unlock();
        QVERIFY(writeSavedCookies(path, manyCookies(), std::chrono::milliseconds(0)));
        QCOMPARE(readFile(path), manyCookies());
    }

    // The disk fills up in the middle of the text: the file keeps the cookies it held, whole.
    void neverHalfWritten()
    {
#ifndef Q_OS_LINUX
        QSKIP("the file size limit that stands for a full disk is Linux's");
#else
        QTemporaryDir folder;
        const QString path = folder.filePath(u"ordalo-cookies.txt"_s);
        QVERIFY(writeFile(path, kOld));
        const QByteArray text = manyCookies();

        // Writes beyond the limit fail with EFBIG, as on a full disk, instead of ending the process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        small.rlim_cur = static_cast<rlim_t>(text.size() / 3);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = writeSavedCookies(path, text);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!saved);
        QCOMPARE(readFile(path), kOld);
        QCOMPARE(entries(folder.path()), QStringList{u"ordalo-cookies.txt"_s});
#endif
    }
};

QTEST_GUILESS_MAIN(TestSavedCookies)
#include "test_savedcookies.moc"
