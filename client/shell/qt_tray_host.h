#pragma once
// The desktop's tray through Qt: a status icon and its context menu.
#include "platform/tray_host.h"

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;

class QtTrayHost final : public QObject, public tray_host::TrayHost {
    Q_OBJECT

public:
    explicit QtTrayHost(QObject* parent = nullptr);
    ~QtTrayHost() override;
    // Whether the desktop runs a tray (status-notifier) host at all.
    static bool available();

    bool visibleToUser() const override { return true; }
    QCoro::Task<void> init(QString iconPath, QString title, QString tooltip) override;
    QCoro::Task<void> setContextMenu(std::vector<tray_host::MenuItem> menu) override;
    void popUpContextMenu() override;
    QCoro::Task<void> destroy() override;
    // The menu last handed over (the tests click it).
    QMenu* menu() const;

private:
    QPointer<QSystemTrayIcon> m_icon;
    QPointer<QMenu> m_menu;
};
