#pragma once
// What the panel list pages share: one GET whose "data" list fills the page, a centred
// indicator while it runs (a pull to refresh included), the failure text with a retry, and
// the pull-to-refresh header. A page adds its model of the items.
#include "components/pull_refresh.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

#include "shell/navigator.h"

class PanelListState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the panel list pages")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The text of the last failed load; empty when the last load did not fail.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(PullRefresh* refresher READ refresher CONSTANT)
    // The page's route: once it has left the stack the page counts as gone.
    Q_PROPERTY(Route* route READ route WRITE setRoute NOTIFY routeChanged)

public:
    // What the page's body shows.
    enum Body { LoadingBody, ErrorBody, EmptyBody, ListBody };
    Q_ENUM(Body)

    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    bool failed() const { return m_error.has_value(); }
    Body body() const;
    PullRefresh* refresher() const { return m_refresher; }
    Route* route() const { return m_route; }
    void setRoute(Route* route);

    // Also the action of the retry button and of a pull to refresh. Loads are not guarded:
    // one started while another runs goes ahead beside it, and the last to end wins.
    Q_INVOKABLE void load() { loadFlow(); }
    QCoro::Task<void> loadFlow();

signals:
    void changed();
    void routeChanged();

protected:
    // The panel read the page loads; its data, when a list, holds the items.
    using ListRead = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>()>;
    PanelListState(ListRead read, QObject* parent);
    // Shown: the state lives and its route (when it has one) is still on the stack.
    static bool shown(const QPointer<PanelListState>& self);
    // The page's items, the reply's objects in the panel's order.
    virtual void setItems(std::vector<nlohmann::ordered_json> items);
    virtual int itemCount() const { return 0; }

private:
    ListRead m_read;
    bool m_loading = true;
    std::optional<QString> m_error;
    PullRefresh* m_refresher;
    QPointer<Route> m_route;
};
