#include "models/display_format.h"

#include <QDateTime>

namespace display_format {

namespace {

// The sign and the yuan part of an amount; `cents` is the remainder, 0..99.
QString yuanPart(qint64 fen, qint64& cents) {
    // The absolute value is taken in unsigned arithmetic, so the most negative amount does
    // not overflow.
    const bool negative = fen < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(fen) : quint64(fen);
    cents = qint64(magnitude % 100);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100);
}

QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

QString yuanTwoDecimals(qint64 fen) {
    qint64 cents = 0;
    const QString whole = yuanPart(fen, cents);
    return QStringLiteral("\u00a5") + whole + QLatin1Char('.') + twoDigits(cents);
}

QString yuanCompact(qint64 fen) {
    qint64 cents = 0;
    const QString whole = yuanPart(fen, cents);
    if (cents == 0) return QStringLiteral("\u00a5") + whole;
    return QStringLiteral("\u00a5") + whole + QLatin1Char('.') + twoDigits(cents);
}

QString panelTime(qint64 unixSeconds) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime();
    const QDate d = t.date();
    const QTime c = t.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(QString::number(d.year()), twoDigits(d.month()), twoDigits(d.day()), twoDigits(c.hour()),
             twoDigits(c.minute()));
}

}  // namespace display_format
