// Custom graph definitions: a file holding every keyword the writer writes
// reads and writes back to the same text; the other spellings read into
// the same definitions; damaged definitions are reported with their line;
// the fields the keywords set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/globals.h"
#include "dialogs/common/dialog_hooks.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tools/graphic/custom_defs.h"

namespace {

std::string fixture(const char *name) { return slurp(std::string(KES_TEST_DATA) + "/custom/" + name); }

// The set read from the text (quiet or not); its slot is freed afterwards.
struct Read_set {
    int slot;
    Custom_set *set;
    explicit Read_set(const std::string &text, const char *source = "test.kgd", bool quiet = false) {
        slot = _allocate_user_cntrl(0, nullptr, nullptr);
        set = custom_set(slot);
        read_custom_text(set, text.data(), text.size(), source, false, quiet);
    }
    ~Read_set() { _free_user_cntrl(slot); }
};

TEST(Custom_defs, every_keyword_reads_and_writes_back_to_the_same_text) {
    Message_capture messages;
    const std::string text = fixture("every_keyword.kgd");
    Read_set r(text);
    EXPECT_TRUE(messages.numbers().empty());
    ASSERT_EQ(r.set->defs.size(), 6u);
    EXPECT_EQ(custom_set_text(*r.set), text);
}

TEST(Custom_defs, fields_the_keywords_set) {
    Read_set r(fixture("every_keyword.kgd"));
    const Custom_def &g = r.set->defs[0];
    EXPECT_EQ(g.kind, CUSTOM_GRAPH);
    EXPECT_EQ(g.title, "People over time");
    EXPECT_EQ(g.wip, 1);
    EXPECT_EQ(g.stack, 3);
    EXPECT_EQ(g.point_style, 255);
    ASSERT_EQ(g.vars.size(), 3u);
    EXPECT_EQ(g.vars[0].run, "base");
    EXPECT_EQ(g.vars[0].run_label, "Base run");
    EXPECT_EQ(g.vars[0].run_pos, RUN_POS_LIVE);  // a WIP graph's default
    EXPECT_EQ(g.vars[0].line, -1);
    EXPECT_EQ(g.vars[0].shape, 3);
    EXPECT_EQ(g.vars[0].shape_size, 3);
    EXPECT_EQ(g.vars[1].name, "Births[North,Cars]");
    EXPECT_EQ(g.vars[1].plain, 0);
    EXPECT_EQ(g.vars[1].run_pos, RUN_POS_BASE);
    EXPECT_EQ(g.vars[1].colour, 0xFF8000);
    EXPECT_EQ(g.vars[2].scale, 1);
    EXPECT_EQ(g.vars[2].line_kind, LINE_KIND_SENS);
    const Custom_def &bar = r.set->defs[2];
    EXPECT_EQ(bar.order, -3);
    ASSERT_EQ(bar.bar_vars.size(), 2u);
    EXPECT_EQ(bar.bar_vars[0].as_run, "North");
    EXPECT_EQ(bar.bar_vars[0].group, 1);
    EXPECT_FLOAT_EQ(bar.bar_vars[0].time, 5);
    EXPECT_EQ(bar.bar_vars[1].group, 2);
    ASSERT_EQ(bar.bar_runs.size(), 3u);
    EXPECT_EQ(bar.bar_runs[1].run_pos, 0);
    EXPECT_EQ(r.set->defs[3].order, 1);
    const Custom_def &table = r.set->defs[4];
    ASSERT_EQ(table.items.size(), 3u);
    EXPECT_TRUE(table.items[1].comment);
    EXPECT_EQ(table.items[2].run_pos, 1);
    EXPECT_STREQ(table.font.face, "Helvetica");
    const Custom_def &report = r.set->defs[5];
    ASSERT_EQ(report.lines.size(), 5u);
    EXPECT_EQ(report.lines[1], "  indented line");
    EXPECT_EQ(report.lines[3], "\f");
    EXPECT_EQ(report.var_texts, std::vector<std::string>{"Population"});
}

// Other spellings and keywords the writer does not write read into the
// same definitions as the canonical text.
TEST(Custom_defs, other_spellings_read_as_their_canonical_form) {
    struct Case {
        const char *text, *canonical;
    } cases[] = {
        {":graph=my graph\n:ACTIVE-LEGEND 1\n:LANDSCAPE\n:LABEL-LINES\n:CUMULATIVE\n:SENS-XY\n:Y-MAX 10\n"
         ":VAR a, b[x,y]|lbl , c\n:RUN *2\n:3|third\n",
         ":GRAPH my_graph\n:CUMMULATIVE\n:SCALE\n:VAR a\n:Y-MAX 10\n:DATASET *3|third\n:VAR b[x,y]|lbl\n:Y-MAX 10\n"
         ":DATASET *3|third\n:VAR c\n:Y-MAX 10\n:DATASET *3|third\n"},
        // Three VAR lines without SCALE get three scales; one SCALE on top, one.
        {":GRAPH\n:VAR a\n:VAR b\n", ":GRAPH USER0\n:SCALE\n:VAR a\n:SCALE\n:VAR b\n"},
        {":GRAPH g\n:SCALE\n:VAR a\n:VAR b\n", ":GRAPH g\n:SCALE\n:VAR a\n:VAR b\n"},
        // A comment ends a VAR block; the variables so far are kept.
        {":GRAPH g\n:VAR a\n!note\n:LINE-WIDTH 2\n", ":GRAPH g\n:SCALE\n:VAR a\n"},
        {":BAR-GRAPH b\n:SORT 0\n:Y-DIV 4\n:FORCE\n:FILE *b\n:VAR v\n", ":BAR-GRAPH b\n:SORT 1\n:VAR v\n:DATASET *B\n"},
        {":BAR-GRAPH b\n:SORT\n:VAR v\n", ":BAR-GRAPH b\n:SORT 1\n:VAR v\n"},
        {":TABLE t\n:PRINT-EVERY x\n:VAR v\n:5\n", ":TABLE t\n:VAR v\n:DATASET *5\n"},
        // A line ending in a backslash goes on in the next.
        {":GRAPH g\n:VAR a,\\\nb\n", ":GRAPH g\n:SCALE\n:VAR a\n:VAR b\n"},
    };
    for (const Case &c : cases) {
        Read_set r(c.text, "x.kgd", true);
        EXPECT_EQ(custom_set_text(*r.set), c.canonical) << c.text;
    }
}

TEST(Custom_defs, damaged_definitions_are_reported_with_their_line) {
    struct Case {
        const char *text;
        std::vector<std::pair<int, int>> numbers;
        int line;  // the line named by the last source message (0: none)
        size_t defs;
    } cases[] = {
        {":GRAPH g\n:WIDTH wide\n:VAR a\n", {{3, MSG_CUSTOM_GRAPH_WIDTH}}, 2, 1},
        {":GRAPH g\n:VAR a\n:HEIGHT ?\n", {{5, MSG_CUSTOM_GRAPH_HEIGHT}}, 3, 1},
        {":BAR-GRAPH b\n:WIDTH w\n:VAR a\n", {{3, MSG_CUSTOM_BAR_WIDTH}}, 2, 1},
        {":GRAPH g\n:TITLE t\n", {{5, MSG_CUSTOM_GRAPH_EMPTY}}, 0, 0},
        {":BAR-GRAPH b\n:OVAR x\n", {{5, MSG_CUSTOM_BAR_EMPTY}}, 0, 0},
        {":TABLE t\n", {{5, MSG_CUSTOM_TABLE_EMPTY}}, 0, 0},
        {":REPORT r\n:END-OF-REPORT\n", {{5, MSG_CUSTOM_REPORT_EMPTY}}, 0, 0},
        {":GRAPH g\n:VAR a\n:BOGUS 3\n", {{3, MSG_CUSTOM_UNKNOWN}}, 3, 1},
        {":GRAPH g\n:VAR a\nno colon\n", {{3, MSG_CUSTOM_NO_COLON}}, 3, 1},
        {":VAR a\n:GRAPH g\n:VAR a\n", {{5, MSG_CUSTOM_OUTSIDE}}, 1, 1},
        // An unknown keyword inside a report is kept as a text line.
        {":REPORT r\n:ODD line\n:END-OF-REPORT\n", {{3, MSG_CUSTOM_UNKNOWN}}, 2, 1},
    };
    for (const Case &c : cases) {
        Message_capture messages({{561, "at line %d of %s"}});
        Read_set r(c.text, "bad.kgd");
        std::vector<std::pair<int, int>> numbers;
        std::string where;
        for (const Captured_message &m : messages.messages()) {
            if (m.level >= 3) numbers.push_back({m.level, m.number});
            if (m.text.rfind("at line ", 0) == 0) where = m.text;
        }
        EXPECT_EQ(numbers, c.numbers) << c.text;
        if (c.line) { EXPECT_EQ(where.rfind("at line " + std::to_string(c.line) + " of bad.kgd", 0), 0u) << where; }
        EXPECT_EQ(r.set->defs.size(), c.defs) << c.text;
    }
}

TEST(Custom_defs, text_in_a_model_starts_at_its_marker_and_ends_at_the_settings) {
    std::string text = std::string("///---\\\\\\\n:GRAPH g\n:VAR a\n:") + CUSTOM_SETTINGS_MARKER + "\n:GRAPH h\n:VAR b\n";
    int slot = _allocate_user_cntrl(0, nullptr, nullptr);
    read_custom_text(custom_set(slot), text.data(), text.size(), "", true, true);
    ASSERT_EQ(custom_set(slot)->defs.size(), 1u);
    EXPECT_EQ(custom_set(slot)->defs[0].name, "g");
    // Without the marker line the text holds no definitions.
    int other = _allocate_user_cntrl(0, nullptr, nullptr);
    read_custom_text(custom_set(other), text.data() + 10, text.size() - 10, "", true, true);
    EXPECT_TRUE(custom_set(other)->defs.empty());
    _free_user_cntrl(slot);
    _free_user_cntrl(other);
}

TEST(Custom_defs, files_are_written_read_again_by_path_and_copied) {
    const Scratch_folder dir_folder("custom-defs");
    const std::string &dir = dir_folder.path;
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/set.kgd";
    spit(path, fixture("every_keyword.kgd"));
    int slot = _read_user_graphs(nullptr, "set.kgd", 0, 0, dir.c_str());
    ASSERT_GT(slot, 0);
    EXPECT_EQ(_find_user_graphs(path.c_str()), slot);
    // The same file again reuses its slot.
    EXPECT_EQ(_read_user_graphs(nullptr, path.c_str(), 0, 0), slot);
    std::string out = dir + "/out.kgd";
    custom_set(slot)->changed = 1;
    ASSERT_EQ(_write_user_graphs(slot, out.c_str()), 1);
    EXPECT_EQ(custom_set(slot)->changed, 0);
    EXPECT_EQ(slurp(out), fixture("every_keyword.kgd"));
    int copy = _copy_user_cntrl(slot);
    ASSERT_NE(copy, slot);
    EXPECT_TRUE(custom_set(copy)->file.empty());
    EXPECT_EQ(custom_set(copy)->defs.size(), 6u);
    EXPECT_NE(find_custom_def(custom_set(copy), "REGIONS"), nullptr);
    // A missing file: message 1876 unless quiet.
    {
        Message_capture messages;
        EXPECT_EQ(_read_user_graphs(nullptr, "missing.kgd", 1, 0, dir.c_str()), 0);
        EXPECT_TRUE(messages.numbers().empty());
    }
    _free_user_cntrl(slot);
    _free_user_cntrl(copy);
}

}  // namespace

