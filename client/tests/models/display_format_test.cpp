// Panel times as every screen writes them.
#include "models/display_format.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Local time, the year unpadded, the seconds dropped: checked in a fixed zone 8 hours east
// of UTC.
TEST(PanelTime, LocalTimeInEachForm) {
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "CST-8");
    tzset();
    struct Case {
        qint64 secs;
        const char* dateTime;
        const char* date;
        const char* monthDayTime;
    } cases[] = {
        {0, "1970-01-01 08:00", "1970-01-01", "01-01 08:00"},
        {1767571200, "2026-01-05 08:00", "2026-01-05", "01-05 08:00"},
        {1767575279, "2026-01-05 09:07", "2026-01-05", "01-05 09:07"},
        {1767628799, "2026-01-05 23:59", "2026-01-05", "01-05 23:59"},
        {-62135596800, "1-01-01 08:00", "1-01-01", "01-01 08:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_format::panelTime(c.secs), QString::fromLatin1(c.dateTime)) << c.secs;
        EXPECT_EQ(display_format::panelDate(c.secs), QString::fromLatin1(c.date)) << c.secs;
        EXPECT_EQ(display_format::panelMonthDayTime(c.secs), QString::fromLatin1(c.monthDayTime)) << c.secs;
    }
    if (saved.isNull()) qunsetenv("TZ");
    else qputenv("TZ", saved);
    tzset();
}

// A daily record stamped with the start of its day in the panel's zone reads as that day,
// on a desktop in any zone.
TEST(PanelDay, TheDayOfThePanelsZone) {
    const QByteArray saved = qgetenv("TZ");
    const qint64 jan5Utc = 1767571200;  // 2026-01-05 00:00 UTC
    for (const char* desktop : {"UTC0", "EST5", "CST-8", "NZST-12"}) {
        qputenv("TZ", desktop);
        tzset();
        for (const int panelOffsetHours : {8, 0, 14, 5, -3, -9}) {
            const qint64 dayStart = jan5Utc - qint64(panelOffsetHours) * 3600;
            EXPECT_EQ(display_format::panelDay(dayStart), QStringLiteral("2026-01-05"))
                << desktop << " panel UTC" << panelOffsetHours;
        }
    }
    if (saved.isNull()) qunsetenv("TZ");
    else qputenv("TZ", saved);
    tzset();
}

}  // namespace
