/*
 * Formats a byte count for display by repeated division by 1024.
 */
#include "models/traffic_utils.h"

namespace traffic_utils {

QString formatTraffic(qint64 bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int index = 0;
    // 1536 is divided once, giving "1.50 KB"; index 4 is the last entry of kUnits.
    while (value >= 1024.0 && index < 4) {
        value /= 1024.0;
        ++index;
    }
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 2), QLatin1String(kUnits[index]));
}

}  // namespace traffic_utils
