// Tool-set files: the built-in set is valid and complete; damaged, foreign
// or clashing files are refused or mended with their messages; the option
// codec round-trips every kind of field and leaves what it cannot read.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/global_options.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/startup.h"
#include "shell/text_forms.h"
#include "shell/toolset_file.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tools/graphic/graph_tool_options.h"
#include "tools/text/tool_options.h"

namespace {

using Messages = std::vector<std::pair<int, int>>;

// The messages worth a user's notice (level 3 and above; questions are
// logged at level 0).
Messages notable(const Message_capture &cap) {
    Messages out;
    for (auto m : cap.numbers())
        if (m.first >= 3) out.push_back(m);
    return out;
}

// The built-in lines as the language file has them, so that the message
// capture (which numbers every other text) keeps them.
std::map<int, std::string> built_in_texts() {
    EXPECT_EQ(res_load_default_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name()), 1);
    std::map<int, std::string> texts;
    for (int n = 2389; n <= 2419; n++) texts[n] = fsid2str(n);
    for (int n : {2624, 2625}) texts[n] = fsid2str(n);
    return texts;
}

// The entry's option line, written and read back over the defaults, gives
// the entry's record.
void expect_line_round_trip(const Tool_entry &entry) {
    char *buf = nullptr;
    size_t n = 0;
    FILE *mem = open_memstream(&buf, &n);
    write_entry_options(mem, entry);
    fclose(mem);
    std::string line(buf, n);
    free(buf);
    ASSERT_FALSE(line.empty()) << entry.type;
    std::vector<uint8_t> again = tool_record_defaults(entry.type);
    sread_toptset(line.c_str(), again.data(), find_tool_type(entry.type)->table);
    EXPECT_EQ(again, entry.options) << line;
}

class Toolset_test : public ::testing::Test {
protected:
    Toolset_test() : cap(built_in_texts()) {}
    void SetUp() override {
        dir = make_temp_dir("kes_kts");
        GGV.auto_answer = 1;
        cap.clear();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const std::string &name, const std::string &text) {
        spit(dir + "/" + name, text);
        return dir + "/" + name;
    }
    std::string header() { return fsid2str(2389); }
    std::string dir;
    Message_capture cap;
    Tool_set set;
};

