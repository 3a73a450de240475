#pragma once
// The core's standard output and error, line by line into the client's log: the logger masks
// secrets in every line it takes, so nothing the core prints reaches a console or the log
// buffer without passing it.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace core_output {

// Cuts a byte stream into lines and logs each as "[Core] <line>", terminal colours removed.
class LineLog {
public:
    // A line longer than this is logged in pieces of this size, so output without line ends
    // cannot grow without bound.
    static constexpr qsizetype kMaxLine = 16 * 1024;

    void feed(QByteArrayView bytes);
    // Logs what is left after the last line end (the stream has ended).
    void finish();

private:
    void logLine(QByteArrayView line);
    QByteArray m_pending;
};

}  // namespace core_output
