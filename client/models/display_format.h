#pragma once
// How money and panel times are written on every screen: amounts stay whole fen until they
// are shown, times are the panel's Unix seconds shown in local time.
#include <QString>

namespace display_format {

// "¥" and the yuan value with exactly two decimals ("¥12.30", "¥-1.50"), computed on the
// integer so that no amount is ever rounded through a binary fraction.
QString yuanTwoDecimals(qint64 fen);
// "¥" and the yuan value, whole yuan without decimals ("¥10", "¥10.50", "¥-1.50").
QString yuanCompact(qint64 fen);
// Local time as year-MM-dd HH:mm ("2026-01-05 09:07"), the year unpadded.
QString panelTime(qint64 unixSeconds);
// The local date alone: "2026-01-05".
QString panelDate(qint64 unixSeconds);
// The day a daily record of the panel stands for: the panel stamps it with the start of that
// day in its own time zone, which it does not tell. Read as the day that starts at that
// instant somewhere between UTC-10 and UTC+14 (every zone but those of Hawaii and the
// islands west of it), so a +08:00 panel's day stays its day on a desktop in any zone.
QString panelDay(qint64 dayStart);
// Local time without the year: "01-05 09:07".
QString panelMonthDayTime(qint64 unixSeconds);
// The text with its spaces made non-breaking, for a short value (a date and time) set inside
// a sentence: the line breaks before or after it, never between its parts.
QString onOneLine(const QString& text);

}  // namespace display_format
