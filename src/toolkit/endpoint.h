#pragma once

#include <QString>
#include <QStringView>

namespace toolkit {

// One peer the program reaches: its scheme and its "host[:port]", as ordalo.ini names them.
// Every address of a peer is made here, so that none can lose its scheme on the way.
struct Endpoint
{
    QString scheme; // "http" or "https"
    QString host;   // "host[:port]"

    // "<scheme>://<host>[:port]"
    QString base() const;
    // The base followed by a path, with its query: "/layout.htm?sid=1".
    QString url(QStringView pathAndQuery) const;
    // Whether the address lies on this peer: the same host (in any letter case) and the same
    // port, the scheme's own when none is written. An address over the other scheme is
    // another peer's.
    bool owns(const QString& address) const;
    // Whether the address names this peer's host and port, over either scheme: a site that
    // moves a page to https is still the same site.
    bool hosts(const QString& address) const;

    bool operator==(const Endpoint&) const = default;
};

} // namespace toolkit
