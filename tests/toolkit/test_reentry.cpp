#include "toolkit/reentry.h"

#include <QTest>
#include <functional>

using toolkit::Reentry;

namespace {

// A handler that waits for an answer the way a request does: `wait` stands for the window
// events that run meanwhile, and may enter the handler again.
struct Handler
{
    Reentry guard;
    std::function<void(int)> wait;
    QList<int> started;
    QList<int> applied;
    QList<int> refused;

    void refusingClick(int n)
    {
        const Reentry::Entry entry(guard);
        if (entry.nested()) {
            refused.append(n);
            return;
        }
        started.append(n);
        if (wait)
            wait(n);
        applied.append(n);
    }

    void newestWinsClick(int n)
    {
        const Reentry::Entry entry(guard);
        started.append(n);
        if (wait)
            wait(n);
        if (entry.superseded())
            return;
        applied.append(n);
    }
};

} // namespace

class TestReentry : public QObject
{
    Q_OBJECT
private slots:
    void aLoneEntryIsNeitherNestedNorSuperseded()
    {
        Reentry guard;
        QVERIFY(!guard.active());
        {
            const Reentry::Entry entry(guard);
            QVERIFY(guard.active());
            QVERIFY(!entry.nested());
            QVERIFY(!entry.superseded());
        }
        QVERIFY(!guard.active());
        // Entries one after the other do not see each other.
        const Reentry::Entry next(guard);
        QVERIFY(!next.nested());
        QVERIFY(!next.superseded());
    }

    void anEntryInsideAnotherIsNested()
    {
        Reentry guard;
        const Reentry::Entry outer(guard);
        {
            const Reentry::Entry inner(guard);
            QVERIFY(inner.nested());
            QVERIFY(!inner.superseded());
            QVERIFY(outer.superseded());
        }
        // The inner one has returned; the outer one is still under way and stays overtaken.
        QVERIFY(guard.active());
        QVERIFY(outer.superseded());
        QVERIFY(!outer.nested());
    }

    void guardsDoNotSeeEachOther()
    {
        Reentry first;
        Reentry second;
        const Reentry::Entry a(first);
        const Reentry::Entry b(second);
        QVERIFY(!b.nested());
        QVERIFY(!a.superseded());
        QVERIFY(first.active() && second.active());
    }

    void aSecondClickWhileTheFirstWaitsIsRefused()
    {
        Handler h;
        h.wait = [&h](int n) {
            if (n == 1)
                h.refusingClick(2);
        };
        h.refusingClick(1);
        QCOMPARE(h.started, QList<int>({1}));
        QCOMPARE(h.applied, QList<int>({1}));
        QCOMPARE(h.refused, QList<int>({2}));
        QVERIFY(!h.guard.active());

        // Once the first has returned, the next click runs.
        h.wait = {};
        h.refusingClick(3);
        QCOMPARE(h.applied, QList<int>({1, 3}));
    }

    void theNewestChoiceWinsOverAnOlderAnswerArrivingLast()
    {
        Handler h;
        h.wait = [&h](int n) {
            if (n < 3)
                h.newestWinsClick(n + 1);
        };
        h.newestWinsClick(1);
        // All three asked; only the newest answer was applied, although it arrived first.
        QCOMPARE(h.started, QList<int>({1, 2, 3}));
        QCOMPARE(h.applied, QList<int>({3}));
        QVERIFY(!h.guard.active());
    }

    // What waits on a choice asks whether the answer that will count is still to come: an
    // older entry still under way, but overtaken, does not hold it up.
    void theLatestEntryTellsWhetherItsAnswerIsStillToCome()
    {
        Reentry guard;
        QVERIFY(!guard.latestUnderWay());
        const Reentry::Entry outer(guard);
        QVERIFY(guard.latestUnderWay());
        {
            const Reentry::Entry inner(guard);
            QVERIFY(guard.latestUnderWay());
        }
        QVERIFY(guard.active());
        QVERIFY(!guard.latestUnderWay());
    }

    void aLoneEntryIsUnderWayUntilItReturns()
    {
        Reentry guard;
        {
            const Reentry::Entry entry(guard);
            QVERIFY(guard.latestUnderWay());
        }
        QVERIFY(!guard.latestUnderWay());
    }
};

QTEST_GUILESS_MAIN(TestReentry)
#include "test_reentry.moc"
