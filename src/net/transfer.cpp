#include "net/transfer.h"

#include "net/cookiejar.h"
#include "net/curlhandles.h"
#include "net/hop.h"
#include "net/redirect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <mutex>
#include <optional>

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

// ---- the request, hop by hop -----------------------------------------------------------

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
        response.errorText = setupFailedText();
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
    hopRequest.caFile = currentCaFile();
    const std::chrono::milliseconds allowed = limits.deadlineFor(request.kind);
    DeadlineClock::time_point deadline =
        allowed.count() > 0 ? DeadlineClock::now() + allowed : DeadlineClock::time_point::max();

    const QByteArray firstUrl = hopRequest.url;
    bool credentials = true; // false for good once a redirect has left the first host
    for (int redirects = 0;; ++redirects) {
        // Nothing goes out once the caller has given up, not even the next hop of a redirect.
        if (cancel && cancel->load()) {
            response.errorText = u"cancelled"_s;
            return response;
        }
        const QUrl hopUrl = QUrl::fromEncoded(hopRequest.url);
        if (credentials && !keepsCredentials(firstUrl, hopRequest.url)) {
            credentials = false;
            hopRequest.headerLines.removeIf(isCredentialHeader);
        }
        hopRequest.cookieHeader = cookies && credentials ? cookies->header(hopUrl) : QByteArray();
        HopOutcome hop = runHop(multi.get(), hopRequest, limits, progress, cancel, pump, deadline);
        if (cookies && !hop.answer.setCookies.isEmpty())
            cookies->store(hopUrl, hop.answer.setCookies);

        response.status = hop.status;
        response.finalUrl = hopRequest.url;
        response.statusText = hop.completed ? statusTextOf(hop.answer.statusLine, hop.status) : QString();
        response.body = std::move(hop.answer.body);
        if (!hop.completed) {
            response.errorText = hop.errorText;
            response.certificateRejected = hop.certificateRejected;
            return response;
        }

        const RedirectDecision next =
            decideRedirect(hopRequest.method, hop.status, hop.redirectUrl, redirects, limits.maxRedirects);
        switch (next.step) {
        case RedirectStep::Stop:
            response.completed = true;
            return response;
        case RedirectStep::TooMany:
            response = Response();
            response.status = hop.status;
            response.finalUrl = hopRequest.url;
            response.errorText = u"too many redirects"_s;
            return response;
        case RedirectStep::Follow:
            break;
        }
        hopRequest.method = next.method;
        if (next.dropBody) {
            hopRequest.body.clear();
            hopRequest.headerLines.removeIf([](const QByteArray& line) {
                return hasHeaderNamed(line, "Content-Type") || hasHeaderNamed(line, "Content-Length");
            });
        }
        hopRequest.url = next.url;
    }
}

bool onJarThread()
{
    return QCoreApplication::instance() && CookieJar::instance().thread() == QThread::currentThread();
}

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
Response performHere(const Request& request, const ProgressFn& progress, const std::atomic_bool* cancel,
                     PumpFn pump)
{
    QElapsedTimer timer;
    timer.start();
    std::optional<JarAccess> jar;
    if (request.useCookieJar && onJarThread())
        jar.emplace();
    Response response = performWith(request, jar ? &*jar : nullptr, progress, cancel, pump);
    logRequest(request, response, timer.elapsed());
    return response;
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
    return performHere(request, progress, cancel, nullptr);
}

Response performPumping(const Request& request, const std::atomic_bool* cancel)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return perform(request, {}, cancel);

    // The transfer runs here, on the UI thread, and window events are handled between short
    // waits on the peer. The answer then wakes this thread itself: a worker thread would
    // need a second wake-up, whose scheduling delay every request would pay.
    return performHere(request, {}, cancel, &pumpWindowEvents);
}

} // namespace net
