#include "net/transfer.h"

#include "net/cookiejar.h"
#include "net/curlhandles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// ---- limits ----------------------------------------------------------------------------

std::mutex g_limitsMutex;
Limits g_limits;

Limits currentLimits()
{
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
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

bool isHttpUrl(const QByteArray& url)
{
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

// ---- cookies ---------------------------------------------------------------------------

class CookieAccess
{
public:
    virtual ~CookieAccess() = default;
    virtual QByteArray header(const QUrl& url) = 0;
    virtual void store(const QUrl& url, const QList<QByteArray>& setCookieValues) = 0;
};

class JarAccess final : public CookieAccess
{
public:
    QByteArray header(const QUrl& url) override { return CookieJar::instance().cookieHeaderFor(url); }
    void store(const QUrl& url, const QList<QByteArray>& values) override
    {
        CookieJar::instance().storeFromResponse(url, values);
    }
};

// ---- one hop ---------------------------------------------------------------------------

struct HopState
{
    qint64 maxBodyBytes = 0;
    QByteArray body;
    bool capped = false;
    qint64 bytesReceived = 0; // headers and body: what the idle time-out counts
    QByteArray statusLine;
    QList<QByteArray> setCookies;
};

size_t onBody(char* data, size_t size, size_t count, void* userData)
{
    auto* hop = static_cast<HopState*>(userData);
    const qint64 n = qint64(size * count);
    hop->bytesReceived += n;
    const qint64 room = hop->maxBodyBytes - hop->body.size();
    if (n > room) {
        // An answer beyond the cap ends here, with what fits.
        hop->body.append(data, std::max<qint64>(room, 0));
        hop->capped = true;
        return 0;
    }
    hop->body.append(data, n);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* userData)
{
    auto* hop = static_cast<HopState*>(userData);
    const qint64 n = qint64(size * count);
    hop->bytesReceived += n;
    const QByteArray line = QByteArray(data, n).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after an interim one, say): only the last one counts.
        hop->statusLine = line;
        hop->setCookies.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        if (line.first(colon).trimmed().compare("set-cookie", Qt::CaseInsensitive) == 0)
            hop->setCookies.append(line.sliced(colon + 1).trimmed());
    }
    return size * count;
}

struct HopOutcome
{
    bool completed = false;
    bool cancelled = false;
    long status = 0;
    QByteArray redirectUrl;
    QString errorText;
};

struct HopRequest
{
    QByteArray method;
    QByteArray url;
    QList<QByteArray> headerLines;
    QByteArray body;
    bool http10 = false;
    QByteArray userAgent;
    QByteArray cookieHeader;
    int readBlockBytes = 0;
};

// Handles window events between two short waits on the peer (UI thread only).
using PumpFn = void (*)();

void pumpWindowEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// How long the UI thread waits on the peer before it looks at window events again.
constexpr std::chrono::milliseconds kPumpInterval{10};

HopOutcome runHop(CURLM* multi, const HopRequest& request, const Limits& limits, HopState& hop,
                  const ProgressFn& progress, const std::atomic_bool* cancel, PumpFn pump)
{
    HopOutcome outcome;
    // Declared before the handle, so that they outlive it.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        outcome.errorText = u"the transfer could not be set up"_s;
        return outcome;
    }
    CURL* h = easy.get();

    curl_easy_setopt(h, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // followed below, hop by hop, with cookies
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE,
                     long(std::clamp(request.readBlockBytes, 1024, CURL_MAX_READ_SIZE)));
    if (request.http10)
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    if (!request.userAgent.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.constData());
    if (!request.cookieHeader.isEmpty())
        curl_easy_setopt(h, CURLOPT_COOKIE, request.cookieHeader.constData());

    const bool hasBody = request.method != "GET" && request.method != "HEAD";
    // A request with a body is never sent on a used connection: if the peer closed that
    // connection meanwhile, libcurl would send the body a second time.
    if (limits.reuseConnections && !hasBody) {
        if (CURLSH* share = sharedConnections())
            curl_easy_setopt(h, CURLOPT_SHARE, share);
    }
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    }

    for (const QByteArray& line : request.headerLines) {
        if (!appendHeader(headers, line)) {
            outcome.errorText = u"the transfer could not be set up"_s;
            return outcome;
        }
    }
    if (hasBody && !appendHeader(headers, "Expect:")) { // the body goes out with the request
        outcome.errorText = u"the transfer could not be set up"_s;
        return outcome;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    MultiMembership membership(multi, h);
    if (!membership.added()) {
        outcome.errorText = u"the transfer could not be set up"_s;
        return outcome;
    }

    const auto pollInterval =
        pump ? kPumpInterval
             : std::chrono::milliseconds(std::clamp<qint64>(limits.idleTimeout.count() / 4, 10, 100));
    auto windowStart = Clock::now();
    qint64 windowStartBytes = 0;
    auto lastProgress = Clock::time_point{};
    qint64 reportedBytes = -1;
    CURLcode result = CURLE_OK;
    bool done = false;

    while (!done) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            outcome.errorText = QString::fromUtf8(curl_multi_strerror(mc));
            return outcome;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                result = message->data.result;
                done = true;
            }
        }
        const auto now = Clock::now();
        curl_off_t sent = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);

        if (progress && hop.body.size() != reportedBytes &&
            (done || now - lastProgress >= std::chrono::milliseconds(50))) {
            curl_off_t total = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            progress(hop.body.size(), total);
            reportedBytes = hop.body.size();
            lastProgress = now;
        }
        if (done)
            break;

        if (cancel && cancel->load()) {
            outcome.cancelled = true;
            outcome.errorText = u"cancelled"_s;
            return outcome;
        }
        // Too few bytes, either way, over one idle period ends the transfer with what came.
        const qint64 moved = hop.bytesReceived + qint64(sent);
        const auto windowLength = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart);
        if (windowLength >= limits.idleTimeout) {
            if ((moved - windowStartBytes) * 1000 < qint64(limits.lowSpeedBytes) * windowLength.count()) {
                outcome.errorText = u"the peer went quiet"_s;
                return outcome;
            }
            windowStart = now;
            windowStartBytes = moved;
        }
        if (pump) {
            // A nested handler may run for long (a whole request, a message box); that time is
            // not the peer's silence.
            const auto before = Clock::now();
            pump();
            windowStart += Clock::now() - before;
        }
        curl_multi_poll(multi, nullptr, 0, int(pollInterval.count()), nullptr);
    }

    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
    if (result != CURLE_OK) {
        if (hop.capped)
            outcome.errorText = u"the answer is larger than allowed"_s;
        else
            outcome.errorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        return outcome;
    }
    outcome.completed = true;
    char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        outcome.redirectUrl = QByteArray(location);
    return outcome;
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

