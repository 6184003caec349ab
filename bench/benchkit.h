#pragma once
// What the Qt benchmark executables share: their "key value" output lines and a wait that
// keeps the event loop running.
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace benchkit {

// One "key value" line, flushed at once so that scripts/bench sees it even if a later step dies.
inline void report(const char* key, double value, int decimals = 2)
{
    std::printf("%s %.*f\n", key, decimals, value);
    std::fflush(stdout);
}

inline void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace benchkit
