#pragma once
// What the panel list pages share: one GET whose "data" list fills the page, a centred
// indicator while it runs (a pull to refresh included), the failure text with a retry, and
// the pull-to-refresh header. A page adds its model of the items.
#include "screens/dash/page_load_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

class PanelListState : public PageLoadState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of the panel list pages")
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)

public:
    // What the page's body shows.
    enum Body { LoadingBody, ErrorBody, EmptyBody, ListBody };
    Q_ENUM(Body)

    Body body() const;

    // Also the action of the retry button and of a pull to refresh. Loads are not guarded:
    // one started while another runs goes ahead beside it, and the last to end wins.
    Q_INVOKABLE void load() { loadFlow(); }
    QCoro::Task<void> loadFlow();

signals:
    void bodyChanged();

protected:
    // The panel read the page loads; its data, when a list, holds the items.
    using ListRead = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>()>;
    PanelListState(ListRead read, QObject* parent);
    // The page's items, the reply's objects in the panel's order.
    virtual void setItems(std::vector<nlohmann::ordered_json> items);
    virtual int itemCount() const { return 0; }

private:
    ListRead m_read;
};
