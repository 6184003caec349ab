// One running copy per program folder: a later copy asks the running one to show itself.

#include "support/lockfiles.h"
#include "toolkit/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <future>

using namespace Qt::StringLiterals;
using toolkit::SingleInstance;

namespace {

// A copy started from `folder` in a process of its own: its own thread, which waits on the
// socket without an event loop, as a starting program does.
std::future<SingleInstance::Claim> startAnotherCopy(const QString& folder)
{
    return std::async(std::launch::async, [folder] {
        SingleInstance copy(folder);
        return copy.claim();
    });
}

bool isReady(const std::future<SingleInstance::Claim>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyAsksTheFirstToShow()
    {
        QTemporaryDir folder;
        SingleInstance first(folder.path());
        int requests = 0;
        connect(&first, &SingleInstance::showRequested, this, [&] { ++requests; });
        QCOMPARE(first.claim(), SingleInstance::Claim::Sole);
        QVERIFY(QFile::exists(SingleInstance::lockFilePathFor(folder.path())));

        auto second = startAnotherCopy(folder.path());
        QTRY_VERIFY(isReady(second));
        QCOMPARE(second.get(), SingleInstance::Claim::OtherShown);
        QCOMPARE(requests, 1);

        // The same folder by another name is the same folder.
        QVERIFY(QDir(folder.path()).mkdir(u"sub"_s));
        auto third = startAnotherCopy(folder.path() + "/sub/.."_L1);
        QTRY_VERIFY(isReady(third));
        QCOMPARE(third.get(), SingleInstance::Claim::OtherShown);
        QCOMPARE(requests, 2);
    }

    void foldersAreKeyedByTheirCanonicalPath()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(u"sub"_s));
        const QString key = SingleInstance::keyFor(folder.path());
        QCOMPARE(SingleInstance::keyFor(folder.path() + "/sub/.."_L1), key);
        QCOMPARE(SingleInstance::keyFor(folder.path() + u'/'), key);
#ifndef Q_OS_WIN
        const QString link = folder.filePath(u"link"_s);
        QVERIFY(QFile::link(folder.path(), link));
        QCOMPARE(SingleInstance::keyFor(link), key);
#endif
        QVERIFY(SingleInstance::keyFor(folder.filePath(u"sub"_s)) != key);
        QCOMPARE(SingleInstance::serverNameFor(folder.path()), "ordalo-"_L1 + key);
    }

    void copiesInOtherFoldersRunSideBySide()
    {
        QTemporaryDir one;
        QTemporaryDir other;
        SingleInstance first(one.path());
        SingleInstance second(other.path());
        int requests = 0;
        connect(&first, &SingleInstance::showRequested, this, [&] { ++requests; });
        QCOMPARE(first.claim(), SingleInstance::Claim::Sole);
        QCOMPARE(second.claim(), SingleInstance::Claim::Sole);
        QCOMPARE(requests, 0);
    }

    void theFolderIsFreeOnceTheCopyEnds()
    {
        QTemporaryDir folder;
        {
            SingleInstance first(folder.path());
            QCOMPARE(first.claim(), SingleInstance::Claim::Sole);
        }
        QVERIFY(!QFile::exists(SingleInstance::lockFilePathFor(folder.path())));
        SingleInstance next(folder.path());
        QCOMPARE(next.claim(), SingleInstance::Claim::Sole);
    }

    // A copy that died left its lock file: the next copy takes the folder over and answers
    // the copies after it.
    void staleLockIsTakenOver()
    {
        QTemporaryDir folder;
        const QString lock = SingleInstance::lockFilePathFor(folder.path());
        QVERIFY(writeStaleLockFile(lock, QCoreApplication::applicationName()));
        SingleInstance next(folder.path());
        int requests = 0;
        connect(&next, &SingleInstance::showRequested, this, [&] { ++requests; });
        QCOMPARE(next.claim(), SingleInstance::Claim::Sole);
        QVERIFY(QFile::exists(lock));

        auto later = startAnotherCopy(folder.path());
        QTRY_VERIFY(isReady(later));
        QCOMPARE(later.get(), SingleInstance::Claim::OtherShown);
        QCOMPARE(requests, 1);
    }

    // A copy that holds the folder but does not answer (hung, or its socket failed): the new
    // copy runs all the same and leaves that copy's lock alone.
    void silentHolderLetsTheCopyRun()
    {
        QTemporaryDir folder;
        QLockFile held(SingleInstance::lockFilePathFor(folder.path()));
        QVERIFY(held.tryLock(0));
        SingleInstance copy(folder.path());
        copy.setAnswerWait(std::chrono::milliseconds(0));
        QCOMPARE(copy.claim(), SingleInstance::Claim::Unguarded);
        QVERIFY(held.isLocked());
        QVERIFY(QFile::exists(SingleInstance::lockFilePathFor(folder.path())));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_singleinstance.moc"
