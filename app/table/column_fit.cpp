#include "app/table/column_fit.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace korvane_pc {

namespace {

long long total(const std::vector<int>& widths, const std::vector<std::size_t>& which) {
    long long sum = 0;
    for (const std::size_t i : which) sum += widths[i];
    return sum;
}

// Narrows the columns `which` until they add up to `target`: all by the same
// factor, so that each keeps its share of the width, except that none goes
// below its minimum. The pixels that the rounding leaves over go to the
// largest remainders.
void give_way(std::vector<int>& widths, const std::vector<int>& minimum, const std::vector<std::size_t>& which,
              long long target) {
    if (total(widths, which) <= target) return;
    if (total(minimum, which) >= target) {
        for (const std::size_t i : which) widths[i] = minimum[i];
        return;
    }
    // The factor is numerator / denominator: the room left for the columns
    // above their minimums over what they want. A column that the factor
    // would put below its minimum stays at it, and the factor is worked out
    // again for the others.
    std::vector<std::size_t> scaled(which);
    long long at_minimum = 0;
    long long numerator = 0;
    long long denominator = 0;
    for (bool settled = false; !settled;) {
        numerator = target - at_minimum;
        denominator = total(widths, scaled);
        if (denominator == 0) return;
        settled = true;
        std::vector<std::size_t> still;
        for (const std::size_t i : scaled) {
            if (widths[i] * numerator < minimum[i] * denominator) {
                at_minimum += minimum[i];
                widths[i] = minimum[i];
                settled = false;
            } else {
                still.push_back(i);
            }
        }
        scaled = std::move(still);
    }
    std::vector<std::pair<long long, std::size_t>> remainders;
    long long given = 0;
    for (const std::size_t i : scaled) {
        const long long share = widths[i] * numerator;
        widths[i] = static_cast<int>(share / denominator);
        given += widths[i];
        remainders.emplace_back(share % denominator, i);
    }
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (long long k = 0; k < numerator - given; ++k) ++widths[remainders[static_cast<std::size_t>(k)].second];
}

// Widens the columns `which` until they add up to `target`, each by its
// share of the room in proportion to its width; the pixels that the rounding
// leaves over go to the largest remainders.
void share_room(std::vector<int>& widths, const std::vector<std::size_t>& which, long long target) {
    const long long wanted = total(widths, which);
    if (wanted >= target || wanted == 0) return;
    std::vector<std::pair<long long, std::size_t>> remainders;
    long long given = 0;
    for (const std::size_t i : which) {
        const long long share = widths[i] * target;
        widths[i] = static_cast<int>(share / wanted);
        given += widths[i];
        remainders.emplace_back(share % wanted, i);
    }
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (long long k = 0; k < target - given; ++k) ++widths[remainders[static_cast<std::size_t>(k)].second];
}

std::vector<int> fit_once(const ColumnPlan& plan, int available, std::optional<std::size_t> pinned) {
    const std::size_t count = plan.preferred.size();
    std::vector<int> widths(count);
    std::vector<int> minimum(count);
    for (std::size_t i = 0; i < count; ++i) {
        widths[i] = std::max(plan.preferred[i], 0);
        // A column the user made narrower than its minimum keeps that width.
        minimum[i] = std::clamp(i < plan.minimum.size() ? plan.minimum[i] : 0, 0, widths[i]);
    }
    std::vector<std::size_t> all(count);
    std::iota(all.begin(), all.end(), std::size_t{0});
    const long long minimum_sum = total(minimum, all);
    const long long needed = std::max(plan.last_needed, 0);
    const long long wanted = std::max<long long>(plan.last_wanted, needed);
    const bool dragging = pinned && *pinned < count;
    // While the user drags a border, the other columns give way before the
    // last one does, as far as they can.
    const long long full =
        dragging ? wanted : std::clamp<long long>(plan.last_full.value_or(wanted), needed, wanted);

    long long budget = available;
    std::vector<std::size_t> others;
    if (dragging) {
        const std::size_t p = *pinned;
        // A drag may take the others down to their minimums, and the last
        // down to its wish where that fits, else to its need.
        const long long rest = minimum_sum - minimum[p];
        const long long last_floor = rest + minimum[p] + full <= available ? full : needed;
        const long long room = available - rest - last_floor;
        widths[p] =
            static_cast<int>(std::clamp<long long>(widths[p], minimum[p], std::max<long long>(room, minimum[p])));
        budget -= widths[p];
        for (const std::size_t i : all) {
            if (i != p) others.push_back(i);
        }
    } else {
        others = all;
    }
    std::vector<std::size_t> yielding;
    std::vector<std::size_t> kept;
    for (const std::size_t i : others) (i < plan.kept.size() && plan.kept[i] ? kept : yielding).push_back(i);
    long long last = wanted;
    const auto last_gives_way_to = [&](long long floor) {
        last = std::clamp(budget - total(widths, others), floor, last);
    };
    last_gives_way_to(full);
    give_way(widths, minimum, yielding, budget - last - total(widths, kept));
    // During a drag the last column is the one that gives way last.
    if (!dragging) last_gives_way_to(needed);
    give_way(widths, minimum, kept, budget - last - total(widths, yielding));
    last_gives_way_to(needed);
    share_room(widths, others, budget - last);
    widths.push_back(static_cast<int>(std::max(needed, available - total(widths, all))));
    return widths;
}

std::optional<int> whole_width(const ColumnPlan& plan, std::size_t i) {
    return i < plan.whole.size() ? plan.whole[i] : std::nullopt;
}

}  // namespace

std::vector<int> fit_column_widths(const ColumnPlan& plan, int available, std::optional<std::size_t> pinned) {
    ColumnPlan fitted = plan;
    const std::size_t count = plan.preferred.size();
    fitted.minimum.resize(count, 0);
    // The column being dragged is not taken from under the pointer: it
    // stops at its whole width instead.
    if (pinned && *pinned < count) {
        if (const auto whole = whole_width(plan, *pinned)) {
            fitted.preferred[*pinned] = std::max(fitted.preferred[*pinned], *whole);
            fitted.minimum[*pinned] = std::max(fitted.minimum[*pinned], *whole);
        }
    }
    // A column cut below its whole width gives all its room to the others;
    // that can leave others short in turn, so again until none is.
    for (;;) {
        std::vector<int> widths = fit_once(fitted, available, pinned);
        bool collapsed = false;
        for (std::size_t i = 0; i < count; ++i) {
            const auto whole = whole_width(plan, i);
            if (!whole || (pinned && *pinned == i) || widths[i] == 0 || widths[i] >= *whole) continue;
            fitted.preferred[i] = 0;
            fitted.minimum[i] = 0;
            collapsed = true;
        }
        if (!collapsed) return widths;
    }
}

int narrowest_fit(const ColumnPlan& plan) {
    long long sum = std::max(plan.last_needed, 0);
    for (std::size_t i = 0; i < plan.preferred.size(); ++i) {
        const int preferred = std::max(plan.preferred[i], 0);
        // A column that may collapse needs no room at all.
        if (whole_width(plan, i)) continue;
        sum += std::clamp(i < plan.minimum.size() ? plan.minimum[i] : 0, 0, preferred);
    }
    return static_cast<int>(sum);
}

}  // namespace korvane_pc
