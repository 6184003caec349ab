#pragma once

// The transfer limits as a scoped test override (see support/overrides.h for the others),
// apart so that tests of src/net need nothing above it.
#include "net/transfer.h"

namespace testsupport {

// Base of every scope: not copyable, not movable (the seams hold pointers into some of them).
class Scope
{
public:
    Scope() = default;
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Other transfer limits for the scope; the limits can be read back, so these restore exactly.
class ScopedNetLimits : Scope
{
public:
    explicit ScopedNetLimits(const net::Limits& limits) : m_replaced(net::limits())
    {
        net::setLimitsForTesting(limits);
    }
    ~ScopedNetLimits() { net::setLimitsForTesting(m_replaced); }

private:
    net::Limits m_replaced;
};

// Another trusted authority file for https (empty: the system's store) for the scope.
class ScopedTrustedCaFile : Scope
{
public:
    explicit ScopedTrustedCaFile(const QString& path) : m_replaced(net::trustedCaFile())
    {
        net::setTrustedCaFile(path);
    }
    ~ScopedTrustedCaFile() { net::setTrustedCaFile(m_replaced); }
    void set(const QString& path) { net::setTrustedCaFile(path); }

private:
    QString m_replaced;
};

} // namespace testsupport
