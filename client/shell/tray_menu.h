#pragma once
// The tray's menu as a view of the connection, as a page is one: it reads the connection's
// phase, switches and selector, rebuilds the menu when what it shows changes, and each item
// calls one connection method. It keeps no copy of the connection's state, so after a
// sign-out (the connection closed) it offers nothing of the account.
#include "platform/tray_host.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class Connection;

class TrayMenu : public QObject {
    Q_OBJECT

public:
    // The tray's menu follows this connection from now on, until the object goes.
    explicit TrayMenu(Connection& connection, QObject* parent = nullptr);
    ~TrayMenu() override;

    // The whole menu for the connection's state now, labels translated now.
    std::vector<tray_host::MenuItem> build() const;

    // The four proxy variables for a terminal, with this local port.
    static QList<QPair<QString, QString>> proxyEnv(int port);
    static QString cmdProxyCommand(int port);
    static QString powerShellProxyCommand(int port);

private:
    // What the menu shows, in one line per entry: a rebuild only when it differs.
    QStringList shown() const;
    void follow();

    QPointer<Connection> m_connection;
    QStringList m_lastShown;
};
