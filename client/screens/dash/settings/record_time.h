#pragma once
// Panel record times (Unix seconds) in local time, as the support and log pages show them.
#include <QString>

namespace record_time {

// "2026-01-05 09:07": the year in plain digits, the other parts two digits.
QString dateTime(qint64 secs);
// "2026-01-05".
QString date(qint64 secs);
// "01-05 09:07", without the year.
QString monthDayTime(qint64 secs);

}  // namespace record_time
