#pragma once
// What the panel list pages share: one panel read whose items fill the page, a centred
// indicator while it runs (a pull to refresh included), the failure text with a retry, and
// the pull-to-refresh header. A page adds its model of the items.
#include "screens/dash/page_load_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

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
    // One load: the panel read, yielding what puts its items in place (run only while the
    // page is still shown).
    using Apply = std::function<void()>;
    using ListRead = std::function<QCoro::Task<Apply>()>;
    // A typed panel read whose items `set` puts in place.
    template <typename Items>
    static ListRead reading(QCoro::Task<Items> (*call)(), std::function<void(Items)> set) {
        return [call, set]() -> QCoro::Task<Apply> {
            Items items = co_await call();
            co_return [set, items = std::move(items)]() mutable { set(std::move(items)); };
        };
    }
    PanelListState(ListRead read, QObject* parent);
    virtual int itemCount() const { return 0; }

private:
    ListRead m_read;
};
