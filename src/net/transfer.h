#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>

class CookieJar;

// The one HTTP stack of the program, on libcurl. Every request, blocking or in the
// background, goes through perform() and is bounded by these limits.
namespace net {

// What a request is for, which sets how long it may take as a whole (Limits::deadlineFor).
enum class RequestKind
{
    Page,     // a GET of a page, a list, a feed or a detail: answers of a few KiB to a few hundred
    Form,     // a POST of the decoration: the site saves, or publishes the whole shop, before it answers
    Picture,  // a background read of a picture
    Download, // a background read of a new build: tens of MiB on a slow line
};

struct Limits
{
    std::chrono::milliseconds connectTimeout{10'000}; // name lookup and connection
    // A transfer that moves fewer than lowSpeedBytes per second on average over this long
    // (nothing at all, or a trickle) ends with what has arrived.
    std::chrono::milliseconds idleTimeout{30'000};
    long lowSpeedBytes = 16;
    int maxRedirects = 5; // only to http and https
    qint64 maxBodyBytes = 32LL * 1024 * 1024;
    // However its bytes move, a request ends by its deadline: a peer that trickles just above
    // lowSpeedBytes would otherwise hold it (and a window waiting on it) for weeks. Counted
    // from the request's start over every hop, less the time window handlers run inside it;
    // 0: none.
    std::chrono::milliseconds pageDeadline{60'000};
    // A publication re-renders the whole shop before it answers; it is allowed twice a page.
    std::chrono::milliseconds formDeadline{120'000};
    std::chrono::milliseconds pictureDeadline{60'000};
    // At 20 KiB/s a 32 MiB build takes about 27 minutes.
    std::chrono::milliseconds downloadDeadline{45 * 60'000};
    std::chrono::milliseconds deadlineFor(RequestKind kind) const;
    // GET and HEAD requests may reuse a connection that an earlier answer left open; a
    // request with a body always goes on a connection of its own.
    bool reuseConnections = true;
};
const Limits& limits();
void setLimitsForTesting(const Limits& l); // tests shorten the time-outs

// An https peer must show a certificate for its host that is valid now and issued by an
// authority the program trusts: one of the system's store, or, when this names a PEM file,
// one of the certificates in that file alone (tests, private deployments). Empty: the
// system's store. The start-up sets it from the settings; any thread may read it.
void setTrustedCaFile(const QString& path);
QString trustedCaFile();

struct Request
{
    QByteArray method = "GET";
    QByteArray url;                // complete; a space, control or non-ASCII byte is sent as %XX
    QList<QByteArray> headerLines; // "Name: value"; a line with a known name replaces it
    QByteArray body;
    bool http10 = false;
    QByteArray userAgent; // empty: no User-Agent header at all
    bool useCookieJar = true;
    // The jar whose cookies the request carries and keeps; null: the program's. A jar answers
    // only on its own thread: elsewhere the request goes without cookies.
    ::CookieJar* cookieJar = nullptr;
    int readBlockBytes = 2048; // receive buffer size (libcurl takes at least 1024)
    RequestKind kind = RequestKind::Page;
};

struct Response
{
    bool completed = false; // the transfer reached its end (whatever the status)
    long status = 0;
    QString statusText;  // of the last answer, e.g. "200 OK"; empty unless completed
    QByteArray body;     // what arrived, also after a failure part-way
    QString errorText;   // why it did not complete
    QByteArray finalUrl; // the address of the last hop, after any redirects, as sent
    // The peer's certificate was refused (unknown authority, expired, for another host), so
    // nothing of the request went out.
    bool certificateRejected = false;
};

using ProgressFn = std::function<void(qint64 received, qint64 total)>; // total -1: unknown

// Runs one request to its end on the calling thread. Any thread; never touches widgets.
// Cookies are taken from and stored into the program's CookieJar only when the call is on
// the thread that owns the jar (the UI thread).
Response perform(const Request& request, const ProgressFn& progress = {},
                 const std::atomic_bool* cancel = nullptr);

// On the UI thread: runs the transfer there and handles window events between short waits
// on the peer (a nested handler runs to its end before the transfer goes on), and returns
// when the transfer has ended. A handler that sets `cancel` while the transfer waits ends it
// at the next wait ("cancelled").
// On any other thread (a worker running one shop of several): the transfer runs on that
// thread's own multi handle and handles none of its events: a worker has no window to keep
// alive, and a handler run inside a request would be a reentry nobody there is written for.
// Another thread sets `cancel`, and the transfer ends at its next wait, as on the UI thread.
// Either way the request carries and keeps the cookies of its jar when the jar belongs to the
// calling thread (a worker makes its shop's jar itself), and goes without cookies otherwise.
Response performPumping(const Request& request, const std::atomic_bool* cancel = nullptr);

// The requests at the same time on the calling thread's one multi handle, at most `atOnce` of
// them under way, each followed hop by hop with its cookies and bounded by its own limits;
// events are handled between short waits on the UI thread only, as for performPumping. The
// responses in the order of the requests. `cancel` ends every one of them at its next wait.
QList<Response> performTogether(const QList<Request>& requests, int atOnce,
                                const std::atomic_bool* cancel = nullptr);

// Waits `span` without a request, as performPumping waits for one: window events are handled
// meanwhile on the UI thread. False, at once, when `cancel` is set.
bool pauseFor(std::chrono::milliseconds span, const std::atomic_bool* cancel = nullptr);

// Background read for the download control. Returns false, and calls nothing, when the
// address is empty or not an http/https address (as net/webaddress.h reads it). Otherwise
// exactly one `done` call follows, on receiver's thread, unless the receiver is destroyed
// first (the read is then cancelled).
bool startBackgroundRead(const QString& address, QObject* receiver, ProgressFn progress,
                         std::function<void(const Response&)> done, RequestKind kind = RequestKind::Picture);

// Runs a request as it is on a thread of its own (without the cookie jar, which only the UI
// thread may use) and hands its response to `done` on receiver's thread, unless the receiver
// is destroyed first (the request is then cancelled). Returns false, and calls nothing, when
// the thread cannot start.
bool startBackgroundRequest(const Request& request, QObject* receiver, ProgressFn progress,
                            std::function<void(const Response&)> done);

// Cancels and joins every background read; reads it cancels deliver no `done`. Runs by
// itself when the application object is destroyed; main() may call it earlier.
void shutdownBackgroundReads();

} // namespace net
