#pragma once
// State of the start-up screen: the status text of the step that is running.
#include <QObject>
#include <QString>

class StartupApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusChanged)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    explicit StartupApp(QObject* parent = nullptr);

    QString statusKey() const { return m_statusKey; }
    // The status in the current locale; follows locale switches.
    QString status() const;
    QString title() const;

    void setStatusKey(const QString& key);

signals:
    void statusChanged();

private:
    QString m_statusKey;
};
