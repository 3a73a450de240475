/*
 * Keeps the loading flag and last failure of a page in step across its loads, and tells whether
 * the page still counts as shown.
 */
#include "screens/dash/page_load_state.h"

PageLoadState::PageLoadState(std::function<void()> reload, QObject* parent)
    : QObject(parent), m_refresher(new PullRefresh(std::move(reload), this)) {}

void PageLoadState::setRoute(Route* route) {
    if (m_route == route) return;
    m_route = route;
    emit routeChanged();
}

// A null page is not shown; a page without a route is.
bool PageLoadState::shown(const PageLoadState* page) { return page && (!page->m_route || page->m_route->isActive()); }

void PageLoadState::beginLoad() {
    m_loading = true;
    m_error.reset();
}

void PageLoadState::failLoad(QString text) {
    m_error = std::move(text);
    m_loading = false;
}

void PageLoadState::endLoad() { m_loading = false; }

void PageLoadState::endLoadAndForgetFailure() {
    m_loading = false;
    m_error.reset();
}
