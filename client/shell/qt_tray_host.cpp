#include "shell/qt_tray_host.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

void fill(QMenu* menu, const std::vector<tray_host::MenuItem>& items) {
    using Kind = tray_host::MenuItem::Kind;
    for (const auto& item : items) {
        switch (item.kind) {
        case Kind::separator: menu->addSeparator(); break;
        case Kind::submenu: fill(menu->addMenu(item.label), item.children); break;
        case Kind::label:
        case Kind::check: {
            QAction* action = menu->addAction(item.label);
            action->setEnabled(item.enabled);
            if (item.kind == Kind::check) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            // Qt flips a checkable action before it tells of the click. The mark shows the
            // state the menu was made from, whatever the click then does: a click that changes
            // the state brings a new menu, and a guarded, refused or failed one leaves it.
            QObject::connect(action, &QAction::triggered, menu,
                             [action, checked = item.checked, kind = item.kind, click = item.onClick] {
                                 if (kind == Kind::check) action->setChecked(checked);
                                 if (click) click();
                             });
            break;
        }
        }
    }
}

}  // namespace

QtTrayHost::QtTrayHost(QObject* parent) : QObject(parent) {}

QtTrayHost::~QtTrayHost() {
    delete m_icon;
    delete m_menu;
}

bool QtTrayHost::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

QCoro::Task<void> QtTrayHost::init(QString iconPath, QString title, QString tooltip) {
    Q_UNUSED(title);  // a Qt tray icon has a tooltip only
    m_icon = new QSystemTrayIcon(QIcon(iconPath));
    m_icon->setToolTip(tooltip);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!onEvent) return;
        if (reason == QSystemTrayIcon::Trigger) onEvent(QStringLiteral("click"));
        else if (reason == QSystemTrayIcon::Context) onEvent(QStringLiteral("right-click"));
    });
    m_icon->show();
    co_return;
}

QCoro::Task<void> QtTrayHost::setContextMenu(std::vector<tray_host::MenuItem> items) {
    auto* menu = new QMenu();
    fill(menu, items);
    if (m_icon) m_icon->setContextMenu(menu);
    if (m_menu) m_menu->deleteLater();
    m_menu = menu;
    co_return;
}

// The desktop opens the icon's context menu itself on a right click.
void QtTrayHost::popUpContextMenu() {}

QMenu* QtTrayHost::menu() const { return m_menu; }

QCoro::Task<void> QtTrayHost::destroy() {
    if (m_icon) {
        m_icon->hide();
        m_icon->deleteLater();
    }
    if (m_menu) m_menu->deleteLater();
    co_return;
}
