#include "screens/dash/settings/panel_list_state.h"

#include "services/i18n.h"
#include "services/request.h"
#include "shell/navigator.h"

PanelListState::PanelListState(ListRead read, QObject* parent)
    : PageLoadState([this] { load(); }, parent), m_read(std::move(read)) {}

PanelListState::Body PanelListState::body() const {
    if (loading()) return LoadingBody;
    if (hasError()) return ErrorBody;
    return itemCount() == 0 ? EmptyBody : ListBody;
}

QCoro::Task<void> PanelListState::loadFlow() {
    QPointer<PanelListState> self(this);
    beginLoad();
    emit changed();
    Apply apply;
    std::exception_ptr failure;
    // The read's own state lives in this copy until the load has ended.
    const ListRead read = m_read;
    try {
        apply = co_await read();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!shown(self)) co_return;
    if (failure) {
        const QString text = request::extractErrorMessage(failure, i18n::tr(QStringLiteral("common.load_failed")));
        // The items stay as they were, not shown behind the error.
        failLoad(text);
        emit changed();
        refresher()->finished(false);
        co_return;
    }
    if (apply) apply();
    endLoad();
    emit changed();
    refresher()->finished(true);
}
