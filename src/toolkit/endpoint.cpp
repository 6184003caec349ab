/*
 * Builds a peer's addresses from its scheme and "host[:port]" and tells whether another address
 * lies on that peer. owns compares the scheme, the host and the effective port, filling an
 * unwritten port with 443 for https and 80 otherwise. hosts compares the host and the port exactly
 * as written, with no default filled in.
 */
#include "toolkit/endpoint.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace toolkit {

namespace {

int defaultPort(const QString& scheme)
{
    return scheme.compare("https"_L1, Qt::CaseInsensitive) == 0 ? 443 : 80;
}

} // namespace

QString Endpoint::base() const
{
    return scheme + "://"_L1 + host;
}

QString Endpoint::url(QStringView pathAndQuery) const
{
    QString address = base();
    if (!pathAndQuery.startsWith(u'/'))
        address += u'/';
    return address.append(pathAndQuery);
}

bool Endpoint::owns(const QString& address) const
{
    if (host.isEmpty() || address.isEmpty())
        return false;
    const QUrl self(base());
    const QUrl other(address);
    if (!self.isValid() || !other.isValid() || other.host().isEmpty())
        return false;
    return other.scheme().compare(self.scheme(), Qt::CaseInsensitive) == 0 &&
           other.host().compare(self.host(), Qt::CaseInsensitive) == 0 &&
           other.port(defaultPort(other.scheme())) == self.port(defaultPort(self.scheme()));
}

bool Endpoint::hosts(const QString& address) const
{
    if (host.isEmpty() || address.isEmpty())
        return false;
    const QUrl self(base());
    const QUrl other(address);
    return other.isValid() && !other.host().isEmpty() &&
           other.host().compare(self.host(), Qt::CaseInsensitive) == 0 && other.port() == self.port();
}

} // namespace toolkit