TEST_F(Toolset_test, TheBuiltInSetIsValid) {
    ASSERT_EQ(_read_toolset(&set, nullptr, 0), 13);
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(set.rows, 2);
    EXPECT_EQ(set.columns, 26);
    EXPECT_TRUE(set.file_name.empty());
    std::vector<int> ids;
    for (const Tool_entry &e : set.entries) {
        ids.push_back(e.type);
        // Every tool stands in the first row, which the tools list shows
        // at first: none waits behind the list's next-row arrow.
        EXPECT_EQ(e.row, 0) << e.title;
        EXPECT_EQ(set.cells[(size_t)(e.row * set.columns + e.column)], (int)ids.size() - 1);
        EXPECT_FALSE(e.title.empty());
        // The tools with records of their own hold them; the others 40 bytes.
        EXPECT_EQ(e.options.size(), tool_record_defaults(e.type).size()) << e.type;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    // Its Document lists each variable's causes with their comments and
    // the variables that use it; the headless driver's tools take the
    // options of its entries.
    for (const Tool_entry &e : set.entries) {
        EXPECT_EQ(built_in_tool_options(e.type), e.options) << e.title;
        if (e.type != 2) continue;
        const Doc_options d = doc_options_of(e.options);
        EXPECT_EQ(d.cause_comments, 1);
        EXPECT_EQ(d.show_uses, 1);
        EXPECT_EQ(d.show_units, 1);
        EXPECT_EQ(d.show_comments, 1);
        EXPECT_EQ(e.column, 6);
    }
    // An empty name with no stored and no default file falls back to it.
    Tool_set other;
    EXPECT_EQ(_read_toolset(&other, "", 0), 13);
    EXPECT_TRUE(cap.numbers().empty());
}

TEST_F(Toolset_test, DamagedFilesAreRefusedWithAMessage) {
    const std::string grid = "grid rows=3,columns=24,a=0,b=0,c=0,d=0,\n";
    struct Case {
        const char *what;
        std::string text;  // "-" for no file at all
        int entries;
        Messages messages;
    } cases[] = {
        {"missing", "-", 0, {{8, 2303}}},
        {"empty", "", 0, {{8, 2304}}},
        {"header only", header() + "\n", 0, {{8, 2304}}},
        {"grid value missing", header() + "\ngrid rows=3,columns=\n", 0, {{8, 2304}}},
        {"binary", std::string("\x7f\xf7\x17\0\xff\xfe", 6), 0, {{8, 2304}}},
        {"no entries", header() + "\n" + grid, 0, {{7, 2308}}},
        {"unknown tools only", header() + "\n" + grid + "Graf|x\nplace row=0,column=0,\n", 0, {{7, 2308}}},
    };
    for (const Case &c : cases) {
        cap.clear();
        std::string path = c.text == "-" ? dir + "/absent.kts" : file("t.kts", c.text);
        EXPECT_EQ(_read_toolset(&set, path.c_str(), 0), c.entries) << c.what;
        EXPECT_EQ(notable(cap), c.messages) << c.what;
        EXPECT_TRUE(set.entries.empty()) << c.what;
    }
    // A missing "default." file is no error: the built-in set stands in.
    cap.clear();
    EXPECT_EQ(_read_toolset(&set, (dir + "/Default.kts").c_str(), 0), 13);
    EXPECT_TRUE(cap.numbers().empty());
}

TEST_F(Toolset_test, PlacesClampsAndForeignHeaders) {
    std::string text = "someone else's tools\n"
                       "grid rows=1,columns=200,a=0,b=0,c=0,d=0,\n"
                       "Graph|My graph\nplace row=0,column=4,v3=7,v4=8,v5=9,l=1,t=2,r=3,b=4,\n"
                       "Bogus|skipped\nplace row=0,column=0,\n"
                       "Table|Clash\nplace row=0,column=4,\n"
                       "Stats|Nowhere\nplace row=9,column=0,\n"
                       "Loops\n";
    std::string path = file("mine.kts", text);
    ASSERT_EQ(_read_toolset(&set, path.c_str(), 0), 4);
    EXPECT_EQ(notable(cap), (Messages{{5, 2307}, {5, 2307}, {5, 2307}}));
    EXPECT_TRUE(set.foreign);
    EXPECT_EQ(set.file_name, path);
    EXPECT_EQ(set.rows, 3);
    EXPECT_EQ(set.columns, 24);
    const Tool_entry &graph = set.entries[0];
    EXPECT_EQ(graph.type, 5);
    EXPECT_EQ(graph.title, "My graph");
    EXPECT_EQ(graph.value3, 7);
    EXPECT_EQ(graph.value5, 9);
    EXPECT_TRUE(graph.has_rect);
    EXPECT_EQ(graph.rect[3], 4);
    // The clash and the impossible row take the first free places: a cell
    // free with its right neighbour, and its left one empty.
    EXPECT_EQ(std::make_pair(set.entries[1].row, set.entries[1].column), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(set.entries[2].row, set.entries[2].column), std::make_pair(0, 2));
    // A tool line without a bar is its own title, and without a position
    // line it goes where room is.
    EXPECT_EQ(set.entries[3].title, "Loops");
    EXPECT_EQ(std::make_pair(set.entries[3].row, set.entries[3].column), std::make_pair(0, 6));
    EXPECT_FALSE(set.entries[3].has_rect);

    // The same foreign file refused by the user: the built-in set instead.
    Dialog_hooks answer_no{};
    answer_no.message_box = [](const char *, const char *, unsigned) { return 7; };
    Dialog_hooks old = set_dialog_hooks(answer_no);
    GGV.auto_answer = 0;
    cap.clear();
    EXPECT_EQ(_read_toolset(&set, path.c_str(), 0), 13);
    EXPECT_FALSE(set.foreign);
    EXPECT_TRUE(set.file_name.empty());
    set_dialog_hooks(old);
}

// The option lines of the Table, Stats and Document tools set their
// views, modes and listings; a tool without a line keeps its defaults; a line written back
// reads as it was.
TEST_F(Toolset_test, OptionLinesSetTheToolsRecords) {
    std::string text = header() + "\ngrid rows=3,columns=24,a=0,b=0,c=0,d=0,\n"
                       // selection 0 (with causes), filters, font, widths 20 and 12, time down, interval 2,
                       // start and end NA, not changing only, given time 7.5, time choice 3, array view,
                       // no spectrum, lag 12, format %.2f
                       "Table|Array table\nplace row=0,column=0,\n"
                       "0,1,1,0,1,1,1,1,1,1,0,0,Arial|10|0|0-0-0,20,12,1,2,NA,NA,0,7.5,3,1,0,12,%.2f,\n"
                       // selection 1, filters, font, widths, not down, compare, time choice 2, given 0,
                       // percentiles 900 100 500, mode 2 (across elements)
                       "Stats|Element stats\nplace row=0,column=2,\n"
                       "1,1,1,1,1,1,1,1,1,1,0,0,Arial|10|0|0-0-0,30,10,0,1,2,0,900,100,500,0,0,0,0,0,2,%g,\n"
                       "Table|Plain table\nplace row=0,column=4,\n"
                       // the groups as a sector file (type choice 3, the group type 7), numbered, width 60
                       "Document|Sectors\nplace row=0,column=6,\n"
                       "0,0,0,0,1,1,1,1,1,0,7,1,1,1,0,0,0,3,1,0,60,Arial|10|0|0-0-0,\n";
    std::string path = file("views.kts", text);
    ASSERT_EQ(_read_toolset(&set, path.c_str(), 0), 4);
    EXPECT_EQ(notable(cap), Messages{});

    Table_options t = table_options_of(set.entries[0].options);
    EXPECT_EQ(t.selection, 0);
    EXPECT_EQ(t.time_down, 1);
    EXPECT_FLOAT_EQ(t.time_interval, 2);
    EXPECT_FLOAT_EQ(t.given_time, 7.5f);
    EXPECT_EQ(t.time_choice, 3);
    EXPECT_EQ(t.array_view, 1);
    EXPECT_EQ(t.spectrum, 0);
    EXPECT_FLOAT_EQ(t.max_lag, 12);
    EXPECT_EQ(t.number_format, "%.2f");

    Stats_options st = stats_options_of(set.entries[1].options);
    EXPECT_EQ(st.selection, 1);
    EXPECT_EQ(st.compare_first, 1);
    EXPECT_EQ(st.time_choice, 2);
    EXPECT_EQ(st.stats_mode, 2);
    EXPECT_EQ(std::vector<int>(st.percentiles, st.percentiles + 3), (std::vector<int>{900, 100, 500}));
    EXPECT_EQ(st.number_format, "%g");

    // No option line: the defaults (short numbers, a lag of 40, values over time).
    Table_options plain = table_options_of(set.entries[2].options);
    EXPECT_EQ(plain.pretty_numbers, 1);
    EXPECT_FLOAT_EQ(plain.max_lag, 40);
    EXPECT_EQ(plain.array_view, 0);
    EXPECT_EQ(set.entries[2].options.size(), sizeof(Table_record));

    Doc_options d = doc_options_of(set.entries[3].options);
    EXPECT_EQ(d.sector_file, 1);
    EXPECT_EQ(d.numbering, 1);
    EXPECT_EQ(d.to_file, 1);
    EXPECT_EQ(d.order, 1);
    EXPECT_EQ(d.line_width, 60);

    // Written back and read again: the same records.
    for (size_t k : {0, 1, 3}) expect_line_round_trip(set.entries[k]);
}

TEST_F(Toolset_test, GraphToolOptionLinesReachTheTools) {
    std::string text = header() + "\ngrid rows=3,columns=24,a=0,b=0,c=0,d=0,\n"
                       // fixed time 3.5, every saved time, horizontal, no histogram, outliers left out,
                       // 20 bins, range NA..NA, two fonts, relative, shares NA..NA, cumulative, sort -2
                       "Bar Graph|Bars\nplace row=0,column=0,\n"
                       "3.5,5,1,0,1,20,NA,NA,Arial|14|0|0-0-0,Arial|9|0|0-0-0,1,NA,NA,1,-2,\n"
                       // dots, uses, switches, time, filter, 0 graphs a window (becomes 1), 3 windows,
                       // comments, three fonts, 80 x 30 mm, lag 20, no mean removal
                       "Strip Graph|Strips\nplace row=0,column=2,\n"
                       "1,1,1,1,0,1,1,1,1,1,1,0,0,0,3,1,Arial|12|0|0-0-0,Arial|10|0|0-0-0,Arial|8|0|0-0-0,80,30,20,0,\n"
                       // threshold 0.5, by the earliest start, every period its own bar
                       "Gantt|Periods\nplace row=0,column=4,\n"
                       "0.5,659,1,Arial|11|0|0-0-0,\n"
                       // causes, switches, filter, 4 graphs, 5 windows, no comments, fonts, 100 x 40,
                       // bands of 90 and 50 %, their colours, lines and mean colours, mean, hide base
                       "Sensitivity Graph|Bands\nplace row=0,column=6,\n"
                       "0,1,1,1,1,1,1,1,1,0,0,4,5,0,Arial|12|0|0-0-0,Arial|10|0|0-0-0,Arial|8|0|0-0-0,100,40,1,"
                       "900,500,0,0,0,0,0,0,255,65280,0,0,0,0,0,0,16711680,128,1,1,\n"
                       // three cause levels, both sides, switches, filter, five fonts, 2 use levels, colours,
                       // widths, polarity
                       "Tree Diagram|Both trees\nplace row=0,column=8,\n"
                       "3,2,1,0,1,1,1,1,1,1,1,1,Arial|16|0|0-0-0,Arial|12|0|0-0-0,Arial|10|0|0-0-0,"
                       "Arial|8|0|0-0-0,Arial|6|0|0-0-0,2,1,1,1,\n";
    std::string path = file("graphs.kts", text);
    ASSERT_EQ(_read_toolset(&set, path.c_str(), 0), 5);
    EXPECT_EQ(notable(cap), Messages{});

    Bar_options b = bar_options_of(&set.entries[0].options);
    EXPECT_FLOAT_EQ(b.fixed_time, 3.5f);
    EXPECT_EQ(b.time_choice, 5);
    EXPECT_TRUE(b.horizontal);
    EXPECT_TRUE(b.no_outliers);
    EXPECT_EQ(b.bins, 20);
    EXPECT_TRUE(b.relative);
    EXPECT_TRUE(b.cumulative);
    EXPECT_EQ(b.sort, -2);
    EXPECT_EQ(tool_record_of<Bar_record>(9, set.entries[0].options).font[4], 14);  // the main font's size

    Strip_options s = strip_options_of(&set.entries[1].options);
    EXPECT_TRUE(s.dots);
    EXPECT_EQ(s.var_choice, 1);
    EXPECT_EQ(s.max_graphs, 1);  // 0 read, raised to 1
    EXPECT_EQ(s.max_windows, 3);
    EXPECT_TRUE(s.show_comments);
    EXPECT_EQ(s.graph_width, 80);
    EXPECT_EQ(s.graph_height, 30);
    EXPECT_EQ(tool_record_of<Strip_record>(3, set.entries[1].options).max_graphs, 1);
    EXPECT_EQ(s.x_kind, STRIP_X_TIME);
    EXPECT_FLOAT_EQ(s.max_lag, 20);
    EXPECT_FALSE(s.remove_mean);

    Gantt_options g = gantt_options_of(&set.entries[2].options);
    EXPECT_FLOAT_EQ(g.threshold, 0.5f);
    EXPECT_EQ(g.sort_order, GANTT_BY_EARLIEST_START);
    EXPECT_TRUE(g.separate_bars);

    Sens_options v = sens_options_of(&set.entries[3].options);
    EXPECT_EQ(v.var_choice, 0);
    EXPECT_EQ(v.max_graphs, 4);
    EXPECT_EQ(v.max_windows, 5);
    EXPECT_EQ(v.graph_width, 100);
    EXPECT_TRUE(v.use_bands);
    EXPECT_EQ(v.band_pct[0], 900);
    EXPECT_EQ(v.band_pct[1], 500);
    EXPECT_EQ(v.band_pct[2], 0);
    EXPECT_EQ(v.band_colour[0], 255u);
    EXPECT_EQ(v.band_colour[1], 65280u);
    EXPECT_EQ(v.lines_colour, 16711680u);
    EXPECT_EQ(v.mean_colour, 128u);
    EXPECT_TRUE(v.show_mean);
    EXPECT_TRUE(v.hide_base);

    Tree_diagram_options t = tree_options_of(&set.entries[4].options);
    EXPECT_EQ(t.causes_depth, 3);
    EXPECT_EQ(t.uses_depth, 2);
    EXPECT_EQ(t.tree_kind, 2);
    EXPECT_EQ(t.flow_causes, 0);
    EXPECT_EQ(t.show_color, 1);
    EXPECT_EQ(t.show_width, 1);
    EXPECT_EQ(t.show_polarity, 1);

    // The drawings take the records' fonts: sizes, the face and, for the
    // tree, the sizes its layout picks from.
    const struct {
        const char *tool;
        Graph_look look;
        std::vector<int> points;
    } looks[] = {
        {"bar", bar_look_of(&set.entries[0].options), {14, 9}},
        {"strip", strip_look_of(&set.entries[1].options), {12, 10, 8}},
        {"gantt", gantt_look_of(&set.entries[2].options), {11}},
        {"sensitivity", sens_look_of(&set.entries[3].options), {12, 10, 8}},
    };
    for (const auto &l : looks) {
        SCOPED_TRACE(l.tool);
        for (size_t k = 0; k < l.points.size(); k++) EXPECT_EQ(l.look.fonts[k].points, l.points[k]) << k;
        EXPECT_STREQ(l.look.face, "Arial");
    }
    int tree_points[TREE_FONTS] = {};
    Graph_look tree = tree_look_of(&set.entries[4].options, tree_points);
    EXPECT_EQ(std::vector<int>(tree_points, tree_points + TREE_FONTS), (std::vector<int>{16, 12, 10, 8, 6}));
    EXPECT_EQ(tree.fonts[0].points, 16);
    // A font without a size leaves the drawing's own; a bold style is kept.
    Bar_record plain = tool_record_of<Bar_record>(9, std::vector<uint8_t>());
    Tool_font main;
    memcpy(&main, plain.font, sizeof main);
    main.point_size = 0;
    memcpy(plain.font, &main, sizeof main);
    Tool_font small;
    memcpy(&small, plain.small_font, sizeof small);
    small.style = 1;
    memcpy(plain.small_font, &small, sizeof small);
    std::vector<uint8_t> bytes((const uint8_t *)&plain, (const uint8_t *)&plain + sizeof plain);
    Graph_look mixed = bar_look_of(&bytes);
    EXPECT_EQ(mixed.fonts[0].points, default_graph_look().fonts[0].points);
    EXPECT_EQ(mixed.fonts[1].points, 10);
    EXPECT_TRUE(mixed.fonts[1].bold);
    EXPECT_EQ(bar_look_of(nullptr).fonts[0].points, 12);

    // Each written back and read again gives the same record.
    for (const Tool_entry &e : set.entries) expect_line_round_trip(e);
    // No line: the defaults of the tools (a strip of the diagram's selection, bands of 50 to 100 %).
    EXPECT_EQ(strip_options_of(nullptr).var_choice, 4);
    EXPECT_EQ(sens_options_of(nullptr).band_pct[3], 1000);
    EXPECT_EQ(bar_options_of(nullptr).time_choice, 2);
}

// The Outline, the Runs Compare and the Graph read their option lines into
// records of their own (the Graph also its title, footer and stamp lines);
// Loops and Units Check keep none; each entry written back reads the same.
TEST_F(Toolset_test, OutlineRunsCompareAndGraphLinesReachTheirTools) {
    const std::string font = "Arial|9|0|0-0-0,";
    std::string fonts6;
    for (int k = 0; k < 6; k++) fonts6 += "Arial|" + std::to_string(14 - k) + "|0|0-0-0,";
    std::string text = header() + "\ngrid rows=3,columns=24,a=0,b=0,c=0,d=0,\n"
                       // four levels of uses, initial values not followed, flows followed, filter, font
                       "Outline|Uses\nplace row=0,column=0,\n4,1,0,1,1,1,1,1,1,1,0,0," + font + "\n"
                       // tolerances 0.01 and 0.5; levels, auxiliaries, data, initial values, no
                       // constants, no lookups, two kept bytes, font, game inputs
                       "Runs Compare|All kinds\nplace row=0,column=2,\n0.01,0.5,1,1,1,1,0,0,7,9," + font + "1,\n"
                       // 5 x 4 custom, stacked, filled areas, labels between ticks, fixed x divisions,
                       // 11 spare bytes, var flags 8, six fonts, no legend and no title, empty lines left out;
                       // then the title, an empty footer and the stamp
                       "Graph|Stacked\nplace row=0,column=4,\n5,4,0,2,255,1,1,0,0,0,0,0,0,0,0,0,0,3,8," + fonts6 +
                       "3,1,\nBirths stacked\n\nDraft\n"
                       // an option line of the size alone, no texts (the next tool line ends them)
                       "Graph|Small\nplace row=0,column=6,\n4,3,1,\n"
                       // a depth past any use is brought to 20; the rest stays at the defaults
                       "Outline|Deep\nplace row=0,column=8,\n99,\n"
                       "Loops|Loops\nplace row=0,column=10,\n";
    std::string path = file("more.kts", text);
    ASSERT_EQ(_read_toolset(&set, path.c_str(), 0), 6);
    EXPECT_EQ(notable(cap), Messages{});
    ASSERT_EQ(set.entries.size(), 6u);
    EXPECT_EQ(set.entries[5].type, 13);
    EXPECT_EQ(set.entries[5].options, tool_record_defaults(13));  // 40 bytes, unread

    const struct {
        size_t entry;
        int depth, uses, initial, flows;
    } outlines[] = {{0, 4, 1, 0, 1}, {4, 20, 0, 1, 1}};
    for (const auto &c : outlines) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(set.entries[c.entry].options.size(), sizeof(Outline_record));
        Tree_options o = outline_options_of(set.entries[c.entry].options);
        EXPECT_EQ(o.depth, c.depth);
        EXPECT_EQ(o.uses, c.uses);
        EXPECT_EQ(o.initial_causes, c.initial);
        EXPECT_EQ(o.flow_causes, c.flows);
    }
    EXPECT_EQ(tool_record_of<Outline_record>(12, set.entries[0].options).font[4], 9);

    Comprun_options r = comprun_options_of(&set.entries[1].options);
    EXPECT_FLOAT_EQ(r.tolerance1, 0.01f);
    EXPECT_FLOAT_EQ(r.tolerance2, 0.5f);
    EXPECT_EQ(std::vector<int>({r.levels, r.auxiliaries, r.data, r.initials, r.constants, r.lookups, r.game_inputs}),
              std::vector<int>({1, 1, 1, 1, 0, 0, 1}));
    Comprun_record rr = tool_record_of<Comprun_record>(8, set.entries[1].options);
    EXPECT_EQ(rr.kept[0], 7);
    EXPECT_EQ(rr.kept[1], 9);
    // The defaults compare constants and lookups exactly.
    Comprun_options plain_compare = comprun_options_of(nullptr);
    EXPECT_EQ(std::vector<int>({plain_compare.constants, plain_compare.lookups, plain_compare.levels}),
              std::vector<int>({1, 1, 0}));

    Graph_tool_options g = graph_tool_options_of(&set.entries[2].options, &set.entries[2].texts);
    EXPECT_EQ(g.size_code, 0);
    EXPECT_FLOAT_EQ(g.width, 5);
    EXPECT_FLOAT_EQ(g.height, 4);
    EXPECT_EQ(g.line_mode, 2);
    EXPECT_EQ(g.point_style, -1);
    EXPECT_TRUE(g.labels_between);
    EXPECT_TRUE(g.fixed_x_div);
    EXPECT_EQ(g.layout_flags, 3);
    EXPECT_TRUE(g.hide_empty);
    EXPECT_EQ(g.title, "Births stacked");
    EXPECT_EQ(g.footer, "");
    EXPECT_EQ(g.stamp, "Draft");
    Graph_record gr = tool_record_of<Graph_record>(5, set.entries[2].options);
    EXPECT_EQ(gr.spare[10], 3);
    EXPECT_EQ(gr.var_flags, 8);
    for (int k = 0; k < 6; k++) EXPECT_EQ(gr.fonts[k][4], 14 - k) << k;

    Graph_tool_options plain = graph_tool_options_of(&set.entries[3].options, &set.entries[3].texts);
    EXPECT_EQ(plain.size_code, 1);
    EXPECT_FLOAT_EQ(plain.width, 4);
    EXPECT_EQ(plain.line_mode, 0);
    EXPECT_EQ(plain.point_style, 0);
    EXPECT_TRUE(plain.title.empty());
    EXPECT_TRUE(set.entries[3].texts.empty());

    // Each entry written as a file and read back: the same record and texts.
    std::string again = header() + "\ngrid rows=3,columns=24,a=0,b=0,c=0,d=0,\n";
    for (const Tool_entry &e : set.entries) {
        char *buf = nullptr;
        size_t n = 0;
        FILE *mem = open_memstream(&buf, &n);
        write_entry_options(mem, e);
        fclose(mem);
        again += std::string(find_tool_type(e.type)->name) + "|" + e.title + "\nplace row=" + std::to_string(e.row) +
                 ",column=" + std::to_string(e.column) + ",\n" + std::string(buf, n);
        free(buf);
    }
    Tool_set back;
    ASSERT_EQ(_read_toolset(&back, file("again.kts", again).c_str(), 0), 6) << again;
    for (size_t k = 0; k < set.entries.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(back.entries[k].options, set.entries[k].options);
        // A graph without texts is written with three empty lines.
        std::vector<std::string> texts = set.entries[k].texts;
        if (k == 3) texts = {"", "", ""};
        EXPECT_EQ(back.entries[k].texts, texts);
    }
}

