#include "net/transfer.h"

#include "net/cookiejar.h"
#include "net/curlhandles.h"
#include "net/hop.h"
#include "net/idlewindow.h"
#include "net/redirect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// Each request at information level, which the program's log turns on while it runs.
Q_LOGGING_CATEGORY(lcNet, "ordalo.net", QtWarningMsg)

namespace net {
namespace {

// ---- limits ----------------------------------------------------------------------------

std::mutex g_limitsMutex;
Limits g_limits;
QByteArray g_caFile; // under g_limitsMutex too

Limits currentLimits()
{
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

QByteArray currentCaFile()
{
    std::lock_guard lock(g_limitsMutex);
    return g_caFile;
}

// Addresses are handed over as built, a timestamp's space or GBK bytes included; on the wire
// such bytes travel percent-encoded. Everything else, '%' included, goes as it is.
QByteArray wireUrl(const QByteArray& url)
{
    QByteArray out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += "0123456789ABCDEF"[b >> 4];
            out += "0123456789ABCDEF"[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// ---- the flights: requests followed hop by hop on the thread's multi handle ---------------

using DeadlineClock = std::chrono::steady_clock;
// Handles window events between two short waits on the peers (UI thread only).
using PumpFn = void (*)();

void logRequest(const Request& request, const Response& response, qint64 elapsedMs);

void pumpWindowEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString statusTextOf(const QByteArray& statusLine, long status)
{
    // "HTTP/1.1 200 OK" -> "200 OK"
    const qsizetype space = statusLine.indexOf(' ');
    const QByteArray rest = space > 0 ? statusLine.sliced(space + 1).trimmed() : QByteArray();
    return rest.isEmpty() ? QString::number(status) : QString::fromLatin1(rest);
}

bool hasHeaderNamed(const QByteArray& line, QByteArrayView name)
{
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// How long the UI thread waits on the peers before it looks at window events again.
constexpr std::chrono::milliseconds kPumpInterval{10};

// One request from its first hop to its answer.
struct Flight
{
    Request request;
    ProgressFn progress;
    const std::atomic_bool* cancel = nullptr;
    CookieJar* jar = nullptr; // null: the request goes without cookies
    Limits limits;
    HopRequest hopRequest;
    QByteArray firstUrl;
    bool credentials = true; // false for good once a redirect has left the first host
    int redirects = 0;
    DeadlineClock::time_point deadline = DeadlineClock::time_point::max();
    std::optional<IdleWindow> idle;
    std::unique_ptr<Hop> hop;
    std::optional<CURLcode> hopDone; // libcurl has ended the hop under way
    bool started = false;
    bool finished = false;
    qint64 reportedBytes = -1;
    DeadlineClock::time_point lastProgress{};
    QElapsedTimer timer;
    Response response;
};

// The thread's multi handle and the hops running on it. A handler that runs while a request
// waits may send requests of its own: they run on the same handle, so the waiting request's
// transfers go on meanwhile, and each waiter moves on only its own flights.
class Engine
{
public:
    static Engine& forThisThread()
    {
        thread_local Engine engine;
        return engine;
    }

    // Runs the flights to their end, at most `atOnce` of them at the same time; `pump`, when
    // given, handles window events between short waits on the peers.
    void run(const std::vector<Flight*>& flights, int atOnce, PumpFn pump)
    {
        initCurlOnce();
        if (!m_multi)
            m_multi.reset(curl_multi_init());
        // The flights take their limits as they start; these are the ones in force now.
        const auto pollInterval = pump ? kPumpInterval
                                       : std::chrono::milliseconds(std::clamp<qint64>(
                                             currentLimits().idleTimeout.count() / 4, 10, 100));
        for (;;) {
            qsizetype running = 0;
            for (Flight* f : flights)
                running += f->started && !f->finished ? 1 : 0;
            for (Flight* f : flights) {
                if (running >= std::max(atOnce, 1))
                    break;
                if (!f->started) {
                    begin(*f);
                    running += f->finished ? 0 : 1;
                }
            }
            const QString multiError = perform();
            bool allDone = true;
            const auto now = DeadlineClock::now();
            for (Flight* f : flights) {
                if (!f->started || f->finished) {
                    allDone = allDone && f->finished;
                    continue;
                }
                if (f->hopDone)
                    advance(*f);
                else if (!multiError.isEmpty())
                    abandon(*f, multiError);
                else
                    watch(*f, now);
                allDone = allDone && f->finished;
            }
            if (allDone)
                return;
            if (pump) {
                const auto before = DeadlineClock::now();
                pump();
                const auto spent = DeadlineClock::now() - before;
                for (Flight* f : flights) {
                    if (f->idle)
                        f->idle->spentInHandlers(spent);
                    if (f->deadline != DeadlineClock::time_point::max())
                        f->deadline += spent;
                }
            }
            auto wait = pollInterval;
            for (const Flight* f : flights) {
                if (!f->started || f->finished)
                    continue;
                const auto untilDeadline =
                    std::chrono::duration_cast<std::chrono::milliseconds>(f->deadline - DeadlineClock::now());
                wait = std::clamp(untilDeadline + std::chrono::milliseconds(1), std::chrono::milliseconds(0),
                                  wait);
            }
            if (m_multi)
                curl_multi_poll(m_multi.get(), nullptr, 0, int(wait.count()), nullptr);
        }
    }

private:
    ~Engine() = default;

    // Moves every transfer of the handle on; why the handle itself failed, if it did.
    QString perform()
    {
        if (!m_multi)
            return setupFailedText();
        QString error;
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(m_multi.get(), &running); mc != CURLM_OK)
            error = QString::fromUtf8(curl_multi_strerror(mc));
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Flight* owner = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(m_multi.get(), message->easy_handle);
            // Whichever waiter reads the message, the flight's own waiter moves it on.
            if (owner)
                owner->hopDone = result;
        }
        return error;
    }

    void begin(Flight& f)
    {
        f.started = true;
        f.timer.start();
        const Request& request = f.request;
        if (!isHttpUrl(request.url)) {
            f.response.errorText = u"only http and https addresses are fetched"_s;
            finish(f);
            return;
        }
        if (!m_multi) {
            f.response.errorText = setupFailedText();
            finish(f);
            return;
        }
        f.limits = currentLimits();
        HopRequest& hop = f.hopRequest;
        hop.method = request.method.toUpper();
        hop.url = wireUrl(request.url);
        for (const QByteArray& line : request.headerLines) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                hop.headerLines.append(trimmed);
        }
        hop.body = request.body;
        hop.http10 = request.http10;
        hop.userAgent = request.userAgent;
        hop.readBlockBytes = request.readBlockBytes;
        hop.caFile = currentCaFile();
        const std::chrono::milliseconds allowed = f.limits.deadlineFor(request.kind);
        f.deadline = allowed.count() > 0 ? DeadlineClock::now() + allowed : DeadlineClock::time_point::max();
        f.firstUrl = hop.url;
        startHop(f);
    }

    void startHop(Flight& f)
    {
        // Nothing goes out once the caller has given up, not even the next hop of a redirect.
        if (f.cancel && f.cancel->load()) {
            f.response.errorText = u"cancelled"_s;
            finish(f);
            return;
        }
        HopRequest& hop = f.hopRequest;
        if (f.credentials && !keepsCredentials(f.firstUrl, hop.url)) {
            f.credentials = false;
            hop.headerLines.removeIf(isCredentialHeader);
        }
        const QUrl hopUrl = QUrl::fromEncoded(hop.url);
        hop.cookieHeader = f.jar && f.credentials ? f.jar->cookieHeaderFor(hopUrl) : QByteArray();
        f.hop = std::make_unique<Hop>(hop, f.limits);
        f.hopDone.reset();
        f.reportedBytes = -1;
        f.lastProgress = {};
        f.idle.emplace(f.limits.idleTimeout, f.limits.lowSpeedBytes, DeadlineClock::now());
        CURL* easy = f.hop->easy();
        if (easy)
            curl_easy_setopt(easy, CURLOPT_PRIVATE, &f);
        if (!easy || curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) {
            endHop(f, f.hop->abandon(setupFailedText()));
            return;
        }
    }

    // Progress, the caller's cancel, the idle time-out and the deadline of a hop under way.
    void watch(Flight& f, DeadlineClock::time_point now)
    {
        report(f, now, false);
        if (f.cancel && f.cancel->load())
            return abandon(f, u"cancelled"_s);
        f.idle->moved(f.hop->bytesMoved());
        if (f.idle->limitPassed(now))
            return abandon(f, u"the peer went quiet"_s);
        if (now >= f.deadline)
            return abandon(f, deadlinePassedText());
    }

    void report(Flight& f, DeadlineClock::time_point now, bool hopEnded)
    {
        const qint64 bodyBytes = f.hop->bodyBytes();
        if (f.progress && bodyBytes != f.reportedBytes &&
            (hopEnded || now - f.lastProgress >= std::chrono::milliseconds(50))) {
            f.progress(bodyBytes, f.hop->announcedLength());
            f.reportedBytes = bodyBytes;
            f.lastProgress = now;
        }
    }

    void abandon(Flight& f, const QString& why)
    {
        if (CURL* easy = f.hop->easy())
            curl_multi_remove_handle(m_multi.get(), easy);
        endHop(f, f.hop->abandon(why));
    }

    // The hop libcurl has ended: its cookies kept, then the answer, or the next hop.
    void advance(Flight& f)
    {
        report(f, DeadlineClock::now(), true);
        endHop(f, f.hop->finish(*f.hopDone));
    }

    void endHop(Flight& f, HopOutcome hop)
    {
        f.hop.reset();
        f.hopDone.reset();
        HopRequest& hopRequest = f.hopRequest;
        if (f.jar && !hop.answer.setCookies.isEmpty())
            f.jar->storeFromResponse(QUrl::fromEncoded(hopRequest.url), hop.answer.setCookies);

        Response& response = f.response;
        response.status = hop.status;
        response.finalUrl = hopRequest.url;
        response.statusText = hop.completed ? statusTextOf(hop.answer.statusLine, hop.status) : QString();
        response.body = std::move(hop.answer.body);
        if (!hop.completed) {
            response.errorText = hop.errorText;
            response.certificateRejected = hop.certificateRejected;
            return finish(f);
        }
        const RedirectDecision next = decideRedirect(hopRequest.method, hop.status, hop.redirectUrl,
                                                     f.redirects, f.limits.maxRedirects);
        switch (next.step) {
        case RedirectStep::Stop:
            response.completed = true;
            return finish(f);
        case RedirectStep::TooMany:
            response = Response();
            response.status = hop.status;
            response.finalUrl = hopRequest.url;
            response.errorText = u"too many redirects"_s;
            return finish(f);
        case RedirectStep::Follow:
            break;
        }
        ++f.redirects;
        hopRequest.method = next.method;
        if (next.dropBody) {
            hopRequest.body.clear();
            hopRequest.headerLines.removeIf([](const QByteArray& line) {
                return hasHeaderNamed(line, "Content-Type") || hasHeaderNamed(line, "Content-Length");
            });
        }
        hopRequest.url = next.url;
        startHop(f);
    }

    void finish(Flight& f)
    {
        f.finished = true;
        logRequest(f.request, f.response, f.timer.elapsed());
    }

    MultiHandle m_multi;
};

// The log names the request by host and path alone: the query holds sids and tokens, and
// headers and bodies hold cookies and form values.
void logRequest(const Request& request, const Response& response, qint64 elapsedMs)
{
    const QUrl url = QUrl::fromEncoded(wireUrl(request.url));
    QString where = url.host();
    if (url.port() != -1)
        where += u':' + QString::number(url.port());
    where += url.path(QUrl::FullyEncoded);
    const QString method = QString::fromLatin1(request.method.toUpper());
    if (response.completed)
        qCInfo(lcNet).noquote() << method << where << response.status << u"%1 ms"_s.arg(elapsedMs);
    else
        qCWarning(lcNet).noquote() << method << where << response.status << u"%1 ms"_s.arg(elapsedMs)
                                   << u"failed:"_s << response.errorText;
}

// The jar answers only on its own thread; elsewhere a request goes without cookies.
CookieJar* jarFor(const Request& request)
{
    if (!request.useCookieJar || !QCoreApplication::instance())
        return nullptr;
    CookieJar* jar = request.cookieJar ? request.cookieJar : &CookieJar::instance();
    return jar->thread() == QThread::currentThread() ? jar : nullptr;
}

QList<Response> performAll(const QList<Request>& requests, const ProgressFn& progress,
                           const std::atomic_bool* cancel, int atOnce, PumpFn pump)
{
    std::vector<std::unique_ptr<Flight>> flights;
    std::vector<Flight*> mine;
    for (const Request& request : requests) {
        auto f = std::make_unique<Flight>();
        f->request = request;
        f->progress = progress;
        f->cancel = cancel;
        f->jar = jarFor(request);
        mine.push_back(f.get());
        flights.push_back(std::move(f));
    }
    Engine::forThisThread().run(mine, atOnce, pump);
    QList<Response> responses;
    responses.reserve(qsizetype(flights.size()));
    for (const auto& f : flights)
        responses.append(std::move(f->response));
    return responses;
}

bool onUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

std::chrono::milliseconds Limits::deadlineFor(RequestKind kind) const
{
    switch (kind) {
    case RequestKind::Page:
        return pageDeadline;
    case RequestKind::Form:
        return formDeadline;
    case RequestKind::Picture:
        return pictureDeadline;
    case RequestKind::Download:
        return downloadDeadline;
    }
    return pageDeadline;
}

const Limits& limits()
{
    return g_limits;
}

void setLimitsForTesting(const Limits& l)
{
    std::lock_guard lock(g_limitsMutex);
    g_limits = l;
}

void setTrustedCaFile(const QString& path)
{
    std::lock_guard lock(g_limitsMutex);
    g_caFile = QFile::encodeName(path);
}

QString trustedCaFile()
{
    std::lock_guard lock(g_limitsMutex);
    return QFile::decodeName(g_caFile);
}

Response perform(const Request& request, const ProgressFn& progress, const std::atomic_bool* cancel)
{
    return performAll({request}, progress, cancel, 1, nullptr).constFirst();
}

Response performPumping(const Request& request, const std::atomic_bool* cancel)
{
    if (!onUiThread())
        return perform(request, {}, cancel);
    // The transfer runs here, on the UI thread, and window events are handled between short
    // waits on the peer. The answer then wakes this thread itself: a worker thread would
    // need a second wake-up, whose scheduling delay every request would pay.
    return performAll({request}, {}, cancel, 1, &pumpWindowEvents).constFirst();
}

QList<Response> performTogether(const QList<Request>& requests, int atOnce, const std::atomic_bool* cancel)
{
    return performAll(requests, {}, cancel, atOnce, onUiThread() ? &pumpWindowEvents : nullptr);
}

bool pauseFor(std::chrono::milliseconds span, const std::atomic_bool* cancel)
{
    const auto until = DeadlineClock::now() + span;
    for (auto now = DeadlineClock::now(); now < until; now = DeadlineClock::now()) {
        if (cancel && *cancel)
            return false;
        if (onUiThread())
            pumpWindowEvents();
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(
            kPumpInterval.count(),
            std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1)));
    }
    return !(cancel && *cancel);
}

} // namespace net
