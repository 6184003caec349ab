#include "net/hop.h"

#include "net/curlhandles.h"
#include "net/idlewindow.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// How long the UI thread waits on the peer before it looks at window events again.
constexpr std::chrono::milliseconds kPumpInterval{10};

// Filled by libcurl's callbacks while the hop runs.
struct HopSink
{
    qint64 maxBodyBytes = 0;
    bool capped = false;
    qint64 bytesReceived = 0; // headers and body: what the idle time-out counts
    HopAnswer answer;
};

size_t onBody(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<HopSink*>(userData);
    const qint64 n = qint64(size * count);
    sink->bytesReceived += n;
    QByteArray& body = sink->answer.body;
    const qint64 room = sink->maxBodyBytes - body.size();
    if (n > room) {
        // An answer beyond the cap ends here, with what fits.
        body.append(data, std::max<qint64>(room, 0));
        sink->capped = true;
        return 0;
    }
    body.append(data, n);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<HopSink*>(userData);
    const qint64 n = qint64(size * count);
    sink->bytesReceived += n;
    const QByteArray line = QByteArray(data, n).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after an interim one, say): only the last one counts.
        sink->answer.statusLine = line;
        sink->answer.setCookies.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        if (line.first(colon).trimmed().compare("set-cookie", Qt::CaseInsensitive) == 0)
            sink->answer.setCookies.append(line.sliced(colon + 1).trimmed());
    }
    return size * count;
}

// The peer's certificate was checked and refused; the handshake ended before any request.
bool isCertificateRefusal(CURLcode result)
{
    return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
           result == CURLE_SSL_ISSUER_ERROR || result == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

// An easy handle set up for one hop, with what libcurl reads through it while the hop runs.
struct HopHandle
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    EasyHandle easy; // last, so that it goes before what it points at
};

bool configureHop(HopHandle& handle, const HopRequest& request, const Limits& limits, HopSink& sink)
{
    handle.easy.reset(curl_easy_init());
    if (!handle.easy)
        return false;
    CURL* h = handle.easy.get();

    curl_easy_setopt(h, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, handle.errorBuffer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // followed hop by hop, with cookies
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE,
                     long(std::clamp(request.readBlockBytes, 1024, CURL_MAX_READ_SIZE)));
    if (request.http10)
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    if (!request.userAgent.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.constData());
    if (!request.cookieHeader.isEmpty())
        curl_easy_setopt(h, CURLOPT_COOKIE, request.cookieHeader.constData());
    // libcurl verifies the peer and its host name by default; a named file replaces the
    // system's store rather than adding to it.
    if (!request.caFile.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.constData());
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }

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
        if (!appendHeader(handle.headers, line))
            return false;
    }
    if (hasBody && !appendHeader(handle.headers, "Expect:")) // the body goes out with the request
        return false;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle.headers.get());
    return true;
}

HopOutcome driveHop(CURLM* multi, HopHandle& handle, const HopSink& sink, const Limits& limits,
                    const ProgressFn& progress, const std::atomic_bool* cancel, PumpFn pump,
                    Clock::time_point& deadline)
{
    HopOutcome outcome;
    CURL* h = handle.easy.get();
    MultiMembership membership(multi, h);
    if (!membership.added()) {
        outcome.errorText = setupFailedText();
        return outcome;
    }

    const auto pollInterval =
        pump ? kPumpInterval
             : std::chrono::milliseconds(std::clamp<qint64>(limits.idleTimeout.count() / 4, 10, 100));
    IdleWindow idle(limits.idleTimeout, limits.lowSpeedBytes, Clock::now());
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

        const qint64 bodyBytes = sink.answer.body.size();
        if (progress && bodyBytes != reportedBytes &&
            (done || now - lastProgress >= std::chrono::milliseconds(50))) {
            curl_off_t total = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            progress(bodyBytes, total);
            reportedBytes = bodyBytes;
            lastProgress = now;
        }
        if (done)
            break;

        if (cancel && cancel->load()) {
            outcome.errorText = u"cancelled"_s;
            return outcome;
        }
        idle.moved(sink.bytesReceived + qint64(sent));
        if (idle.limitPassed(now)) {
            outcome.errorText = u"the peer went quiet"_s;
            return outcome;
        }
        if (now >= deadline) {
            outcome.errorText = deadlinePassedText();
            return outcome;
        }
        if (pump) {
            const auto before = Clock::now();
            pump();
            const auto spent = Clock::now() - before;
            idle.spentInHandlers(spent);
            if (deadline != Clock::time_point::max())
                deadline += spent;
        }
        const auto untilDeadline =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const auto wait = std::clamp(untilDeadline + std::chrono::milliseconds(1),
                                     std::chrono::milliseconds(0), pollInterval);
        curl_multi_poll(multi, nullptr, 0, int(wait.count()), nullptr);
    }

    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
    if (result != CURLE_OK) {
        const QString detail =
            QString::fromUtf8(handle.errorBuffer[0] ? handle.errorBuffer : curl_easy_strerror(result));
        if (sink.capped)
            outcome.errorText = u"the answer is larger than allowed"_s;
        else if (isCertificateRefusal(result)) {
            outcome.certificateRejected = true;
            outcome.errorText = u"the peer's certificate is not trusted, nothing was sent: "_s + detail;
        } else
            outcome.errorText = detail;
        return outcome;
    }
    outcome.completed = true;
    char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        outcome.redirectUrl = QByteArray(location);
    return outcome;
}

} // namespace

QString setupFailedText()
{
    return u"the transfer could not be set up"_s;
}

QString deadlinePassedText()
{
    return u"the request took longer than allowed"_s;
}

HopOutcome runHop(CURLM* multi, const HopRequest& request, const Limits& limits, const ProgressFn& progress,
                  const std::atomic_bool* cancel, PumpFn pump, DeadlineClock::time_point& deadline)
{
    HopSink sink; // before the handle, so that it outlives it
    sink.maxBodyBytes = limits.maxBodyBytes;
    HopHandle handle;
    HopOutcome outcome;
    if (configureHop(handle, request, limits, sink))
        outcome = driveHop(multi, handle, sink, limits, progress, cancel, pump, deadline);
    else
        outcome.errorText = setupFailedText();
    outcome.answer = std::move(sink.answer);
    return outcome;
}

} // namespace net