Response performWith(const Request& request, CookieAccess* cookies, const ProgressFn& progress,
                     const std::atomic_bool* cancel, PumpFn pump)
{
    Response response;
    if (!isHttpUrl(request.url)) {
        response.errorText = u"only http and https addresses are fetched"_s;
        return response;
    }
    initCurlOnce();
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        response.errorText = u"the transfer could not be set up"_s;
        return response;
    }
    const Limits limits = currentLimits();

    HopRequest hopRequest;
    hopRequest.method = request.method.toUpper();
    hopRequest.url = wireUrl(request.url);
    for (const QByteArray& line : request.headerLines) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            hopRequest.headerLines.append(trimmed);
    }
    hopRequest.body = request.body;
    hopRequest.http10 = request.http10;
    hopRequest.userAgent = request.userAgent;
    hopRequest.readBlockBytes = request.readBlockBytes;

    for (int redirects = 0;; ++redirects) {
        const QUrl hopUrl = QUrl::fromEncoded(hopRequest.url);
        hopRequest.cookieHeader = cookies ? cookies->header(hopUrl) : QByteArray();
        HopState hop;
        hop.maxBodyBytes = limits.maxBodyBytes;
        const HopOutcome outcome = runHop(multi.get(), hopRequest, limits, hop, progress, cancel, pump);
        if (cookies && !hop.setCookies.isEmpty())
            cookies->store(hopUrl, hop.setCookies);

        response.status = outcome.status;
        response.statusText = outcome.completed ? statusTextOf(hop.statusLine, outcome.status) : QString();
        response.body = std::move(hop.body);
        if (!outcome.completed) {
            response.errorText = outcome.errorText;
            return response;
        }

        const long s = outcome.status;
        const bool redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
        // A redirect elsewhere than http or https is not followed: its answer is the answer.
        if (!redirect || outcome.redirectUrl.isEmpty() || !isHttpUrl(outcome.redirectUrl)) {
            response.completed = true;
            return response;
        }
        if (redirects >= limits.maxRedirects) {
            response = Response();
            response.status = s;
            response.errorText = u"too many redirects"_s;
            return response;
        }
        // As browsers do: 303, and 301/302 after a POST, continue as a GET without the body.
        if (s == 303 || ((s == 301 || s == 302) && hopRequest.method == "POST")) {
            if (hopRequest.method != "HEAD")
                hopRequest.method = "GET";
            hopRequest.body.clear();
            hopRequest.headerLines.removeIf([](const QByteArray& line) {
                return hasHeaderNamed(line, "Content-Type") || hasHeaderNamed(line, "Content-Length");
            });
        }
        hopRequest.url = outcome.redirectUrl;
    }
}

bool onJarThread()
{
    return QCoreApplication::instance() && CookieJar::instance().thread() == QThread::currentThread();
}

// The jar answers only on its own thread; elsewhere a request goes without cookies.
Response performHere(const Request& request, const ProgressFn& progress, const std::atomic_bool* cancel,
                     PumpFn pump)
{
    if (request.useCookieJar && onJarThread()) {
        JarAccess jar;
        return performWith(request, &jar, progress, cancel, pump);
    }
    return performWith(request, nullptr, progress, cancel, pump);
}

} // namespace

const Limits& limits()
{
    return g_limits;
}

void setLimitsForTesting(const Limits& l)
{
    std::lock_guard lock(g_limitsMutex);
    g_limits = l;
}

Response perform(const Request& request, const ProgressFn& progress, const std::atomic_bool* cancel)
{
    return performHere(request, progress, cancel, nullptr);
}

Response performPumping(const Request& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return perform(request);

    // The transfer runs here, on the UI thread, and window events are handled between short
    // waits on the peer. The answer then wakes this thread itself: a worker thread would
    // need a second wake-up, whose scheduling delay every request would pay.
    return performHere(request, {}, nullptr, &pumpWindowEvents);
}

} // namespace net
