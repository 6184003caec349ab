#include "net/redirect.h"

#include <QUrl>

namespace net {

namespace {

QString hostOf(const QByteArray& url)
{
    // QUrl gives the host in lower case, without brackets or user information.
    return QUrl::fromEncoded(url).host();
}

} // namespace

bool keepsCredentials(const QByteArray& firstUrl, const QByteArray& hopUrl)
{
    const QString first = hostOf(firstUrl);
    return !first.isEmpty() && first == hostOf(hopUrl);
}

bool isCredentialHeader(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArray name = line.first(colon).trimmed().toLower();
    return name == "cookie" || name == "authorization" || name == "proxy-authorization";
}

bool isHttpUrl(const QByteArray& url)
{
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

RedirectDecision decideRedirect(const QByteArray& method, long status, const QByteArray& location,
                                int redirectsSoFar, int maxRedirects)
{
    RedirectDecision decision;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A redirect elsewhere than http or https is not followed: its answer is the answer.
    if (!redirect || !isHttpUrl(location))
        return decision;
    if (redirectsSoFar >= maxRedirects) {
        decision.step = RedirectStep::TooMany;
        return decision;
    }
    decision.step = RedirectStep::Follow;
    decision.method = method;
    decision.url = location;
    // As browsers do: 303, and 301/302 after a POST, continue as a GET without the body.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        if (method != "HEAD")
            decision.method = "GET";
        decision.dropBody = true;
    }
    return decision;
}

} // namespace net
