#include "shell/working_set.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/mman.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace working_set {

#if defined(Q_OS_LINUX)
namespace {

struct Mapping {
    quintptr start = 0;
    quintptr end = 0;
    bool clean = false;  // file-backed, not writable, no page of the process's own
    std::size_t residentKb = 0;
};

qulonglong kbOf(const QByteArray& line) {
    return line.mid(line.indexOf(':') + 1).trimmed().split(' ').constFirst().toULongLong();
}

}  // namespace

std::size_t handBackCleanPages() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return 0;
    QList<Mapping> mappings;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.constFirst().isEmpty()) continue;
        if (!fields.constFirst().endsWith(':')) {
            // A mapping's first line: "start-end perms offset device inode [path]".
            Mapping& m = mappings.emplace_back();
            const QList<QByteArray> range = fields.constFirst().split('-');
            bool okStart = false, okEnd = false;
            if (range.size() == 2) {
                m.start = range.at(0).toULongLong(&okStart, 16);
                m.end = range.at(1).toULongLong(&okEnd, 16);
            }
            m.clean = okStart && okEnd && m.end > m.start && fields.size() >= 6 && fields.at(1).size() >= 2 &&
                      fields.at(1).at(1) != 'w' && fields.at(4) != "0" && fields.at(5).startsWith('/');
            continue;
        }
        if (mappings.isEmpty()) continue;
        Mapping& m = mappings.last();
        if (fields.constFirst() == "Rss:") {
            m.residentKb = kbOf(line);
        } else if ((fields.constFirst() == "Anonymous:" || fields.constFirst() == "Swap:") && kbOf(line) > 0) {
            // A page copied on write (relocated data made read-only afterwards) exists nowhere
            // but here, in memory or swapped out; dropping it would bring the file's
            // unrelocated bytes back.
            m.clean = false;
        } else if (fields.constFirst() == "VmFlags:" &&
                   (fields.contains("lo") || fields.contains("pf") || fields.contains("io"))) {
            m.clean = false;
        }
    }
    // Reclaimed, never discarded: a mapping that another thread replaced or wrote to since
    // the list was read keeps its contents (a page of its own goes to swap or stays), which
    // discarding could not promise. Kernels without page-out leave everything in place.
    std::size_t handedBack = 0;
    for (const Mapping& m : mappings) {
        if (!m.clean || m.residentKb == 0) continue;
        if (::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_PAGEOUT) == 0)
            handedBack += m.residentKb * 1024;
    }
    return handedBack;
}

#elif defined(Q_OS_WIN)

std::size_t handBackCleanPages() {
    // Windows keeps the pages on its standby list and faults them back in on first touch.
    ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
    return 0;
}

#else

std::size_t handBackCleanPages() { return 0; }

#endif

}  // namespace working_set
