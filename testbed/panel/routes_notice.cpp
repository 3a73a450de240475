// "user/notice/fetch": the published notices, five a page, as both panels' user controllers
// answer it: only notices the admin left shown, `{"data":[...],"total":n}` without XBoard's
// envelope. V2Board orders by creation, newest first, and sends "show" as 0/1; XBoard orders
// by its sort column (empty first), then newest id, adds "sort" and sends "show" as a boolean.
#include "panel/panel_simulator.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <limits>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

constexpr int kPageSize = 5;

json noticeRow(const PanelContext& ctx, const PanelNotice& n) {
    json row{{"id", n.id}};
    if (ctx.xboard()) row["sort"] = n.sort ? json(*n.sort) : json();
    row["title"] = n.title.toStdString();
    row["content"] = n.content.toStdString();
    row["show"] = ctx.flag(n.show);
    row["img_url"] = n.imgUrl ? json(n.imgUrl->toStdString()) : json();
    row["tags"] = n.tags.is_array() ? n.tags : json();
    row["created_at"] = n.createdAt;
    row["updated_at"] = n.updatedAt;
    return row;
}

}  // namespace

void registerNoticeRoutes(PanelSimulator& sim) {
    sim.addUserRoute("GET", "user/notice/fetch", [](PanelContext& ctx, PanelUser&) {
        std::vector<const PanelNotice*> shown;
        for (const auto& n : ctx.state().notices)
            if (n.show) shown.push_back(&n);
        if (ctx.xboard()) {
            std::stable_sort(shown.begin(), shown.end(), [](const PanelNotice* a, const PanelNotice* b) {
                // MySQL puts NULL first in ascending order.
                const int sa = a->sort.value_or(std::numeric_limits<int>::min());
                const int sb = b->sort.value_or(std::numeric_limits<int>::min());
                if (sa != sb) return sa < sb;
                return a->id > b->id;
            });
        } else {
            std::stable_sort(shown.begin(), shown.end(),
                             [](const PanelNotice* a, const PanelNotice* b) { return a->createdAt > b->createdAt; });
        }
        // A missing, zero or non-numeric page is the first (the query builder never offsets
        // below zero).
        const int current = std::max(1, ctx.input(QStringLiteral("current")).value_or(QStringLiteral("1")).toInt());
        json list = json::array();
        const size_t from = size_t(current - 1) * kPageSize;
        for (size_t i = from; i < shown.size() && i < from + kPageSize; ++i) list.push_back(noticeRow(ctx, *shown[i]));
        return ctx.page(list, qint64(shown.size()));
    });
}

}  // namespace testbed
