#pragma once

#include "sandbox/sandbox.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>
#include <utility>

namespace httplib {
struct Response;
}

// The faults set by tests or the control API, and how a fault that hit changes an answer.
namespace sandbox {

struct State;

// Guarded by State::mutex, like the rest of the state.
class FaultList
{
public:
    int add(const Fault& fault); // returns its id
    void remove(int id);
    void clear();
    bool contains(int id) const;
    // The first fault that matches, counted as used once.
    std::optional<std::pair<int, Fault>> take(Service service, const QByteArray& path, int shopId = 0);
    const QList<std::pair<int, Fault>>& all() const { return m_faults; }

private:
    QList<std::pair<int, Fault>> m_faults;
    int m_nextId = 1; // never reused, even after a reset
};

// Answers a request that fault `faultId` hit. `serve` gives the normal answer, for the
// kinds that need one (latency, hang, truncate); `loginAddress` is where an expired session
// is sent. Called without the lock held.
void applyFault(State& state, int faultId, const Fault& fault, httplib::Response& res,
                const std::function<void()>& serve, const QByteArray& loginAddress);

} // namespace sandbox
