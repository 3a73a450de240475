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

void PanelListState::setItems(std::vector<nlohmann::ordered_json>) {}

QCoro::Task<void> PanelListState::loadFlow() {
    QPointer<PanelListState> self(this);
    beginLoad();
    emit changed();
    std::optional<nlohmann::ordered_json> data;
    std::exception_ptr failure;
    try {
        const ListRead read = m_read;
        data = co_await read();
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
    std::vector<nlohmann::ordered_json> items;
    if (data && data->is_array()) {
        for (const auto& item : *data) {
            if (item.is_object()) items.push_back(item);
        }
    }
    setItems(std::move(items));
    endLoad();
    emit changed();
    refresher()->finished(true);
}
