#pragma once

#include <QtGlobal>

namespace toolkit {

// Requests keep window events running while they wait, so a handler that reaches the network
// can be entered again before it returns: by a second click, a newer choice, the window's
// close. A Reentry belongs to one handler (or to one piece of state that handlers share), and
// the handler holds an Entry for as long as it works. The Entry tells it what happened
// meanwhile:
//
//  - a handler that must not nest leaves when another entry is still under way:
//        const toolkit::Reentry::Entry probe(m_probes);
//        if (probe.nested()) return;
//  - a handler whose newest call wins drops an answer that a later entry has overtaken:
//        const toolkit::Reentry::Entry choice(m_choices);
//        const Answer answer = fetch();
//        if (choice.superseded()) return;
//
// Whoever depends on such a handler's result asks latestUnderWay(): the answer that will be
// applied is still to come (answers that a later entry has overtaken do not count).
//
// Everything runs on the UI thread; nothing here locks.
class Reentry
{
public:
    class Entry
    {
    public:
        explicit Entry(Reentry& owner)
            : m_owner(owner), m_number(++owner.m_entered), m_nested(owner.m_underWay > 0)
        {
            ++owner.m_underWay;
            owner.m_latestUnderWay = true;
        }
        ~Entry()
        {
            --m_owner.m_underWay;
            if (!superseded())
                m_owner.m_latestUnderWay = false;
        }
        Q_DISABLE_COPY_MOVE(Entry)

        // Another entry had not returned yet when this one began.
        bool nested() const { return m_nested; }
        // A later entry has begun since this one (it may have returned already), so what this
        // one brings back is older than what the later one saw.
        bool superseded() const { return m_number != m_owner.m_entered; }

    private:
        Reentry& m_owner;
        quint64 m_number;
        bool m_nested;
    };

    Reentry() = default;
    Q_DISABLE_COPY_MOVE(Reentry)

    // Some entry has not returned yet.
    bool active() const { return m_underWay > 0; }
    // The latest entry has not returned yet.
    bool latestUnderWay() const { return m_latestUnderWay; }

private:
    quint64 m_entered = 0;
    int m_underWay = 0;
    bool m_latestUnderWay = false;
};

} // namespace toolkit
