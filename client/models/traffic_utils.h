#pragma once
#include <QString>

namespace traffic_utils {

// Bytes as "1.50 KB": two decimals, units B to TB (1024 TB and more stay in TB).
QString formatTraffic(qint64 bytes);

}  // namespace traffic_utils
