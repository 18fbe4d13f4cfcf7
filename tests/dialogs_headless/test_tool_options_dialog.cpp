// The tools' option dialogs' logic without a display: the percentiles as
// typed in percent and kept in tenths, the Table's view list and the
// Variables list mapped to the options they stand for.
#include <gtest/gtest.h>

#include "dialogs/tool_options_dialog.h"

namespace {

TEST(Tool_options_dialog, PercentilesAreTypedInPercentAndKeptInTenths) {
    struct Case {
        const char *typed;
        bool ok;
        std::vector<int> kept;  // the first values kept, the rest 0
    } cases[] = {
        {"10 50 90", true, {100, 500, 900}},
        {"2.5, 97.5", true, {25, 975}},
        {"100", true, {1000}},
        {"", true, {}},
        {"0", false, {}},
        {"100.5", false, {}},
        {"ten", false, {}},
        {"1 2 3 4 5 6 7 8 9", false, {}},
    };
    for (const Case &c : cases) {
        int out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(read_percentiles(c.typed, out), c.ok) << c.typed;
        std::vector<int> want = c.ok ? c.kept : std::vector<int>{};
        if (c.ok) want.resize(8, 0);
        else want.assign(8, 7);  // refused: left as it was
        EXPECT_EQ(std::vector<int>(out, out + 8), want) << c.typed;
    }
    // Shown as typed: in percent, the empty places left out.
    const int kept[8] = {900, 0, 25, 500, 0, 0, 0, 0};
    EXPECT_EQ(percentiles_text(kept), "90 2.5 50");
}

TEST(Tool_options_dialog, ListsStandForTheirOptions) {
    // The view list: values, array, Fourier, autocorrelation; each index
    // comes back as itself.
    for (int index = 0; index < 4; index++) {
        Table_options o;
        set_table_view(&o, index);
        EXPECT_EQ(table_view_index(o), index);
        EXPECT_EQ(o.array_view, index == 1);
        EXPECT_EQ(o.spectrum, index == 2 ? 1 : index == 3 ? 2 : 0);
    }
    // The variables list: alone, causes, uses, all; a selection it does
    // not show (the sketch views' lists) counts as the variable alone.
    EXPECT_EQ(selection_index(2), 0);
    EXPECT_EQ(selection_index(0), 1);
    EXPECT_EQ(selection_index(1), 2);
    EXPECT_EQ(selection_index(3), 3);
    EXPECT_EQ(selection_index(4), 0);
}

}  // namespace
