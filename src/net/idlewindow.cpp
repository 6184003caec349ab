/*
 * Ends a hop whose traffic stays under lowSpeedBytes per second over a whole window: with a 10000
 * ms limit and 100 bytes per second, that means fewer than 1000 bytes in it.
 */
#include "net/idlewindow.h"

namespace net {

IdleWindow::IdleWindow(std::chrono::milliseconds limit, long lowSpeedBytes, Clock::time_point start)
    : m_limit(limit), m_lowSpeedBytes(lowSpeedBytes), m_start(start)
{}

bool IdleWindow::limitPassed(Clock::time_point now)
{
    const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    if (length < m_limit)
        return false;
    if ((m_moved - m_startBytes) * 1000 < qint64(m_lowSpeedBytes) * length.count())
        return true;
    m_start = now;
    m_startBytes = m_moved;
    return false;
}

} // namespace net
