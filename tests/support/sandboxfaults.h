#pragma once

// The faults that every peer is tried with (the columns of docs/reliability.md), as the
// sandbox injects them.
#include "sandbox/sandbox.h"

#include <QMetaType>

Q_DECLARE_METATYPE(sandbox::Service)
Q_DECLARE_METATYPE(sandbox::Fault::Kind)

// Below the tests' idle time-out, so a late answer still arrives.
inline constexpr int kFaultLatencyMs = 1000;

inline constexpr sandbox::Fault::Kind kEveryFaultKind[] = {
    sandbox::Fault::Kind::None,    sandbox::Fault::Kind::Status, sandbox::Fault::Kind::Truncate,
    sandbox::Fault::Kind::Drop,    sandbox::Fault::Kind::Garbage, sandbox::Fault::Kind::Huge,
    sandbox::Fault::Kind::Hang,
};

// A fault of one kind on one service's paths under a prefix: "none" is a late answer, a
// status is 502 with its page, garbage is 4096 random bytes, huge keeps the sandbox's 50 MB.
inline sandbox::Fault faultOfKind(sandbox::Fault::Kind kind, sandbox::Service service,
                                  const QByteArray& pathPrefix = {})
{
    sandbox::Fault f;
    f.service = service;
    f.pathPrefix = pathPrefix;
    f.kind = kind;
    if (kind == sandbox::Fault::Kind::None)
        f.latencyMs = kFaultLatencyMs;
    if (kind == sandbox::Fault::Kind::Status)
        f.status = 502;
    if (kind == sandbox::Fault::Kind::Garbage)
        f.bytes = 4096;
    return f;
}
