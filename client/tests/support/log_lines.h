#pragma once
// The messages of the log buffer that contain a part, in the order they were written.
#include "platform/app_logger.h"

#include <QStringList>

inline QStringList logLines(const QString& part) {
    QStringList out;
    for (const auto& e : LogBuffer::instance().entries())
        if (e.message.contains(part)) out << e.message;
    return out;
}
