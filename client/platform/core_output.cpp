/*
 * Turns a byte stream into log lines. Chunks may be cut anywhere, since an unfinished line waits
 * in m_pending for the next feed or for finish.
 */
#include "platform/core_output.h"

#include "platform/app_logger.h"

namespace {
const app_logger::LogArea kLog("Core");
}  // namespace

namespace core_output {

void LineLog::feed(QByteArrayView bytes) {
    m_pending.append(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0) break;
        logLine(QByteArrayView(m_pending).sliced(start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    // Only a tail without a line end is left here: of 40000 bytes, two pieces of 16384 are logged
    // and 7232 wait.
    while (m_pending.size() >= kMaxLine) {
        logLine(QByteArrayView(m_pending).first(kMaxLine));
        m_pending.remove(0, kMaxLine);
    }
}

void LineLog::finish() {
    if (!m_pending.isEmpty()) logLine(m_pending);
    m_pending.clear();
}

void LineLog::logLine(QByteArrayView line) {
    // Trimming also drops the carriage return of a CRLF ending.
    const QString text = app_logger::withoutTerminalColours(QString::fromUtf8(line)).trimmed();
    if (text.isEmpty()) return;
    kLog.info(QStringLiteral("") + text);
}

}  // namespace core_output
