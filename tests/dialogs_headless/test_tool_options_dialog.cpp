// The tools' option dialogs' logic without a display: the percentiles as
// typed in percent and kept in tenths, the Table's view list and the
// Variables list mapped to the options they stand for; the graph tools'
// tables of controls over their records.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <set>

#include "dialogs/tool_option_fields.h"
#include "dialogs/tool_options_dialog.h"
#include "runtime/globals.h"
#include "tools/graphic/chart_parts.h"
#include "tools/text/tool_options.h"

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
    // The variables list: alone, causes, uses, all, the diagram's selected
    // and all its variables; a selection it does not show counts as the
    // variable alone.
    EXPECT_EQ(selection_index(2), 0);
    EXPECT_EQ(selection_index(0), 1);
    EXPECT_EQ(selection_index(1), 2);
    EXPECT_EQ(selection_index(3), 3);
    EXPECT_EQ(selection_index(4), 4);
    EXPECT_EQ(selection_index(5), 5);
    EXPECT_EQ(selection_index(7), 0);
}

// The control of a graph tool's table with the id.
const Option_control &control(int type, int id) {
    const Option_table *t = option_table(type);
    for (int i = 0; t && i < t->n_controls; i++)
        if (t->controls[i].id == id) return t->controls[i];
    ADD_FAILURE() << "no control " << id << " for type " << type;
    static Option_control none{};
    return none;
}

TEST(Tool_options_dialog, EveryGraphToolRowNamesAFieldInsideItsRecord) {
    for (int type : {1, 3, 4, 9, 11}) {
        const Option_table *t = option_table(type);
        ASSERT_NE(t, nullptr) << type;
        const int size = (int)tool_record_defaults(type).size();
        std::set<int> ids;
        for (int i = 0; i < t->n_controls; i++) {
            const Option_control &c = t->controls[i];
            const int width = c.kind == OPT_PERCENTS ? 32 : c.field == FIELD_I32 || c.field == FIELD_F32 ? 4 : 1;
            EXPECT_LE(c.offset + width, size) << type << " control " << c.id;
            EXPECT_TRUE(ids.insert(c.id).second) << type << " control " << c.id << " twice";
            if (c.kind == OPT_LIST) { EXPECT_GT(c.n_items, 1) << type << " control " << c.id; }
        }
    }
    EXPECT_EQ(option_table(6), nullptr);  // the Table has a dialog of its own
}

