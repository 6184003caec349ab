#include "net/hop.h"

#include "net/curlhandles.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace net {
namespace {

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
    CURLSH* share = limits.reuseConnections && !hasBody ? sharedConnections() : nullptr;
    if (share) {
        curl_easy_setopt(h, CURLOPT_SHARE, share);
    } else {
        // The multi handle keeps connections of its own between transfers: a request that may
        // not use a used connection neither takes one nor leaves its own behind.
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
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

} // namespace

QString setupFailedText()
{
    return u"the transfer could not be set up"_s;
}

QString deadlinePassedText()
{
    return u"the request took longer than allowed"_s;
}

struct Hop::State
{
    HopSink sink; // before the handle, so that it outlives it
    HopHandle handle;
    bool configured = false;
};

Hop::Hop(const HopRequest& request, const Limits& limits) : m_state(std::make_unique<State>())
{
    m_state->sink.maxBodyBytes = limits.maxBodyBytes;
    m_state->configured = configureHop(m_state->handle, request, limits, m_state->sink);
}

Hop::~Hop() = default;

CURL* Hop::easy() const
{
    return m_state->configured ? m_state->handle.easy.get() : nullptr;
}

qint64 Hop::bytesMoved() const
{
    curl_off_t sent = 0;
    if (CURL* h = easy())
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
    return m_state->sink.bytesReceived + qint64(sent);
}

qint64 Hop::bodyBytes() const
{
    return m_state->sink.answer.body.size();
}

qint64 Hop::announcedLength() const
{
    curl_off_t total = -1;
    if (CURL* h = easy())
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    return qint64(total);
}

HopOutcome Hop::finish(CURLcode result)
{
    HopOutcome outcome;
    CURL* h = easy();
    if (!h)
        return abandon(setupFailedText());
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
    if (result != CURLE_OK) {
        const char* buffer = m_state->handle.errorBuffer;
        const QString detail = QString::fromUtf8(buffer[0] ? buffer : curl_easy_strerror(result));
        if (m_state->sink.capped)
            outcome.errorText = u"the answer is larger than allowed"_s;
        else if (isCertificateRefusal(result)) {
            outcome.certificateRejected = true;
            outcome.errorText = u"the peer's certificate is not trusted, nothing was sent: "_s + detail;
        } else
            outcome.errorText = detail;
    } else {
        outcome.completed = true;
        char* location = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            outcome.redirectUrl = QByteArray(location);
    }
    outcome.answer = std::move(m_state->sink.answer);
    return outcome;
}

HopOutcome Hop::abandon(const QString& why)
{
    HopOutcome outcome;
    outcome.errorText = why;
    outcome.answer = std::move(m_state->sink.answer);
    return outcome;
}

} // namespace net
