#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets. Each target is a plain function over bytes, so the same code
// runs under libFuzzer (ORDALO_FUZZER) and in the hardening test that replays the corpus and
// every kept reproducer in the ordinary build.
namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input cut into `count` fields at NUL bytes; the last field takes the rest, NULs and all,
// and fields that the input does not reach are empty.
inline QList<QByteArray> fields(const QByteArray& input, int count)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    for (int i = 0; i < count - 1; ++i) {
        const qsizetype at = input.indexOf('\0', from);
        if (at < 0) {
            out.append(input.mid(from));
            from = input.size();
        } else {
            out.append(input.mid(from, at - from));
            from = at + 1;
        }
    }
    out.append(input.mid(from));
    return out;
}

// A broken invariant is a finding: abort, so that libFuzzer keeps the input.
inline void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz

#ifdef ORDALO_FUZZER
#define ORDALO_FUZZ_TARGET(function)                                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                                    \
    {                                                                                                          \
        function(data, size);                                                                                  \
        return 0;                                                                                              \
    }
#else
#define ORDALO_FUZZ_TARGET(function)
#endif
