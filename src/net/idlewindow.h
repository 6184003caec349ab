#pragma once

// The idle time-out of one hop, for the transfer code inside src/net only.

#include <QtGlobal>

#include <chrono>

namespace net {

// Too few bytes, either way, over one whole window ends the transfer with what came. The
// window is as long as the idle limit; a window that saw enough starts the next one.
class IdleWindow
{
public:
    using Clock = std::chrono::steady_clock;

    IdleWindow(std::chrono::milliseconds limit, long lowSpeedBytes, Clock::time_point start);

    // Bytes moved so far, sent and received, as a running total.
    void moved(qint64 totalBytes) { m_moved = totalBytes; }
    // A nested handler may run for long (a whole request, a message box); that time is not
    // the peer's silence.
    void spentInHandlers(Clock::duration time) { m_start += time; }
    // True when a whole window has passed at `now` with too few bytes in it.
    bool limitPassed(Clock::time_point now);

private:
    std::chrono::milliseconds m_limit;
    long m_lowSpeedBytes;
    Clock::time_point m_start;
    qint64 m_startBytes = 0;
    qint64 m_moved = 0;
};

} // namespace net
