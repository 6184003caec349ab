#pragma once

#include <QString>

// Blocking requests for the UI thread. While one waits, window events keep being handled,
// so a click may run another handler in the middle of a request. Failures give empty text;
// nothing is retried and the HTTP status is not looked at: an error page's body comes back
// like any other. Each request is bounded by the limits of net/transfer.h.

// GET of a complete address ("http://host[:port]/path?query"), no agent text, no cache.
// The body is decoded from GBK as one stream.
QString HttpGetText(const QString& address, const QString& headerLines = QString());

// POST, HTTP/1.0, with the fixed agent text, the header lines (CR LF between lines; each
// replaces a header of the same name), the body as GBK bytes, to host ("host[:port]",
// port 80 when none) and path. The answer decoded from GBK, or UTF-8 when asked; every NUL
// removed.
QString HttpPostForm(const QString& host, const QString& path, const QString& headerLines,
                     const QString& body, bool decodeUtf8);

// UTF-8 decoding of the POST path.
QString Utf8BytesToText(const QByteArray& bytes);
