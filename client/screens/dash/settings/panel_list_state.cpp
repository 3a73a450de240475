#include "screens/dash/settings/panel_list_state.h"

#include "services/i18n.h"
#include "services/request.h"
#include "shell/navigator.h"

PanelListState::PanelListState(ListRead read, QObject* parent)
    : QObject(parent), m_read(std::move(read)), m_refresher(new PullRefresh([this] { load(); }, this)) {}

PanelListState::Body PanelListState::body() const {
    if (m_loading) return LoadingBody;
    if (m_error) return ErrorBody;
    return itemCount() == 0 ? EmptyBody : ListBody;
}

void PanelListState::setRoute(Route* route) {
    if (m_route == route) return;
    m_route = route;
    emit routeChanged();
}

bool PanelListState::shown(const QPointer<PanelListState>& self) {
    return self && (!self->m_route || self->m_route->isActive());
}

void PanelListState::setItems(std::vector<nlohmann::ordered_json>) {}

QCoro::Task<void> PanelListState::loadFlow() {
    QPointer<PanelListState> self(this);
    m_loading = true;
    m_error.reset();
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
        m_error = text;
        m_loading = false;
        emit changed();
        m_refresher->finished(false);
        co_return;
    }
    std::vector<nlohmann::ordered_json> items;
    if (data && data->is_array()) {
        for (const auto& item : *data) {
            if (item.is_object()) items.push_back(item);
        }
    }
    setItems(std::move(items));
    m_loading = false;
    emit changed();
    m_refresher->finished(true);
}
