#pragma once
// Keeps the core program and its two rule sets in the per-user folder: "core.exe" copied
// from the shipped asset, "geoip-cn.srs" and "geosite-cn.srs" copied and later refreshed
// through the running core's own proxy.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class SingboxBinary {
public:
    static constexpr char kCoreAssetKey[] = "assets/singbox/sing-box.exe";

    // True when the core was imported now, false when it was already in place.
    static QCoro::Task<bool> ensureBinaryFromAssetsIfMissing(bool force = false);
    static QCoro::Task<QString> resolveRunnableBinaryPath();
    static QCoro::Task<QString> configPath();
    // Refreshes the rule sets through the core's mixed inbound on this port; a failure of
    // one file is logged and the other one still goes.
    static QCoro::Task<void> updateRuleSetsViaProxy(int port);

    // The HTTPS folder the rule sets are downloaded below; the build's setting unless
    // changed (a test serves them from loopback).
    static QString ruleSetBaseUrl();
    static void setRuleSetBaseUrl(const QString& url);

    // Whether bytes are a rule set the core can load: the compiled format's magic, a version
    // the core knows and a zlib stream intact to its end.
    static bool isUsableRuleSet(const QByteArray& bytes);
    // The tags ("geoip-cn", "geosite-cn") of the rule sets in the base folder that the core
    // can load now. One that is missing or unusable is copied from the assets first; one
    // that stays so is named in one warning and left to the caller to leave out.
    static QStringList usableRuleSets();

private:
    static QString baseDir();
    static QString binaryPath();
    static QString join(const QString& name);
    static bool isBinaryReady();
    static void copyRuleSetsFromAssets();
    static QStringList buildLocalAssetCandidates(const QString& key);
    static std::optional<QByteArray> tryLoadAssetBytes(const QString& key);
    static std::optional<QByteArray> tryLoadAssetBytesWithLocalFallback(const QString& key);
    static void atomicWriteBinary(const QString& path, const QByteArray& bytes);
};
