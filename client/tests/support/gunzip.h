#pragma once
// Unpacks what the client gzips (an exported log), on its own code, so a test checks the
// product's packing rather than sharing it.
#include <QByteArray>

#include <zlib.h>

namespace test_support {

// Empty when `in` is no whole gzip stream or unpacks past 4 MiB.
inline QByteArray gunzip(const QByteArray& in) {
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    QByteArray out(4 << 20, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

}  // namespace test_support
