#pragma once

#include <QDateTime>

namespace toolkit {

// Local wall-clock time; tests fix it so that signed requests are reproducible.
QDateTime currentDateTime();
void setClockForTesting(const QDateTime& fixed); // invalid: back to the real clock

} // namespace toolkit
