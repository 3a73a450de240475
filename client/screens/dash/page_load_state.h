#pragma once
// What the pages that load from the panel share: whether a load runs, the text of the last
// failed one, the pull-to-refresh header that loads again, and the page's route (once it has
// left the stack the page counts as gone; a tab has none).
#include "components/property_notifier.h"
#include "components/pull_refresh.h"
#include "shell/navigator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class PageLoadState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the pages that load from the panel")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    // The text of the last failed load; empty when the last load did not fail.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(PullRefresh* refresher READ refresher CONSTANT)
    Q_PROPERTY(Route* route READ route WRITE setRoute NOTIFY routeChanged)

public:
    bool loading() const { return m_loading; }
    bool hasError() const { return m_error.has_value(); }
    QString error() const { return m_error.value_or(QString()); }
    PullRefresh* refresher() const { return m_refresher; }
    Route* route() const { return m_route; }
    void setRoute(Route* route);
    // The page is still shown: the state lives and its route (when it has one) is on the stack.
    static bool shown(const PageLoadState* page);

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void loadingChanged();
    void hasErrorChanged();
    void errorChanged();
    void routeChanged();

protected:
    // `reload` is what a pull to refresh runs.
    PageLoadState(std::function<void()> reload, QObject* parent);

    // A load begins: the indicator shows and the last failure is forgotten.
    void beginLoad();
    // The load failed with this text; what the page shows otherwise stays as it was.
    void failLoad(QString text);
    // The load ended well; a failure of another load that ran beside it stays shown.
    void endLoad();
    // The load ended well, and whatever failed before it is forgotten.
    void endLoadAndForgetFailure();

private:
    PropertyNotifier m_notifier{this, &PageLoadState::changed};
    bool m_loading = true;
    std::optional<QString> m_error;
    PullRefresh* m_refresher;
    QPointer<Route> m_route;
};
