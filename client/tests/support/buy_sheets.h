#pragma once
// The buy sheets open now, bottom to top, as "plan=1, period=year_price, price=2500", with
// ", reset only" when the sheet offers nothing but the traffic reset.
#include "screens/dash/purchase/buy_sheet.h"
#include "shell/sheet_presenter.h"

#include <QStringList>

#include <algorithm>

namespace test_support {

inline QStringList openBuySheets() {
    QStringList out;
    for (Sheet* sheet : SheetPresenter::instance().openSheets()) {
        auto* buy = sheet->kind() == Sheet::Buy ? qobject_cast<BuySheetState*>(sheet->state()) : nullptr;
        if (!buy) continue;
        const auto& chips = buy->periods()->offers();
        const bool resetOnly = !chips.empty() && std::all_of(chips.begin(), chips.end(), [](const auto& o) {
            return o.periodKey == QLatin1String("reset_price");
        });
        out << QStringLiteral("plan=%1, period=%2, price=%3%4")
                   .arg(buy->plan().id)
                   .arg(buy->periodKey())
                   .arg(buy->periodFen())
                   .arg(resetOnly ? QStringLiteral(", reset only") : QString());
    }
    return out;
}

// Closes every sheet at once, closing animations included, so none covers the next tap.
inline void closeAllSheets() {
    SheetPresenter& presenter = SheetPresenter::instance();
    presenter.dismissAll();
    for (Sheet* sheet : QList<Sheet*>(presenter.sheets())) presenter.release(sheet);
}

}  // namespace test_support
