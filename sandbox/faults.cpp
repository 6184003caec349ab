/*
 * Names the fault kinds, keeps the list of set faults with their ids and use counts, and changes
 * an answer when a fault hits. FaultList::take picks the first fault that matches a request and
 * counts one use; applyFault then waits out any latency and answers according to the kind. Some
 * kinds call `serve` for the normal answer and then change it; others answer without it. pause and
 * hangWhile wait on State::wake under State::mutex, so a stop or the fault's removal ends the
 * wait.
 */
#include "sandbox/faults.h"

#include "sandbox/httpserver.h"
#include "sandbox/pages.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

#include <random>

using namespace Qt::StringLiterals;

namespace sandbox {

// None is called "latency": such a fault only delays the normal answer.
QString Fault::kindName(Kind kind)
{
    switch (kind) {
    case Kind::None:
        return u"latency"_s;
    case Kind::Status:
        return u"status"_s;
    case Kind::Truncate:
        return u"truncate"_s;
    case Kind::Drop:
        return u"drop"_s;
    case Kind::Garbage:
        return u"garbage"_s;
    case Kind::Huge:
        return u"huge"_s;
    case Kind::Hang:
        return u"hang"_s;
    case Kind::Expired:
        return u"expired"_s;
    case Kind::Redirect:
        return u"redirect"_s;
    case Kind::Refuse:
        return u"refuse"_s;
    case Kind::Halve:
        return u"halve"_s;
    case Kind::Limited:
        return u"limited"_s;
    }
    return {};
}

std::optional<Fault::Kind> Fault::kindFromName(const QString& name)
{
    // A kind missing from this list could not be named back; an unknown name gives nullopt.
    for (const Kind k : {Kind::None, Kind::Status, Kind::Truncate, Kind::Drop, Kind::Garbage, Kind::Huge,
                         Kind::Hang, Kind::Expired, Kind::Redirect, Kind::Refuse, Kind::Halve, Kind::Limited})
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

int FaultList::add(const Fault& fault)
{
    const int id = m_nextId++;
    m_faults.append({id, fault});
    return id;
}

void FaultList::remove(int id)
{
    m_faults.removeIf([id](const auto& f) { return f.first == id; });
}

void FaultList::clear()
{
    m_faults.clear();
}

bool FaultList::contains(int id) const
{
    for (const auto& f : m_faults)
        if (f.first == id)
            return true;
    return false;
}

std::optional<std::pair<int, Fault>> FaultList::take(Service service, const QByteArray& path, int shopId)
{
    for (auto& [id, f] : m_faults) {
        // An unset service, shopId 0 or an empty prefix matches anything; times 0 means used up,
        // and a negative count never runs out. Example: times 2 hits twice, then is skipped.
        if ((f.service && *f.service != service) || !path.startsWith(f.pathPrefix) || f.times == 0 ||
            (f.shopId != 0 && f.shopId != shopId))
            continue;
        if (f.times > 0)
            --f.times;
        // The copy returned already carries the lowered count; a used-up fault stays in the list,
        // so contains still finds it.
        return std::pair{id, f};
    }
    return std::nullopt;
}

namespace {

// False when the sandbox began stopping during the pause.
bool pause(State& state, int ms)
{
    std::unique_lock lock(state.mutex);
    // wait_for gives back the predicate's value, true once stopping is set, so the result is
    // inverted.
    return !state.wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state.stopping.load(); });
}

void hangWhile(State& state, int faultId)
{
    std::unique_lock lock(state.mutex);
    // Only removal or a stop ends the hang; a used-up count does not.
    state.wake.wait(lock, [&] { return state.stopping.load() || !state.faults.contains(faultId); });
}

void dropConnection()
{
    // The connection's stream refuses writes once drop is set; with no connection this has no
    // effect.
    if (Connection* c = currentConnection())
        c->drop = true;
}

auto filler(State& state, qint64 total, bool random)
{
    // Gives a content provider that writes `total` bytes in chunks of at most 64 KiB. Example: for
    // 100000 it writes 65536, then 34464. Each byte is random or part of the repeated GBK page,
    // the last copy cut short to fit.
    return [&state, total, random, gen = std::mt19937(std::random_device{}())](
               size_t offset, size_t, httplib::DataSink& sink) mutable {
        // Returning false ends the answer early when the sandbox is stopping.
        if (state.stopping.load())
            return false;
        static const std::string page = str(toGbk(u"<p>沙盒填充内容 sandbox filler ...</p>\n"_s));
        std::string chunk;
        const size_t n = std::min<size_t>(64 * 1024, static_cast<size_t>(total) - offset);
        chunk.reserve(n);
        while (chunk.size() < n) {
            if (random)
                chunk.push_back(static_cast<char>(gen() & 0xFF));
            else
                chunk.append(page, 0, std::min(page.size(), n - chunk.size()));
        }
        return sink.write(chunk.data(), chunk.size());
    };
}

} // namespace

