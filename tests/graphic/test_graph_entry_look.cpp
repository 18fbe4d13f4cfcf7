// The graph of a tool-set entry drawn with what the entry's option record
// and texts hold: its six fonts, its title, and the footer and stamp that
// only a printout shows.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tools/graphic/graph.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/graph_tool_options.h"
#include "tools/text/tool_options.h"

namespace {

constexpr int TYPE_GRAPH = 5;
constexpr int W = 600, H = 400;

// Every font 10 pixels high; a character 6 pixels wide in the stamp font
// (so that stamps of more than 50 characters take over half the width),
// 4 in the others.
struct Measure : Text_measure {
    int text_width(int font, const char *text) const override {
        return (font == GRAPH_FONT_STAMP ? 6 : 4) * (int)strlen(text);
    }
    int ascent(int) const override { return 8; }
    int descent(int) const override { return 2; }
};

// A graph record with the font sizes (0: none given), the first font bold
// and named Serif, and the layout flags.
std::vector<uint8_t> graph_record(const std::vector<int> &points, int layout_flags) {
    Graph_record r = tool_record_of<Graph_record>(TYPE_GRAPH, std::vector<uint8_t>());
    for (size_t k = 0; k < points.size(); k++) {
        Tool_font f;
        memcpy(&f, r.fonts[k], sizeof f);
        f.point_size = (uint8_t)points[k];
        f.style = k == 0 ? 1 : 0;
        if (k == 0) snprintf(f.face, sizeof f.face, "%s", "Serif");
        memcpy(r.fonts[k], &f, sizeof f);
    }
    r.layout_flags = (uint8_t)layout_flags;
    return std::vector<uint8_t>((const uint8_t *)&r, (const uint8_t *)&r + sizeof r);
}

// The graph of "stock" built with the options of the record and texts,
// given a range so that it has a plot, and drawn.
Display_list drawn_graph(const std::vector<uint8_t> &record, const std::vector<std::string> &texts, bool printing) {
    Graph_tool_options o = graph_tool_options_of(&record, &texts);
    Graph_part g;
    graph_of_variable(nullptr, "stock", {}, {}, Graph_settings(), &g, &o);
    g.x_min = 0;
    g.x_max = 10;
    g.x_div = 5;
    g.scales.resize(1);
    g.scales[0].y_min = 0;
    g.scales[0].y_max = 1;
    Measure m;
    m.printing = printing;
    Display_list out;
    graph_draw(g, m, W, H, &out);
    return out;
}

const Draw_item *text_item(const Display_list &d, const std::string &text) {
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT && it.text == text) return &it;
    return nullptr;
}

TEST(Graph_entry_look, FontsOfTheRecordInTheirOrder) {
    const struct {
        const char *name;
        std::vector<int> points;
        std::vector<int> expected;  // legend large, medium, small, title, axis, stamp
    } cases[] = {
        {"all given", {20, 16, 11, 24, 13, 7}, {20, 16, 11, 24, 13, 7}},
        // A font without a size keeps the graphs' own.
        {"title and stamp unset", {20, 16, 11, 0, 13, 0},
         {20, 16, 11, default_graph_look().fonts[3].points, 13, default_graph_look().fonts[5].points}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> record = graph_record(c.points, 0);
        Graph_look look = graph_look_of(&record);
        for (int k = 0; k < 6; k++) EXPECT_EQ(look.fonts[k].points, c.expected[(size_t)k]) << k;
        EXPECT_TRUE(look.fonts[GRAPH_FONT_LEGEND_LARGE].bold);
        EXPECT_FALSE(look.fonts[GRAPH_FONT_AXIS].bold);
        EXPECT_STREQ(look.face, "Serif");
    }
    // No record: the record's default sizes.
    Graph_look plain = graph_look_of(nullptr);
    EXPECT_EQ(plain.fonts[GRAPH_FONT_LEGEND_LARGE].points, 12);
    EXPECT_EQ(plain.fonts[GRAPH_FONT_STAMP].points, 8);
}

TEST(Graph_entry_look, TitleFooterAndStampOfTheEntry) {
    const std::string wide_stamp(60, 'S');  // 360 pixels: over half the width
    const struct {
        const char *name;
        std::vector<std::string> texts;  // title, footer, stamp
        int layout_flags;
        bool printing;
        const char *title;   // drawn in the title font; null none
        const char *footer;  // drawn at the lower left; null none
        std::string stamp;   // drawn across the graph; empty none
    } cases[] = {
        {"screen: the title only", {"Births", "Page foot", "Draft"}, 0, false, "Births", nullptr, ""},
        {"printed: all three", {"Births", "Page foot", "Draft"}, 0, true, "Births", "Page foot", "Draft"},
        {"printed without title or footer", {"", "", "Draft"}, 0, true, "stock", nullptr, "Draft"},
        {"no texts kept", {}, 0, true, "stock", nullptr, ""},
        {"title left out by the layout", {"Births", "Foot", ""}, 2, true, nullptr, "Foot", ""},
        {"a wide stamp", {"", "", wide_stamp}, 0, true, "stock", nullptr, wide_stamp},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Display_list d = drawn_graph(graph_record({}, c.layout_flags), c.texts, c.printing);
        const Draw_item *title = text_item(d, c.title ? c.title : "Births");
        if (c.title) {
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->font, GRAPH_FONT_TITLE);
            EXPECT_EQ(title->hot, GRAPH_HOT_TITLE);
        } else {
            EXPECT_EQ(title, nullptr);
        }
        const std::string footer_text = c.texts.size() > 1 ? c.texts[1] : "";
        const Draw_item *footer = footer_text.empty() ? nullptr : text_item(d, footer_text);
        if (c.footer) {
            ASSERT_NE(footer, nullptr);
            EXPECT_EQ(footer->font, GRAPH_FONT_STAMP);
            EXPECT_EQ(footer->x1, 0);
            EXPECT_EQ(footer->bottom, H);
            // The legend and the axes stand above the footer's line.
            for (const Draw_item &it : d.items)
                if (it.op == DRAW_TEXT && &it != footer && it.font != GRAPH_FONT_STAMP) {
                    EXPECT_LE(it.bottom, footer->y2) << it.text;
                }
        } else {
            EXPECT_EQ(footer, nullptr);
        }
        const std::string stamp_text = c.texts.size() > 2 ? c.texts[2] : "";
        const Draw_item *stamp = stamp_text.empty() ? nullptr : text_item(d, stamp_text);
        if (c.stamp.empty()) {
            EXPECT_EQ(stamp, nullptr);
            continue;
        }
        ASSERT_NE(stamp, nullptr);
        EXPECT_EQ(stamp->font, GRAPH_FONT_STAMP);
        EXPECT_EQ((stamp->y2 + stamp->bottom) / 2, 2 * H / 3);
        if (stamp->x2 - stamp->x1 <= W / 2) EXPECT_EQ((stamp->x1 + stamp->x2) / 2, 2 * W / 3);
        else EXPECT_EQ(stamp->x2, W);
    }
}

}  // namespace
