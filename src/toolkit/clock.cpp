/*
 * Gives the local time, or the time tests fixed while that time is valid; an invalid one brings
 * back the real clock.
 */
#include "toolkit/clock.h"

namespace toolkit {

namespace {
QDateTime& fixedTime()
{
    static QDateTime t;
    return t;
}
} // namespace

QDateTime currentDateTime()
{
    return fixedTime().isValid() ? fixedTime() : QDateTime::currentDateTime();
}

void setClockForTesting(const QDateTime& fixed)
{
    fixedTime() = fixed;
}

} // namespace toolkit