struct Options {
    int32_t i;
    uint8_t b;
    float f;
    float g;
    Font_desc font;
    int32_t l;
    char text[12];
};
const Toptset_field OPTION_TABLE[] = {
    {offsetof(Options, i), 0}, {offsetof(Options, b), 1},     {offsetof(Options, f), 2},
    {offsetof(Options, g), 2}, {offsetof(Options, font), 3},  {offsetof(Options, l), 4},
    {offsetof(Options, text), 13}, {-1, 0},
};

std::string written(const Options &o) {
    char *buf = nullptr;
    size_t n = 0;
    FILE *mem = open_memstream(&buf, &n);
    fwrite_toptset(mem, &o, OPTION_TABLE);
    fclose(mem);
    std::string s(buf, n);
    free(buf);
    return s;
}

TEST(Option_codec, RoundTripAndPartialLines) {
    Options o{};
    o.i = -12;
    o.b = 200;
    o.f = 2.5f;
    o.g = NA;
    o.font = Font_desc{0x0000FF, 10, 1, "Courier"};
    o.l = 123456;
    strcpy(o.text, "hello");
    std::string line = written(o);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_NE(line.find("NA,"), std::string::npos) << line;

    Options back{};
    back.g = 7.0f;
    sread_toptset(line.c_str(), &back, OPTION_TABLE);
    EXPECT_EQ(back.i, -12);
    EXPECT_EQ(back.b, 200);
    EXPECT_EQ(back.f, 2.5f);
    EXPECT_EQ(back.g, 7.0f);  // "NA," leaves the field as it was
    EXPECT_STREQ(back.font.face, "Courier");
    EXPECT_EQ(back.font.point_size, 10);
    EXPECT_EQ(back.l, 123456);
    EXPECT_STREQ(back.text, "hello");

    // Fewer values, an unreadable one, and a text too long for its field.
    Options partial{};
    partial.i = 5;
    partial.b = 6;
    partial.f = 1.0f;
    sread_toptset("x,9", &partial, OPTION_TABLE);
    EXPECT_EQ(partial.i, 5);
    EXPECT_EQ(partial.b, 9);
    EXPECT_EQ(partial.f, 1.0f);
    Options longtext{};
    std::string long_line = line.substr(0, line.find("hello")) + "   a text far too long,";
    sread_toptset(long_line.c_str(), &longtext, OPTION_TABLE);
    EXPECT_EQ(strlen(longtext.text), 11u);
    EXPECT_EQ(strncmp(longtext.text, "a text far ", 11), 0);
}

}  // namespace

