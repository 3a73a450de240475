#include "screens/dash/settings/record_time.h"

#include <QDateTime>

namespace record_time {

namespace {

QDateTime local(qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs).toLocalTime(); }

// Qt's "yyyy" pads the year to four digits; the pages write it as it is.
QString yearDashDate(const QDate& d) { return QString::number(d.year()) + d.toString(QStringLiteral("-MM-dd")); }

}  // namespace

QString dateTime(qint64 secs) {
    const QDateTime t = local(secs);
    return yearDashDate(t.date()) + t.time().toString(QStringLiteral(" HH:mm"));
}

QString date(qint64 secs) { return yearDashDate(local(secs).date()); }

QString monthDayTime(qint64 secs) { return local(secs).toString(QStringLiteral("MM-dd HH:mm")); }

}  // namespace record_time
