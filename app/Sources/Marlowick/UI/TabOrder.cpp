#include "UI/TabOrder.hpp"

#include <algorithm>
#include <vector>

#include <QWidget>

namespace marlowick::ui {
namespace {

// The controls Tab can stop at in `region`, in the focus chain's order, added to `stops`.
void addStopsOf(QWidget& region, std::vector<QWidget*>& stops) {
    const auto takes = [](const QWidget& widget) { return (widget.focusPolicy() & Qt::TabFocus) != 0; };
    if (takes(region)) stops.push_back(&region);
    // The chain runs through the whole window and back; the region's own may lie apart in it.
    for (QWidget* next = region.nextInFocusChain(); next != nullptr && next != &region;
         next = next->nextInFocusChain()) {
        if (region.isAncestorOf(next) && takes(*next)) stops.push_back(next);
    }
}

std::vector<QWidget*> stopsOf(std::initializer_list<QWidget*> regions) {
    std::vector<QWidget*> stops;
    for (QWidget* region : regions) {
        if (region != nullptr) addStopsOf(*region, stops);
    }
    return stops;
}

// Tab goes from each stop to the next, from `from` to the first when given.
void chain(QWidget* from, const std::vector<QWidget*>& stops) {
    QWidget* previous = from;
    for (QWidget* stop : stops) {
        if (previous != nullptr) QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

}  // namespace

void orderTabStops(std::initializer_list<QWidget*> regions) { chain(nullptr, stopsOf(regions)); }

void orderTabStopsFrom(QWidget& holder, QWidget* start, std::initializer_list<QWidget*> regions) {
    std::vector<QWidget*> stops = stopsOf(regions);
    const auto entry = std::find(stops.begin(), stops.end(), start);
    if (entry != stops.end()) std::rotate(stops.begin(), entry, stops.end());
    chain(&holder, stops);
}

}  // namespace marlowick::ui
