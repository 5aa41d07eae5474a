#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/table/column_fit.h"

namespace korvane_pc {
namespace {

struct FitCase {
    const char* why;
    ColumnPlan plan;
    int available;
    // An index into the columns before the last one; empty when no column is being dragged.
    std::optional<std::size_t> pinned;
    std::vector<int> widths;
};

TEST(ColumnFit, SharesTheWidthAsTheCasesSay) {
    const ColumnPlan two{{100, 200}, {50, 50}, 60, 100};
    const std::vector<FitCase> cases = {
        {"room: the others share it in proportion, the last keeps its wish", two, 500, {}, {133, 267, 100}},
        {"just room for the last column's wish", two, 400, {}, {100, 200, 100}},
        {"short of room: both give way by the same factor", two, 250, {}, {50, 100, 100}},
        {"a column stops at its minimum, the other gives way for it",
         {{100, 200}, {80, 10}, 60, 100},
         250,
         {},
         {80, 70, 100}},
        {"rounding leftovers go to the largest remainders, the first of equals",
         {{33, 33, 34}, {0, 0, 0}, 10, 10},
         60,
         {},
         {17, 16, 17, 10}},
        {"rounding leftovers go to the largest remainders",
         {{10, 31, 59}, {0, 0, 0}, 10, 10},
         40,
         {},
         {3, 9, 18, 10}},
        {"at their minimums the last column goes down to its need", two, 180, {}, {50, 50, 80}},
        {"narrower than everything: the last column keeps its need", two, 120, {}, {50, 50, 60}},
        {"a dragged column keeps its width in room too, the others share the rest",
         {{80, 200}, {50, 50}, 60, 100},
         500,
         0,
         {80, 320, 100}},
        {"a dragged column keeps its width while the others can give way",
         {{80, 200}, {50, 50}, 60, 100},
         250,
         0,
         {80, 70, 100}},
        {"a dragged column stops where the others reach their minimums",
         {{300, 200}, {50, 50}, 60, 100},
         250,
         0,
         {100, 50, 100}},
        {"a dragged column below its minimum keeps that width",
         {{20, 200}, {50, 50}, 60, 100},
         250,
         0,
         {20, 130, 100}},
        {"a column made narrower than its minimum is not widened",
         {{20, 200}, {50, 50}, 60, 100},
         250,
         {},
         {20, 130, 100}},
        {"the last column wants at least its need", {{100}, {50}, 150, 100}, 200, {}, {50, 150}},
        {"no other columns", {{}, {}, 60, 100}, 300, {}, {300}},
        {"others of no width leave the room to the last", {{0, 0}, {0, 0}, 10, 10}, 60, {}, {0, 0, 60}},
        {"zero widths do not divide by zero", {{0, 0, 100}, {0, 0, 0}, 10, 10}, 60, {}, {0, 0, 50, 10}},
        {"the last column's spare room goes before any other column narrows",
         {{100, 200}, {50, 50}, 60, 100, {}, 80},
         380,
         {},
         {100, 200, 80}},
        {"then the others give way, the last showing its contents in full",
         {{100, 200}, {50, 50}, 60, 100, {}, 80},
         330,
         {},
         {83, 167, 80}},
        {"a kept column stays whole while the last goes down to its need",
         {{100, 200}, {50, 50}, 60, 100, {true, false}, 80},
         220,
         {},
         {100, 50, 70}},
        {"a kept column gives way once the last is at its need",
         {{100, 200}, {50, 50}, 60, 100, {true, false}, 80},
         200,
         {},
         {90, 50, 60}},
        {"a drag leaves the last column its wish while the others can give way",
         {{80, 200}, {50, 50}, 60, 100, {}, 80},
         250,
         0,
         {80, 70, 100}},
        {"a drag leaves the last its need where its contents do not fit",
         {{300, 200}, {50, 50}, 60, 100, {}, 80},
         170,
         0,
         {60, 50, 60}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(fit_column_widths(c.plan, c.available, c.pinned), c.widths);
    }
}

// Columns that show whole or not at all: a heading is never drawn cut.
TEST(ColumnFit, ACollapsingColumnIsWholeOrTakesNoRoom) {
    const std::vector<std::optional<int>> both = {std::nullopt, 70, 70};
    const ColumnPlan three{{100, 80, 80}, {50, 20, 20}, 60, 100, {}, {}, both};
    const std::vector<FitCase> cases = {
        {"room for all: they share it as any column does", three, 400, {}, {116, 92, 92, 100}},
        {"narrowed, but still whole", three, 330, {}, {88, 71, 71, 100}},
        {"room for none: both take none, the rest goes to the other", three, 300, {}, {200, 0, 0, 100}},
        {"room for one: the one that would be cut goes, the other grows",
         {{100, 80, 80}, {50, 20, 20}, 60, 100, {}, {}, {std::nullopt, 60, 75}},
         300,
         {},
         {111, 89, 0, 100}},
        {"a column dragged below its whole width stops at it",
         {{100, 40, 80}, {50, 20, 20}, 60, 100, {}, {}, both},
         400,
         1,
         {128, 70, 102, 100}},
        {"a dragged column keeps its width, the collapsed leave the rest to the last",
         three,
         300,
         0,
         {100, 0, 0, 200}},
        {"narrower still: the last column gives way after they went", three, 130, {}, {50, 0, 0, 80}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(fit_column_widths(c.plan, c.available, c.pinned), c.widths);
    }
}

TEST(ColumnFit, NarrowestFitIsTheMinimumsAndTheLastColumnsNeed) {
    EXPECT_EQ(narrowest_fit({{100, 200}, {50, 50}, 60, 100}), 160);
    EXPECT_EQ(narrowest_fit({{20, 200}, {50, 50}, 60, 100}), 130);
    // One that may collapse needs nothing.
    EXPECT_EQ(narrowest_fit({{100, 200}, {50, 50}, 60, 100, {}, {}, {std::nullopt, 120}}), 110);
}

// Random plans and widths: the rules hold whatever the numbers.
TEST(ColumnFit, HoldsItsRulesForAnyPlan) {
    std::mt19937 random(12);
    for (int round = 0; round < 20000; ++round) {
        ColumnPlan plan;
        const std::size_t count = random() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            plan.preferred.push_back(static_cast<int>(random() % 300));
            plan.minimum.push_back(static_cast<int>(random() % 120));
        }
        for (std::size_t i = 0; i < count; ++i) plan.kept.push_back(random() % 3 == 0);
        plan.last_needed = static_cast<int>(random() % 250);
        plan.last_wanted = static_cast<int>(random() % 300);
        if (random() % 2 == 0) plan.last_full = static_cast<int>(random() % 300);
        const int available = static_cast<int>(random() % 3000);
        const std::optional<std::size_t> pinned =
            count > 0 && random() % 2 == 0 ? std::optional<std::size_t>(random() % count) : std::nullopt;

        const std::vector<int> widths = fit_column_widths(plan, available, pinned);
        ASSERT_EQ(widths.size(), count + 1);
        const int sum = std::accumulate(widths.begin(), widths.end(), 0);
        const int last = widths.back();
        const int wanted = std::max(plan.last_wanted, plan.last_needed);
        const int preferred_sum = std::accumulate(plan.preferred.begin(), plan.preferred.end(), 0);
        EXPECT_GE(last, plan.last_needed);
        if (available >= narrowest_fit(plan)) {
            EXPECT_EQ(sum, available) << round;
        }
        if (preferred_sum + wanted <= available) {
            // Room: nobody narrower than they want; the last keeps its wish
            // unless the others cannot take the rest.
            std::size_t growing = 0;
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_GE(widths[i], plan.preferred[i]) << round;
                if (plan.preferred[i] > 0 && (!pinned || *pinned != i)) ++growing;
            }
            if (growing > 0) {
                EXPECT_EQ(last, wanted) << round;
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) EXPECT_LE(widths[i], plan.preferred[i]) << round;
        }
        // The order of giving way: the last column's spare room, the
        // columns not kept, the last one's contents, the kept columns.
        const int full = std::clamp(plan.last_full.value_or(wanted), plan.last_needed, wanted);
        bool yielding_whole = true;
        bool yielding_least = true;
        bool kept_whole = true;
        for (std::size_t i = 0; i < count; ++i) {
            if (pinned && *pinned == i) continue;
            const bool at_least = widths[i] <= std::min(plan.minimum[i], plan.preferred[i]);
            const bool whole = widths[i] >= plan.preferred[i];
            if (plan.kept[i]) {
                kept_whole = kept_whole && whole;
            } else {
                yielding_whole = yielding_whole && whole;
                yielding_least = yielding_least && at_least;
            }
        }
        if (!yielding_whole && !pinned) {
            EXPECT_LE(last, full) << round;
        }
        if (last < full) {
            EXPECT_TRUE(yielding_least) << round;
        }
        if (!kept_whole && !pinned) {
            EXPECT_EQ(last, plan.last_needed) << round;
            EXPECT_TRUE(yielding_least) << round;
        }
        long long room_for_full = full;
        for (std::size_t i = 0; i < count; ++i)
            room_for_full += plan.kept[i] ? plan.preferred[i] : std::min(plan.minimum[i], plan.preferred[i]);
        if (!pinned && room_for_full <= available) {
            EXPECT_GE(last, full) << round;
        }
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_GE(widths[i], std::min(plan.minimum[i], plan.preferred[i])) << round;
        }
    }
}

}  // namespace
}  // namespace korvane_pc
