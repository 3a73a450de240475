#pragma once
// The user's choice of light, dark or system theme: an observable value that the application
// root follows, kept in the preference "theme_mode".
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

enum class ThemeMode { light, dark, system };

class ThemeNotifier : public QObject {
    Q_OBJECT
    // "light", "dark" or "system".
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    // The mode resolved against the system's palette: what the screens should draw.
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)

public:
    ThemeMode value() const { return m_value; }
    void setValue(ThemeMode mode);
    QString modeName() const;
    bool isDark() const;

signals:
    void changed();

private:
    ThemeMode m_value = ThemeMode::system;
};

class ThemePrefs {
public:
    static ThemeNotifier& themeNotifier();
    // Reads "theme_mode": exactly "light" or "dark", anything else is system.
    static QCoro::Task<void> load();
    // The notifier changes first, so screens follow at once; then the choice is stored.
    static QCoro::Task<void> set(ThemeMode mode);

    static QString nameOf(ThemeMode mode);
};
