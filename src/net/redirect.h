#pragma once

// Whether a hop's answer leads to another hop, for the transfer code inside src/net only.

#include <QByteArray>

namespace net {

// Only these are fetched, as the first address and after a redirect.
bool isHttpUrl(const QByteArray& url);

enum class RedirectStep
{
    Stop,    // this answer is the answer
    Follow,  // on to `url` with `method`
    TooMany, // the transfer fails
};

struct RedirectDecision
{
    RedirectStep step = RedirectStep::Stop;
    QByteArray method;
    QByteArray url;
    // The next hop goes without the body and without its Content-Type and Content-Length lines.
    bool dropBody = false;
};

// `location` is the redirect target as libcurl resolved it against the hop's address (a
// relative Location comes here already made absolute); `method` is upper case.
RedirectDecision decideRedirect(const QByteArray& method, long status, const QByteArray& location,
                                int redirectsSoFar, int maxRedirects);

} // namespace net