namespace {

TEST_F(Toolset_test, ARegisteredToolReadsItsOptionLineOverItsDefaults) {
    Options defaults{};
    defaults.i = 1;
    defaults.g = 7.5f;
    snprintf(defaults.text, sizeof defaults.text, "plain");
    // The Gantt's own record comes back afterwards, for the tests after this.
    const Tool_type gantt = *find_tool_type("Gantt");
    struct Restore {
        Tool_type type;
        ~Restore() { register_tool_options(type.name, type.option_size, type.defaults, type.table); }
    } restore{gantt};
    ASSERT_TRUE(register_tool_options("Gantt", (int)sizeof(Options), &defaults, OPTION_TABLE));
    EXPECT_FALSE(register_tool_options("Gannt", (int)sizeof(Options), &defaults, OPTION_TABLE));
    const std::string grid = "grid rows=3,columns=24,a=0,b=0,c=0,d=0,\n";
    std::string path = file("opts.kts", header() + "\n" + grid +
                                             "Gantt|Above zero\nplace row=0,column=0,\n5,1,2.5,\n"
                                             "Gantt|Defaults\nplace row=1,column=0,\n"
                                             "Loops|Plain\nplace row=2,column=0,\n9,9,9,\n");
    ASSERT_EQ(_read_toolset(&set, path.c_str(), 0), 3);
    ASSERT_EQ(set.entries[0].options.size(), sizeof(Options));
    Options first, second;
    memcpy(&first, set.entries[0].options.data(), sizeof first);
    memcpy(&second, set.entries[1].options.data(), sizeof second);
    EXPECT_EQ(first.i, 5);
    EXPECT_EQ(first.b, 1);
    EXPECT_FLOAT_EQ(first.f, 2.5f);
    EXPECT_FLOAT_EQ(first.g, 7.5f);  // not on the line: the default stays
    EXPECT_STREQ(first.text, "plain");
    EXPECT_EQ(second.i, 1);           // no option line: the defaults
    EXPECT_STREQ(second.text, "plain");
    // A tool without a table keeps its 40 bytes of zeros whatever its line says.
    EXPECT_EQ(set.entries[2].options, std::vector<uint8_t>(40, 0));
}

// The settings row that keeps the workbench set's file.
const Global_key &toolset_row() {
    const Global_key *row = Global_keys;
    while (row->key && strcmp(row->key, "AnalysisToolSet") != 0) row++;
    return *row;
}

// The workbench set's file is a setting, by its full name: read by a name
// relative to the working folder, it is kept whole, written to the
// settings line and read back from it (a folder with a comma too), and it
// is the file the next start reads; the built-in set forgets it.
TEST_F(Toolset_test, TheWorkbenchSetsFileIsKeptInTheSettingsByItsFullName) {
    std::string text;
    for (const std::string &line : built_in_toolset_lines()) text += line + "\n";
    // Its first tool under a title of its own, to tell it from the built-in set.
    const std::string own_title = "Mine, all mine";
    const size_t bar = text.find('|', text.find('\n', text.find('\n') + 1));
    ASSERT_NE(bar, std::string::npos);
    text.replace(bar + 1, text.find('\n', bar) - bar - 1, own_title);
    const std::filesystem::path before = std::filesystem::current_path();
    char saved_work[sizeof EV.work_dir];
    memcpy(saved_work, EV.work_dir, sizeof saved_work);
    for (const std::string folder : {"plain", "with, comma"}) {
        SCOPED_TRACE(folder);
        std::filesystem::create_directories(dir + "/" + folder);
        file(folder + "/mine.kts", text);
        const std::string full = dir + "/" + folder + "/mine.kts";
        std::filesystem::current_path(dir + "/" + folder);
        snprintf(EV.work_dir, sizeof EV.work_dir, "%s/%s/", dir.c_str(), folder.c_str());
        Tool_set &workbench = *workbench_toolset();
        ASSERT_EQ(_read_toolset(&workbench, "mine.kts", 0), 13);
        ASSERT_NE(EV.analysis_toolset, nullptr);
        EXPECT_EQ(std::string(EV.analysis_toolset), full);
        EXPECT_EQ(workbench.file_name, full);
        // Through the settings line, as the next start reads it.
        char line[1024];
        global_option_text(toolset_row(), line, sizeof line);
        free(EV.analysis_toolset);
        EV.analysis_toolset = nullptr;
        read_global_option(toolset_row(), line);
        ASSERT_NE(EV.analysis_toolset, nullptr) << line;
        EXPECT_EQ(std::string(EV.analysis_toolset), full) << line;
        // Elsewhere, the stored file is read for an empty name.
        std::filesystem::current_path(before);
        EV.work_dir[0] = 0;
        _clear_workbench(&workbench);
        ASSERT_EQ(_read_toolset(&workbench, "", 0), 13);
        EXPECT_EQ(workbench.entries[0].title, own_title);
        // The built-in set is no file.
        ASSERT_EQ(_read_toolset(&workbench, nullptr, 0), 13);
        EXPECT_EQ(EV.analysis_toolset, nullptr);
        _clear_workbench(&workbench);
    }
    memcpy(EV.work_dir, saved_work, sizeof saved_work);
}

}  // namespace
