#pragma once

#include <QString>
#include <atomic>
#include <functional>

class QObject;
namespace net {
struct Request;
struct Response;
} // namespace net

// Blocking requests for the UI thread. While one waits, window events keep being handled,
// so a click may run another handler in the middle of a request. Failures give empty text;
// nothing is retried and the HTTP status is not looked at here: an error page's body comes
// back like any other, and a caller that judges the request reads its HttpOutcome. Each
// request is bounded by the limits of net/transfer.h.

// How a request went, for callers that judge it; the text they get is the same either way.
struct HttpOutcome
{
    // In: a window handler that sets it ends the request at its next wait, and nothing more
    // goes out for it.
    const std::atomic_bool* cancel = nullptr;
    // Out:
    bool completed = false; // an answer arrived whole (whatever its status)
    long status = 0;        // of the last answer; 0 when none came
    QString errorText;      // why it did not complete
    QString finalAddress;   // where the last hop went, after any redirects
    // An https peer's certificate was refused: nothing of the request went out.
    bool certificateRejected = false;
};

// How a transfer of net went, as an HttpOutcome says it; nothing when outcome is null.
void tell(HttpOutcome* outcome, const net::Response& response);

// GET of a complete address ("http://host[:port]/path?query"), no agent text, no cache.
// The body is decoded from GBK as one stream.
QString HttpGetText(const QString& address, const QString& headerLines = QString(),
                    HttpOutcome* outcome = nullptr);

// The GET of HttpGetText on a thread of its own: returns at once, and `done` follows on
// receiver's thread with the text and how the request went, unless the receiver is gone
// first. It sends no cookies: it is for the reads of the start, which come before any login
// has put one in the jar. False, and nothing follows, when the read cannot start.
bool HttpGetTextInBackground(const QString& address, QObject* receiver,
                             std::function<void(const QString& text, const HttpOutcome& outcome)> done);

// POST, HTTP/1.0, with the fixed agent text, the header lines (CR LF between lines; each
// replaces a header of the same name), the body as GBK bytes, to host ("host[:port]" over
// http, port 80 when none, or "https://host[:port]" with its scheme) and path. The answer
// decoded from GBK, or UTF-8 when asked; every NUL removed. The program's own writes go through
// the site layer, whose addresses carry their scheme.
QString HttpPostForm(const QString& host, const QString& path, const QString& headerLines,
                     const QString& body, bool decodeUtf8, HttpOutcome* outcome = nullptr);

// The requests that HttpGetText and HttpPostForm send, and the texts they make of the answers,
// for a caller that sends them its own way (several at once, with a cookie jar of its own);
// the bytes on the wire are the same. formPostRequest takes the whole address.
net::Request textGetRequest(const QString& address, const QString& headerLines = QString());
net::Request formPostRequest(const QString& address, const QString& headerLines, const QString& body);
QString textOfGet(const net::Response& response); // GBK as one stream
QString textOfPost(const net::Response& response, bool decodeUtf8);

// UTF-8 decoding of the POST path.
QString Utf8BytesToText(const QByteArray& bytes);
