#include "clash_secret.h"

#include <QByteArray>

#include <openssl/rand.h>

namespace clash_secret {

namespace {

QString& stored() {
    static QString secret;
    return secret;
}

}  // namespace

QString renew() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // OpenSSL's generator failing leaves no safe secret to make; refuse loudly.
        qFatal("clash_secret: random generator failed");
    }
    stored() = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    return stored();
}

QString current() {
    if (stored().isEmpty()) renew();
    return stored();
}

}  // namespace clash_secret