TEST(Tool_options_dialog, GraphToolFieldsAreShownAndReadBack) {
    struct Case {
        const char *what;
        int type, id;
        const char *typed;
        bool ok;
        const char *shown;  // the field as shown afterwards
    } cases[] = {
        {"bar range from the data", 9, GOPT_NUM3, "", true, ""},
        {"bar range given", 9, GOPT_NUM3, " 2.5 ", true, "2.5"},
        {"bar range not a number", 9, GOPT_NUM3, "low", false, ""},
        {"bar bins below two", 9, GOPT_NUM2, "1", false, "10"},
        {"bar bins not whole", 9, GOPT_NUM2, "2.5", false, "10"},
        {"bar bins", 9, GOPT_NUM2, "20", true, "20"},
        {"bar bins required", 9, GOPT_NUM2, "", false, "10"},
        {"bar sort descending", 9, GOPT_NUM5, "-3", true, "-3"},
        {"gantt threshold", 11, GOPT_NUM1, "0.5", true, "0.5"},
        {"tree levels zero", 1, GOPT_NUM1, "0", false, "2"},
        {"tree levels", 1, GOPT_NUM1, "4", true, "4"},
        {"strip graphs per window", 3, GOPT_NUM1, "8", true, "8"},
        {"band widths", 4, GOPT_NUM5, "10 90", true, "10 90"},
        {"band width above 100", 4, GOPT_NUM5, "150", false, "50 75 95 100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> record = tool_record_defaults(c.type);
        const std::vector<uint8_t> before = record;
        const Option_control &ctl = control(c.type, c.id);
        EXPECT_EQ(read_option_text(ctl, c.typed, record.data()), c.ok);
        if (!c.ok) { EXPECT_EQ(record, before); }  // a refused text changes nothing
        EXPECT_EQ(option_text(ctl, record.data()), c.shown);
    }
    // The typed values land in the fields the tools read.
    std::vector<uint8_t> bar = tool_record_defaults(9);
    ASSERT_TRUE(read_option_text(control(9, GOPT_NUM5), "-3", bar.data()));
    ASSERT_TRUE(read_option_text(control(9, GOPT_NUM4), "", bar.data()));
    Bar_record b = tool_record_of<Bar_record>(9, bar);
    EXPECT_EQ(b.sort, -3);
    EXPECT_TRUE(value_is_na(b.hist_max));
    std::vector<uint8_t> sens = tool_record_defaults(4);
    ASSERT_TRUE(read_option_text(control(4, GOPT_NUM5), "10 90", sens.data()));
    Sens_record r = tool_record_of<Sens_record>(4, sens);
    EXPECT_EQ(std::vector<int>(r.band_pct, r.band_pct + 8), (std::vector<int>{100, 900, 0, 0, 0, 0, 0, 0}));
}

TEST(Tool_options_dialog, GraphToolListsStandForTheirValues) {
    struct Case {
        const char *what;
        int type, id, offset, size;
        int32_t stored;  // the value in the record
        int index;       // the list item that shows it
    } cases[] = {
        {"bar every saved time", 9, GOPT_LIST1, (int)offsetof(Bar_record, time_choice), 1, 5, 4},
        {"bar given time", 9, GOPT_LIST1, (int)offsetof(Bar_record, time_choice), 1, 3, 3},
        {"bar histogram of the elements", 9, GOPT_LIST2, (int)offsetof(Bar_record, histogram), 1, 3, 3},
        {"gantt element order", 11, GOPT_LIST1, (int)offsetof(Gantt_record, sort_order), 4, 658, 0},
        {"gantt by the latest end", 11, GOPT_LIST1, (int)offsetof(Gantt_record, sort_order), 4, 657, 2},
        {"strip with its uses", 3, GOPT_LIST1, (int)offsetof(Strip_record, var_choice), 1, 1, 2},
        {"strip the diagram's selection", 3, GOPT_LIST1, (int)offsetof(Strip_record, var_choice), 1, 4, 4},
        {"strip autocorrelation", 3, GOPT_LIST2, (int)offsetof(Strip_record, x_kind), 1, 2, 2},
        {"sensitivity alone", 4, GOPT_LIST1, (int)offsetof(Sens_record, var_choice), 1, 4, 0},
        {"tree both sides", 1, GOPT_LIST1, (int)offsetof(Tree_record, tree_kind), 1, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Option_control &ctl = control(c.type, c.id);
        std::vector<uint8_t> record = tool_record_defaults(c.type);
        set_option_list(ctl, c.index, record.data());
        int32_t stored = 0;
        memcpy(&stored, record.data() + c.offset, (size_t)c.size);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(option_list_index(ctl, record.data()), c.index);
    }
    // A stored value no item stands for shows the first item.
    std::vector<uint8_t> odd = tool_record_defaults(9);
    odd[offsetof(Bar_record, time_choice)] = 4;
    EXPECT_EQ(option_list_index(control(9, GOPT_LIST1), odd.data()), 0);
    // Check boxes.
    std::vector<uint8_t> tree = tool_record_defaults(1);
    const Option_control &polarity = control(1, GOPT_CHECK5);
    EXPECT_FALSE(option_checked(polarity, tree.data()));
    set_option_check(polarity, true, tree.data());
    EXPECT_EQ(tool_record_of<Tree_record>(1, tree).show_polarity, 1);
}

}  // namespace
