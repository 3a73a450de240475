#pragma once
// How money and panel times are written on every commerce and settings screen: amounts stay
// whole fen until they are shown, times are the panel's Unix seconds shown in local time.
#include <QString>

namespace display_format {

// "¥" and the yuan value with exactly two decimals ("¥12.30", "¥-1.50"), computed on the
// integer so that no amount is ever rounded through a binary fraction.
QString yuanTwoDecimals(qint64 fen);
// "¥" and the yuan value, whole yuan without decimals ("¥10", "¥10.50", "¥-1.50").
QString yuanCompact(qint64 fen);
// Local time as year-MM-dd HH:mm, the year unpadded.
QString panelTime(qint64 unixSeconds);

}  // namespace display_format
