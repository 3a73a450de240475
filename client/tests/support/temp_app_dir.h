#pragma once
// Gives a test its own application-support folder and a fresh preferences store, so cases
// running in parallel processes never share files.
#include "platform/app_paths.h"
#include "platform/protector.h"
#include "services/preferences.h"

#include <QDir>
#include <QTemporaryDir>

class TempAppDir {
public:
    TempAppDir() {
        app_paths::setAppSupportDir(m_dir.path());
        Preferences::resetForTesting();
    }
    ~TempAppDir() {
        app_paths::setAppSupportDir(QString());
        data_protection::setProtector(nullptr);
        Preferences::resetForTesting();
    }
    TempAppDir(const TempAppDir&) = delete;
    TempAppDir& operator=(const TempAppDir&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private:
    QTemporaryDir m_dir;
};
