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

// Credentials belong to the host the caller addressed. A redirect is the answering peer's
// word, and over plain http anyone on the path can send one: a hop on the first request's
// host (any port or scheme, as cookies themselves ignore both) carries the jar's cookies for
// its own address and every header line of the request; once a redirect has led to another
// host, the hops from there on carry no cookie at all and drop the header lines that hold
// credentials. So a redirect from the template service can never make the program speak to
// the shop-administration site with the seller's session.
bool keepsCredentials(const QByteArray& firstUrl, const QByteArray& hopUrl);

// Cookie, Authorization and Proxy-Authorization lines: they go to the first host only.
bool isCredentialHeader(const QByteArray& line);

} // namespace net