namespace {

int Box_answer = 2;  // IDCANCEL
int answer_box(const char *, const char *, unsigned) { return Box_answer; }

// Sets of their own files: a changed one is offered for saving when the
// program stops (Yes writes it in its new order, Cancel refuses the stop);
// a set a command read for one use is freed without a question.
TEST(Custom_defs, changed_sets_are_offered_for_saving_and_one_use_sets_freed) {
    const Scratch_folder dir_folder("custom-close");
    const std::string &dir = dir_folder.path;
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/two.kgd", text = ":GRAPH first\n:VAR a\n\n:GRAPH second\n:VAR b\n";
    spit(path, text);
    int slot = _read_user_graphs(nullptr, path.c_str(), 0, 0);
    ASSERT_GT(slot, 0);
    ASSERT_TRUE(reorder_custom_defs(custom_set(slot), {1, 0}));
    custom_set(slot)->changed = 1;
    Dialog_hooks h{};
    h.message_box = answer_box;
    Dialog_hooks old = set_dialog_hooks(h);
    Box_answer = 2;  // Cancel: the stop is refused, the file stays
    EXPECT_EQ(_close_custom_graphs(1), 0);
    EXPECT_EQ(slurp(path), text);
    Box_answer = 6;  // Yes
    EXPECT_EQ(_close_custom_graphs(1), 1);
    EXPECT_EQ(custom_set(slot)->changed, 0);
    const std::string written = slurp(path);
    ASSERT_NE(written.find(":GRAPH second"), std::string::npos) << written;
    EXPECT_LT(written.find(":GRAPH second"), written.find(":GRAPH first")) << written;
    set_dialog_hooks(old);
    // Not an order of the definitions: nothing moves.
    EXPECT_FALSE(reorder_custom_defs(custom_set(slot), {0, 0}));
    EXPECT_FALSE(reorder_custom_defs(custom_set(slot), {0}));
    EXPECT_EQ(custom_set(slot)->defs[0].name, "second");
    custom_set(slot)->changed = 255;
    EXPECT_EQ(_close_custom_graphs(0), 1);
    EXPECT_EQ(custom_set(slot), nullptr);
}

}  // namespace
