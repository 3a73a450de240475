#pragma once
// The signed-in shell: home, purchase and settings under a floating tab bar. The three pages
// are built once and kept; a tab change only picks the visible one and tells the home screen
// and the settings page about it.
#include "screens/dash/home/home_page_state.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class DashboardScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
    // The home page's state, handed in by the view once the page exists.
    Q_PROPERTY(HomePageState* home READ home WRITE setHome NOTIFY homeChanged)

public:
    static constexpr int kTabCount = 3;

    explicit DashboardScreenState(QObject* parent = nullptr);

    int tabIndex() const { return m_tabIndex; }
    HomePageState* home() const { return m_home; }
    void setHome(HomePageState* home);

    // A tap on tab item `index`; a tap on the selected one does nothing.
    Q_INVOKABLE void selectTab(int index);
    // The home screen's buy action: the purchase tab, with the home carousel left running.
    Q_INVOKABLE void showPurchase();

signals:
    void tabIndexChanged();
    void homeChanged();
    // The settings tab was selected: its page re-reads the routing mode the core uses now.
    void settingsSelected();

private:
    int m_tabIndex = 0;
    QPointer<HomePageState> m_home;
};