void applyFault(State& state, int faultId, const Fault& f, httplib::Response& res,
                const std::function<void()>& serve, const QByteArray& loginAddress)
{
    // Latency comes before every kind; a stop during the pause drops the connection instead of
    // answering.
    if (f.latencyMs > 0 && !pause(state, f.latencyMs)) {
        dropConnection();
        return;
    }
    switch (f.kind) {
    case Fault::Kind::None:
        serve();
        return;
    case Fault::Kind::Status:
        sendGbk(res, messagePage(u"错误 %1"_s.arg(f.status), u"沙盒按要求返回了这个错误页面。"_s),
                "text/html", f.status);
        return;
    case Fault::Kind::Drop:
        dropConnection();
        return;
    case Fault::Kind::Garbage:
    case Fault::Kind::Huge:
        res.status = 200;
        // A negative byte count is taken as 0: an empty 200 answer.
        res.set_content_provider(static_cast<size_t>(std::max<qint64>(0, f.bytes)), "text/html; charset=GBK",
                                 filler(state, std::max<qint64>(0, f.bytes), f.kind == Fault::Kind::Garbage));
        return;
    case Fault::Kind::Hang:
        // Runs without the lock held; serve() locks again once the hang ends.
        hangWhile(state, faultId);
        if (state.stopping.load()) {
            dropConnection();
            return;
        }
        serve();
        return;
    case Fault::Kind::Expired:
        res.set_redirect(str(loginAddress));
        return;
    case Fault::Kind::Redirect:
        res.set_redirect(str(f.location));
        return;
    case Fault::Kind::Halve:
        serve();
        // Cuts the served body in half afterwards; the headers the handler set are kept.
        res.body.resize(res.body.size() / 2);
        return;
    case Fault::Kind::Refuse:
        sendGbk(res, jsonAnswer(false, u"沙盒按要求拒绝了这次修改。"_s), "application/json");
        return;
    case Fault::Kind::Limited:
        res.set_content(
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>7</code>"
            "<msg>App Call Limited</msg><sub_code>accesscontrol.limited-by-app-access-count</sub_code>"
            "<sub_msg>This ban will last for 1 more seconds</sub_msg></error_response>",
            "text/xml;charset=UTF-8");
        return;
    case Fault::Kind::Truncate: {
        serve();
        if (res.body.empty())
            return;
        // The body moves into a shared pointer so the provider can still read it after applyFault
        // returns. Content-Type is removed because set_content_provider sets it again from `type`.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        // The full size is announced but only half is sent. Example: a 1000-byte body declares
        // 1000 bytes and sends 500.
        res.set_content_provider(body->size(), type, [body](size_t offset, size_t, httplib::DataSink& sink) {
            const size_t half = body->size() / 2;
            // A later call at or past half writes nothing.
            if (offset < half)
                sink.write(body->data() + offset, half - offset);
            return false; // the rest never comes: the connection closes short
        });
        return;
    }
    }
}

} // namespace sandbox
