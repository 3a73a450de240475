#pragma once
// The desktop's tray: one icon with a title, a tooltip and a context menu, and the clicks on
// it. Where the desktop has no tray host, a recording host keeps the menu so that the rest of
// the client works the same; it tells that nobody can see it.
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

namespace tray_host {

struct MenuItem {
    enum class Kind { label, check, submenu, separator };
    Kind kind = Kind::label;
    QString label;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> children;  // submenu entries
    std::function<void()> onClick;

    static MenuItem separator() { return MenuItem{Kind::separator, {}, true, false, {}, {}}; }
};

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // False for a host without a tray on screen: the window is then the only way in.
    virtual bool visibleToUser() const = 0;
    virtual QCoro::Task<void> init(QString iconPath, QString title, QString tooltip) = 0;
    virtual QCoro::Task<void> setContextMenu(std::vector<MenuItem> menu) = 0;
    virtual void popUpContextMenu() = 0;
    virtual QCoro::Task<void> destroy() = 0;

    // "click" (left) and "right-click".
    std::function<void(const QString& event)> onEvent;
};

// Keeps what it was given and shows nothing.
class RecordingTrayHost : public TrayHost {
public:
    bool visibleToUser() const override { return false; }
    QCoro::Task<void> init(QString iconPath, QString title, QString tooltip) override {
        m_icon = std::move(iconPath);
        m_title = std::move(title);
        m_tooltip = std::move(tooltip);
        m_present = true;
        co_return;
    }
    QCoro::Task<void> setContextMenu(std::vector<MenuItem> menu) override {
        m_menu = std::move(menu);
        ++m_menuSets;
        co_return;
    }
    void popUpContextMenu() override { ++m_popUps; }
    QCoro::Task<void> destroy() override {
        m_present = false;
        m_menu.clear();
        co_return;
    }

    bool present() const { return m_present; }
    const std::vector<MenuItem>& menu() const { return m_menu; }
    const QString& icon() const { return m_icon; }
    const QString& title() const { return m_title; }
    const QString& tooltip() const { return m_tooltip; }
    int menuSets() const { return m_menuSets; }
    int popUps() const { return m_popUps; }

private:
    bool m_present = false;
    QString m_icon, m_title, m_tooltip;
    std::vector<MenuItem> m_menu;
    int m_menuSets = 0;
    int m_popUps = 0;
};

}  // namespace tray_host
