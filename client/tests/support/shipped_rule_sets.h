#pragma once
// The rule sets the build ships (made by target tovra_rule_sets), for every test whose core
// reads them: a test never hands a core a rule-set file of its own making.
#include <QDir>
#include <QFile>
#include <QString>

namespace test_support {

inline QString shippedRuleSet(const QString& name) { return QStringLiteral(TOVRA_RULE_SET_DIR "/") + name; }

inline QByteArray shippedRuleSetBytes(const QString& name) {
    QFile file(shippedRuleSet(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both rule sets copied into a folder, as the client's import leaves them there.
inline bool copyShippedRuleSets(const QString& folder) {
    QDir().mkpath(folder);
    for (const char* raw : {"geoip-cn.srs", "geosite-cn.srs"}) {
        const QString name = QString::fromLatin1(raw);
        const QString target = QDir(folder).filePath(name);
        QFile::remove(target);
        if (!QFile::copy(shippedRuleSet(name), target)) return false;
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

}  // namespace test_support
