#include "shell/tray_menu.h"

#include "connection/connection.h"
#include "services/i18n.h"
#include "services/tray_service.h"

#include <QClipboard>
#include <QGuiApplication>

using connection_flow::detach;
using tray_host::MenuItem;

namespace {

MenuItem label(const QString& key, bool enabled, std::function<void()> action) {
    MenuItem item;
    item.kind = MenuItem::Kind::label;
    item.label = i18n::tr(key);
    item.enabled = enabled;
    item.onClick = std::move(action);
    return item;
}

MenuItem check(QString text, bool checked, std::function<void()> action) {
    MenuItem item;
    item.kind = MenuItem::Kind::check;
    item.label = std::move(text);
    item.checked = checked;
    item.onClick = std::move(action);
    return item;
}

}  // namespace

TrayMenu::TrayMenu(Connection& connection, QObject* parent) : QObject(parent), m_connection(&connection) {
    QPointer<TrayMenu> self(this);
    TrayService::setMenuSource([self] { return self ? self->build() : std::vector<MenuItem>{}; });
    connect(&connection, &Connection::changed, this, &TrayMenu::follow);
    m_lastShown = shown();
    detach(TrayService::rebuildMenu(), "tray menu");
}

TrayMenu::~TrayMenu() { TrayService::setMenuSource({}); }

QStringList TrayMenu::shown() const {
    const Connection* c = m_connection;
    if (!c) return {};
    QStringList lines{c->connected() ? QStringLiteral("connected") : QStringLiteral("not connected"),
                      QString::number(int(c->systemProxy())), QString::number(int(c->tunEnabled())),
                      c->selectedNodeText()};
    return lines + c->selectorMembers();
}

void TrayMenu::follow() {
    // The connection changes often (latencies, group members): only a change of what the
    // menu shows rebuilds it, so the switch items' guard does not keep moving.
    QStringList now = shown();
    if (now == m_lastShown) return;
    m_lastShown = std::move(now);
    detach(TrayService::rebuildMenu(), "tray menu");
}

std::vector<MenuItem> TrayMenu::build() const {
    std::vector<MenuItem> menu;
    menu.push_back(TrayService::showWindowItem());
    menu.push_back(MenuItem::separator());
    const QPointer<Connection> c = m_connection;
    const bool connected = c && c->connected();
    if (connected) {
        menu.push_back(check(i18n::tr(QStringLiteral("tray.system_proxy")), c->systemProxy(), [c] {
            if (c && !TrayService::menuGuarded()) detach(c->toggleHttpProxy(), "tray system proxy");
        }));
        menu.push_back(check(i18n::tr(QStringLiteral("tray.enhanced_mode")), c->tunEnabled(), [c] {
            if (c && !TrayService::menuGuarded()) detach(c->toggleTunMode(), "tray enhanced mode");
        }));
        menu.push_back(MenuItem::separator());
    }
    const QStringList members = c ? c->selectorMembers() : QStringList();
    if (!members.isEmpty()) {
        MenuItem nodes;
        nodes.kind = MenuItem::Kind::submenu;
        nodes.label = i18n::tr(QStringLiteral("tray.node_submenu"));
        const std::optional<QString> selected = c->selectedNode();
        for (const QString& name : members) {
            nodes.children.push_back(check(name, selected == name, [c, name] {
                if (c) detach(c->onNodeSelected(name), "tray node switch");
            }));
        }
        menu.push_back(std::move(nodes));
        menu.push_back(MenuItem::separator());
    }
    // The port is read at the click: the core may have moved since the menu was made.
    const auto copy = [c](QString (*command)(int)) {
        return [c, command] {
            if (!c || !c->connected()) return;
            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(command(c->inboundPort()));
        };
    };
    menu.push_back(label(QStringLiteral("tray.copy_export_cmd"), connected, copy(&TrayMenu::cmdProxyCommand)));
    menu.push_back(
        label(QStringLiteral("tray.copy_export_powershell"), connected, copy(&TrayMenu::powerShellProxyCommand)));
    menu.push_back(MenuItem::separator());
    menu.push_back(TrayService::quitItem());
    return menu;
}

QList<QPair<QString, QString>> TrayMenu::proxyEnv(int port) {
    const QString p = QString::number(port);
    return {
        {QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:") + p},
        {QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:") + p},
        {QStringLiteral("all_proxy"), QStringLiteral("socks5://127.0.0.1:") + p},
        {QStringLiteral("no_proxy"), QStringLiteral("localhost,127.0.0.1")},
    };
}

QString TrayMenu::cmdProxyCommand(int port) {
    QStringList parts;
    for (const auto& [name, value] : proxyEnv(port)) parts << QStringLiteral("set \"%1=%2\"").arg(name, value);
    return parts.join(QStringLiteral(" && "));
}

QString TrayMenu::powerShellProxyCommand(int port) {
    QStringList parts;
    for (const auto& [name, value] : proxyEnv(port)) parts << QStringLiteral("$env:%1=\"%2\"").arg(name, value);
    return parts.join(QStringLiteral("; "));
}
