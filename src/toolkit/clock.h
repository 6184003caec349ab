#pragma once

#include <QDateTime>

namespace toolkit {

// Local wall-clock time; tests fix it so that signed requests are reproducible. Any thread may
// read it; tests set it only while no worker runs.
QDateTime currentDateTime();
void setClockForTesting(const QDateTime& fixed); // invalid: back to the real clock

} // namespace toolkit
