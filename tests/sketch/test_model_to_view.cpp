// model2view: the working copy of a stored view. Words of variables the
// model no longer has are dropped, arrows that are not causal links are
// dropped, missing causes get arrows (and words), shadow words show their
// names in angle brackets, and the common view shows under the others; a
// packaged model shows as much as its access level allows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/threads.h"
#include "sketch/sketch.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

namespace {

const char *const EQUATIONS =
    "{UTF-8}\n"
    "a = 1\n\t~\t\n\t~\t\n\t|\n\n"
    "b = 2\n\t~\t\n\t~\t\n\t|\n\n"
    "c = a + b - d\n\t~\t\n\t~\t\n\t|\n\n"
    "d = 3\n\t~\t\n\t~\t\n\t|\n\n"
    "e = INTEG(c, init)\n\t~\t\n\t~\t\n\t|\n\n"
    "init = 5\n\t~\t\n\t~\t\n\t|\n\n"
    "lonely = 7\n\t~\t\n\t~\t\n\t|\n\n";

// Word lines: type, slot, name, x, y, half sizes, shape, flags, level,
// format, text position, line width, link.
const char *const MAIN_VIEW =
    "*main\n"
    "10,1,c,100,100,20,10,0,3,0,0,0,0,0,0\n"
    "10,2,a,0,100,20,10,0,3,0,0,0,0,0,0\n"
    "10,3,b,200,100,20,10,0,3,0,0,0,0,0,0\n"
    "10,4,e,100,300,30,15,3,3,0,0,0,0,0,0\n"
    "10,5,lonely,300,300,30,10,0,3,0,0,0,0,0,0\n"
    "10,6,a,300,0,20,10,0,2,0,0,0,0,0,0\n"
    "1,7,2,1,0,0,0,0,0,0,0,-1--1--1,,1|(0,0)|\n"      // a -> c: a cause
    "1,8,5,1,0,0,0,0,0,0,0,-1--1--1,,1|(0,0)|\n"      // lonely -> c: not a cause
    "1,9,1,6,0,0,0,0,0,0,0,-1--1--1,,1|(0,0)|\n"      // c -> <a>: into a shadow
    "1,10,1,4,0,0,0,0,0,0,0,-1--1--1,,1|(0,0)|\n";    // c -> e: a cause

std::string model_text(const std::string &views) {
    return std::string(EQUATIONS) + "\\\\\\---///\nV300\n" + views + "///---\\\\\\\n";
}

class Model_to_view : public ::testing::Test {
protected:
    void SetUp() override { setup_mutex(); }
    void TearDown() override {
        if (st) _free_st(st);
    }
    void read(const std::string &text) {
        if (st) _free_st(st);
        Model_text_error error{};
        st = read_model_text(text.data(), text.size(), "m.kmt", &error);
        ASSERT_NE(st, nullptr) << error.line << ":" << error.column << " " << error.message;
        w.model = st;
    }
    uint32_t sym(const char *name) {
        char buf[64];
        strcpy(buf, name);
        return _hfind(st, buf);
    }
    Message_capture cap;
    Block_slot st = nullptr;
    Sketch_window w;
    Sketch_options opt;
};

TEST_F(Model_to_view, ArrowsThatAreNotCausesGoAndMissingCausesCome) {
    ASSERT_NO_FATAL_FAILURE(read(model_text(MAIN_VIEW)));
    model2view(w, 0, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.view_index, 0);
    EXPECT_EQ(w.common_number, 0);
    const std::vector<Sketch_item> &it = w.items;
    ASSERT_EQ(it.size(), 16u);
    EXPECT_EQ(it[7].type, SKO_ARROW);    // a -> c kept
    EXPECT_EQ(it[7].mark, 0);
    EXPECT_EQ(it[8].type, SKO_DELETED);  // lonely is no cause of c
    EXPECT_EQ(it[9].type, SKO_DELETED);  // arrows into a shadow are dropped
    EXPECT_EQ(it[10].type, SKO_ARROW);
    // c's causes in name order: a (drawn), b (word, no arrow), d (no word).
    EXPECT_EQ(it[11].from, 3);
    EXPECT_EQ(it[11].to, 1);
    EXPECT_EQ(it[11].mark, SK_MARK_ADDED);
    EXPECT_EQ(it[12].type, SKO_VARIABLE);
    EXPECT_EQ(it[12].ref, sym("d"));
    EXPECT_EQ(it[12].word_flags & SKW_DEFINING, 0);  // d has an equation: a shadow
    EXPECT_EQ(it[12].format, 3);
    EXPECT_EQ(it[12].outline_colour, opt.shadow_colour);
    // Under c, but not on the arrow c -> e that runs down from c at x = 100:
    // d stands beside it.
    EXPECT_GT(it[12].y, 110);
    EXPECT_GT(abs(it[12].x - 100), it[12].half_width);
    EXPECT_EQ(it[13].from, 12);
    EXPECT_EQ(it[13].to, 1);
    // e's initial value: a new word and an initial-only arrow.
    EXPECT_EQ(it[14].ref, sym("init"));
    EXPECT_EQ(it[14].y, 300 + 15 + opt.text_height);
    EXPECT_EQ(it[15].from, 14);
    EXPECT_EQ(it[15].to, 4);
    EXPECT_EQ(it[15].link_flags & 1, 1);
    EXPECT_EQ(it[10].link_flags & 1, 0);
    EXPECT_FALSE(w.modified);
    // Every kept arrow has its geometry: a -> c leaves a's name (one
    // letter, measured in the view's font: a few units either side of its
    // centre) and stops at c's.
    const Sketch_item &from = it[it[7].from], &to = it[it[7].to];
    EXPECT_GE(from.name_half_width, 4);
    EXPECT_LE(from.name_half_width, 8);
    EXPECT_FLOAT_EQ(it[7].geo.start_x, from.x + from.name_half_width);
    EXPECT_FLOAT_EQ(it[7].geo.tip_x, to.x - to.name_half_width);
    EXPECT_LE(w.bounds.min_x, -20);
    EXPECT_GE(w.bounds.max_y, 315);
    // Shadow words keep their brackets; the stored view is unchanged.
    EXPECT_EQ(sketch_word_text(st, it[6]), "<a>");
    EXPECT_EQ(sketch_word_text(st, it[12]), "<d>");
    EXPECT_EQ(sketch_word_text(st, it[1]), "c");
    std::vector<Sketch_item> stored;
    ASSERT_TRUE(sketch_view_items(st, 0, &stored));
    EXPECT_EQ(stored.size(), 11u);
    EXPECT_EQ(stored[8].type, SKO_ARROW);
}

// What is added can be selected and raised a level; the model's sketch
// flags hide shadow words and links used only in initial values.
TEST_F(Model_to_view, AddedObjectsAreMarkedAndHiddenAsAsked) {
    ASSERT_NO_FATAL_FAILURE(read(model_text(MAIN_VIEW)));
    w.shown_level = 3;
    model2view(w, 0, 0, 1, 2, 0, opt);
    ASSERT_EQ(w.items.size(), 16u);
    for (size_t i = 11; i < 16; i++) {
        EXPECT_EQ(w.items[i].flags & SKF_SELECTED, SKF_SELECTED) << i;
        EXPECT_EQ(w.items[i].level, 4) << i;
    }
    EXPECT_EQ(w.items[1].flags & SKF_SELECTED, 0);
    EXPECT_FALSE(w.items[6].hidden());

    opt.sketch_flags = 0x40 | 0x02;
    model2view(w, 0, 0, 0, 0, 0, opt);
    EXPECT_TRUE(w.items[6].hidden());    // the shadow word of a
    EXPECT_FALSE(w.items[1].hidden());
    EXPECT_TRUE(w.items[15].hidden());   // init -> e, initial value only
    EXPECT_FALSE(w.items[13].hidden());
}

// A packaged model's access level hides from 1 the arrows, from 3 also the
// words below the top detail level, at 5 everything; the objects stay in
// the working copy. A model not from a package shows all at any level.
TEST_F(Model_to_view, APackagedModelShowsWhatItsAccessLevelAllows) {
    std::string view = MAIN_VIEW;
    // b sits at detail level 2.
    const std::string b_top = "10,3,b,200,100,20,10,0,3,0,", b_deep = "10,3,b,200,100,20,10,0,3,2,";
    view.replace(view.find(b_top), b_top.size(), b_deep);
    ASSERT_NO_FATAL_FAILURE(read(model_text(view)));
    const struct {
        int from_package, access;
        bool arrows, top_words, deep_words;
    } cases[] = {
        {1, 0, true, true, true},   {1, 1, false, true, true}, {1, 3, false, true, false},
        {1, 5, false, false, false}, {0, 5, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.from_package) + " at access " + std::to_string(c.access));
        st_extension(st)->from_package = (uint8_t)c.from_package;
        st_extension(st)->package_level = (uint8_t)c.access;
        model2view(w, 0, 0, 0, 0, 0, opt);
        ASSERT_EQ(w.items.size(), 16u);
        int arrows = 0;
        for (size_t i = 1; i < w.items.size(); i++) {
            const Sketch_item &o = w.items[i];
            const bool shown = sketch_visible(o.level, 17);
            if (o.is_arrow()) {
                arrows++;
                EXPECT_EQ(shown, c.arrows) << i;
            } else {
                EXPECT_EQ(shown, (o.level & SK_LEVEL_MASK) > 0 ? c.deep_words : c.top_words) << i;
            }
        }
        EXPECT_GT(arrows, 0);
        EXPECT_EQ(w.items[3].level & SK_LEVEL_MASK, 2);  // b
    }
}

TEST_F(Model_to_view, WordsOfMissingVariablesAndBadReferencesAreDropped) {
    ASSERT_NO_FATAL_FAILURE(read(model_text(MAIN_VIEW)));
    symbol_at(st, sym("lonely"))->flags |= SF_DELETE;
    // A second view stored by hand: a word of no symbol, an arrow to a
    // slot past the view, an arrow from slot 0, an arrow to an arrow.
    Sketch_view_header h{};
    strcpy(h.name, "damaged");
    std::vector<Sketch_item> items(6);
    items[1].type = SKO_VARIABLE;
    items[1].ref = 12345;
    items[1].word_flags = SKW_DEFINING;
    items[2].type = SKO_VARIABLE;
    items[2].ref = sym("c");
    items[2].word_flags = SKW_DEFINING;
    for (int i = 3; i < 6; i++) {
        items[i].type = SKO_ARROW;
        items[i].points.resize(1);
    }
    items[3].from = 2, items[3].to = 99;
    items[4].from = 0, items[4].to = 2;
    items[5].from = 3, items[5].to = 2;
    sketch_store_view(st, h, items);

    model2view(w, 0, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.items[5].type, SKO_DELETED);
    model2view(w, 1, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.view_index, 1);
    EXPECT_EQ(w.items[1].type, SKO_DELETED);
    EXPECT_EQ(w.items[2].type, SKO_VARIABLE);
    for (int i = 3; i < 6; i++) EXPECT_EQ(w.items[i].type, SKO_DELETED) << i;
    // c's causes are added from new words.
    ASSERT_EQ(w.items.size(), 12u);
    EXPECT_EQ(w.items[7].to, 2);
}

TEST_F(Model_to_view, CommonViewShowsUnderTheOthers) {
    ASSERT_NO_FATAL_FAILURE(read(model_text(
        "*common\n$-1--1--1,1,|0||-1--1--1|-1--1--1|-1--1--1|-1--1--1|-1--1--1|96,96,0,0\n"
        "10,1,a,0,0,20,10,0,3,0,0,0,0,0,0\n"
        "*plain\n"
        "10,1,c,100,100,20,10,0,3,0,0,0,0,0,0\n"
        "*alone\n$-1--1--1,2,|0||-1--1--1|-1--1--1|-1--1--1|-1--1--1|-1--1--1|96,96,0,0\n"
        "10,1,c,100,100,20,10,0,3,0,0,0,0,0,0\n"
        "*second common\n$-1--1--1,1,|0||-1--1--1|-1--1--1|-1--1--1|-1--1--1|-1--1--1|96,96,0,0\n"
        "10,1,b,0,0,20,10,0,3,0,0,0,0,0,0\n")));
    model2view(w, 1, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.common_number, 1);
    ASSERT_GE(w.items.size(), 3u);
    EXPECT_EQ(w.items[1].ref, sym("a"));
    EXPECT_EQ(w.items[1].flags & SKF_COMMON, SKF_COMMON);
    EXPECT_EQ(w.items[2].ref, sym("c"));
    EXPECT_EQ(w.items[2].flags & SKF_COMMON, 0);
    // The common view's word of a is the cause's word: no second a, and
    // only the first common view is merged (b gets a word of its own).
    EXPECT_EQ(stindx2word(w, sym("a"), false), 1);
    int b_word = stindx2word(w, sym("b"), true);
    EXPECT_GT(b_word, 2);
    EXPECT_EQ(w.items[(size_t)b_word].flags & SKF_COMMON, 0);
    // The common word is not hit without include_common.
    EXPECT_EQ(find_word(w.items, 0, 0, 17, false), 0);
    EXPECT_EQ(find_word(w.items, 0, 0, 17, true), 1);

    model2view(w, 2, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.common_number, 0);
    EXPECT_EQ(w.items[1].ref, sym("c"));

    model2view(w, 0, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.common_number, -1);
    EXPECT_EQ(w.items.size(), 2u);

    // A number past the table shows the first view.
    model2view(w, 9, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.view_index, 0);
}

TEST_F(Model_to_view, BundledModelKeepsEveryArrowAndAddsNone) {
    std::string text = read_file_bytes(std::string(KES_TEST_DATA) + "/../../models/kesread.kmt");
    read(text);
    w.client_width = 400;
    w.client_height = 300;
    model2view(w, 0, 0, 0, 0, 0, opt);
    ASSERT_EQ(w.items.size(), 24u);
    for (size_t i = 13; i < 24; i++) EXPECT_EQ(w.items[i].type, SKO_ARROW) << i;
    EXPECT_EQ(w.items[23].link_flags & 1, 1);  // initial population
    // Flow pipes through attached valves and clouds stay.
    EXPECT_EQ(w.items[2].shape & SK_SHAPE_ATTACHED, SK_SHAPE_ATTACHED);
    EXPECT_STREQ(w.view.face, "Helvetica");
    EXPECT_EQ(w.scale.zoom, 100);
    EXPECT_EQ(w.bounds.min_x, 110 - 18);
    EXPECT_EQ(w.bounds.max_x, 700 + 18);
}

TEST_F(Model_to_view, LinkAttributesComeFromTheFirstArrow) {
    ASSERT_NO_FATAL_FAILURE(read(model_text("*one\n$-1--1--1,0,Times|10||0-0-0|-1--1--1|0-0-255|-1--1--1|-1--1--1|96,96,0,0\n"
                    "10,1,a,0,0,20,10,0,3,0,0,0,0,0,0\n10,2,c,90,0,20,10,0,3,0,0,0,0,0,0\n"
                    "1,3,1,2,0,0,45,12,0,0,0,-1--1--1,,1|(45,0)|\n"
                    "*two\n10,1,b,0,0,20,10,0,3,0,0,0,0,0,0\n10,2,c,90,0,20,10,0,3,0,0,0,0,0,0\n"
                    "1,3,1,2,0,0,1,0,0,0,0,255-0-0,,1|(45,0)|,+x\n")));
    int thickness = 0, sign = 0;
    uint32_t colour = 0;
    ASSERT_EQ(get_link_attributes(st, sym("a"), sym("c"), &thickness, &colour, &sign), 1);
    EXPECT_EQ(thickness, 12);
    EXPECT_EQ(colour, 0x00FF0000u);  // the view's arrow colour 0-0-255
    EXPECT_EQ(sign, '-');
    ASSERT_EQ(get_link_attributes(st, sym("b"), sym("c"), &thickness, &colour, &sign), 1);
    EXPECT_EQ(colour, 0x000000FFu);  // its own colour 255-0-0
    EXPECT_EQ(sign, '+');            // the first character of its label
    EXPECT_EQ(get_link_attributes(st, sym("c"), sym("a"), &thickness, &colour, &sign), 0);
}

TEST_F(Model_to_view, ModelWithoutViewsGetsAnEmptyOne) {
    Model_builder b;
    b.symbol("x", SYM_CONSTANT).constant(1.0f);
    b.finish();
    w.model = b.table();
    model2view(w, 0, 1, 0, 0, 0, opt);
    EXPECT_EQ(w.view_index, -1);
    EXPECT_EQ(w.items.size(), 1u);
    EXPECT_STREQ(w.view.name, "View 1");
    EXPECT_STREQ(w.view.face, opt.face.c_str());
    EXPECT_TRUE(w.bounds.empty());
}

// Previous and Next view step from the view shown; a new empty view stands
// in the first unused slot, else one past the last, and steps from there
// back to the model's views.
TEST_F(Model_to_view, PreviousAndNextStepFromANewViewToTheModelsViews) {
    const std::string three = model_text("*first\n10,1,a,0,0,20,10,0,3,0,0,0,0,0,0\n"
                                         "*second\n10,1,b,0,0,20,10,0,3,0,0,0,0,0,0\n"
                                         "*third\n10,1,d,0,0,20,10,0,3,0,0,0,0,0,0\n");
    const struct {
        bool middle_unused;  // the second slot's name cleared
        int shown;           // -1: a new view
        int step;
        const char *new_name;  // the new view's name (shown -1)
        int loaded;          // -1: nothing changes
    } cases[] = {
        {false, -1, -1, "View 4", 2},  // back to the last view
        {false, -1, 1, "View 4", -1},  // nothing after it
        {true, -1, -1, "View 2", 0},   // in the unused slot: between its neighbours
        {true, -1, 1, "View 2", 2},
        {true, 2, -1, nullptr, 0},     // a stored view walks over the unused slot
        {false, 0, -1, nullptr, -1},
        {false, 1, 1, nullptr, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.middle_unused << " " << c.shown << " " << c.step);
        ASSERT_NO_FATAL_FAILURE(read(three));
        if (c.middle_unused) sketch_view_header(st, 1)->name[0] = 0;
        model2view(w, c.shown, 0, 0, 0, 0, opt);
        ASSERT_EQ(w.view_index, c.shown);
        if (c.new_name) { EXPECT_STREQ(w.view.name, c.new_name); }
        const int start = view_step_start(w, c.step);
        if (c.loaded < 0) {
            EXPECT_EQ(start, -1);
            continue;
        }
        ASSERT_GE(start, 0);
        model2view(w, start, c.step, 0, 0, 0, opt);
        EXPECT_EQ(w.view_index, c.loaded);
        EXPECT_EQ(w.new_slot, -1);
    }
    // A model without views: its empty view has nowhere to step to.
    Model_builder b;
    b.symbol("x", SYM_CONSTANT).constant(1.0f);
    b.finish();
    w.model = b.table();
    model2view(w, -1, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.new_slot, 0);
    EXPECT_EQ(view_step_start(w, -1), -1);
    EXPECT_EQ(view_step_start(w, 1), -1);
}

TEST_F(Model_to_view, CausesFromTheEquations) {
    ASSERT_NO_FATAL_FAILURE(read(model_text(MAIN_VIEW)));
    std::vector<Sketch_cause> c = sketch_causes(st, sym("c"), false);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].symbol, sym("a"));
    EXPECT_EQ(c[1].symbol, sym("b"));
    EXPECT_EQ(c[2].symbol, sym("d"));
    EXPECT_EQ(c[0].flags, 0);
    EXPECT_EQ(c[2].flags & 1, 1);  // subtracted
    std::vector<Sketch_cause> e = sketch_causes(st, sym("e"), false);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].symbol, sym("c"));
    EXPECT_EQ(e[1].symbol, sym("init"));
    EXPECT_EQ(e[1].flags & 2, 2);  // initial value only
    EXPECT_EQ(sketch_causes(st, sym("e"), true).size(), 1u);
    EXPECT_TRUE(sketch_causes(st, sym("a"), false).empty());
}

std::string entry(const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; }

std::string word_line(int id, const std::string &name, int x, int y, int hw = 30, int hh = 10) {
    return "10," + std::to_string(id) + "," + name + "," + std::to_string(x) + "," + std::to_string(y) + "," +
           std::to_string(hw) + "," + std::to_string(hh) + ",8,3,0,0,0,0,0,0\n";
}
std::string arrow_line(int id, int from, int to) {
    return "1," + std::to_string(id) + "," + std::to_string(from) + "," + std::to_string(to) +
           ",0,0,0,0,0,64,0,-1--1--1,,1|(0,0)|\n";
}

// The levels the reader makes for SMOOTH, DELAY, TREND, FORECAST and WITH
// LOOKUP never show as words, and the arrows the modeller drew into such
// variables stay; a cause used by an initial value through them still
// gets its word.
TEST_F(Model_to_view, InternalLevelsStayOutAndTheirLinksStay) {
    const char *const uses[] = {"SMOOTH(x, 3)", "DELAY1(x, 2)", "DELAY3(x, 2)", "TREND(x, 2, 0)", "FORECAST(x, 2, 3)",
                                "WITH LOOKUP(x, ([(0,0)-(10,10)],(0,0),(10,10)))", "SMOOTHI(x, 3, i0)"};
    std::string eq = "{UTF-8}\n" + entry("x = 1") + entry("i0 = 2");
    std::string view = "\\\\\\---///\nV300\n*v\n" + word_line(1, "x", 0, 0);
    int id = 2;
    for (size_t k = 0; k < sizeof uses / sizeof *uses; k++) {
        std::string name = "y" + std::to_string(k);
        eq += entry(name + " = " + uses[k]);
        view += word_line(id, name, 200, (int)k * 60);
        view += arrow_line(id + 1, 1, id);
        id += 2;
    }
    ASSERT_NO_FATAL_FAILURE(read(eq + view + "///---\\\\\\\n"));
    model2view(w, 0, 0, 0, 0, 0, opt);
    size_t stored = (size_t)id;
    for (size_t i = 3; i < stored; i += 2) EXPECT_EQ(w.items[i].type, SKO_ARROW) << "the arrow into " << i - 1;
    // Only i0 is added: a word and its initial-only arrow into y6.
    ASSERT_EQ(w.items.size(), stored + 2);
    EXPECT_EQ(w.items[stored].ref, sym("i0"));
    EXPECT_EQ(w.items[stored + 1].link_flags & 1, 1);
    for (const Sketch_item &o : w.items)
        if (o.type == SKO_VARIABLE) {
            EXPECT_FALSE(symbol_name_internal(symbol_name(st, o.ref))) << symbol_name(st, o.ref);
        }
}

// The box of a word and, under a constant's word, the strip its 92 by 12
// slider covers in live simulation.
struct Box {
    int left, top, right, bottom;
};
Box room_of(Block_slot st, const Sketch_item &o) {
    Box b{o.x - o.half_width, o.y - o.half_height, o.x + o.half_width, o.y + o.half_height};
    if (o.type == SKO_VARIABLE && symbol_at(st, o.ref)->type == SYM_CONSTANT) {
        b.left = std::min(b.left, o.x - 46);
        b.right = std::max(b.right, o.x + 46);
        b.bottom += 12;
    }
    return b;
}
bool overlap(const Box &a, const Box &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// Whether the straight line of an arrow, from where it leaves its source to
// its head, has a point inside the word's box (half a unit in from the
// edges), looked for every quarter unit along it.
bool runs_through(const Arrow_geometry &g, const Sketch_item &o) {
    const double dx = g.tip_x - g.start_x, dy = g.tip_y - g.start_y;
    const int steps = (int)(sqrt(dx * dx + dy * dy) * 4) + 1;
    for (int k = 0; k <= steps; k++) {
        const double x = g.start_x + dx * k / steps, y = g.start_y + dy * k / steps;
        if (fabs(x - o.x) < o.half_width - 0.5 && fabs(y - o.y) < o.half_height - 0.5) return true;
    }
    return false;
}

// Words added for several missing causes stand apart, far enough that the
// sliders under constants do not overlap.
TEST_F(Model_to_view, AddedWordsDoNotStack) {
    std::string eq = "{UTF-8}\n" + entry("c = a + b + d + e") + entry("a = 1") + entry("b = 2") + entry("d = 3") +
                     entry("e = 4") + entry("f = a");
    ASSERT_NO_FATAL_FAILURE(
        read(eq + "\\\\\\---///\nV300\n*v\n" + word_line(1, "c", 100, 100) + word_line(2, "f", 130, 100) + "///---\\\\\\\n"));
    model2view(w, 0, 0, 0, 0, 0, opt);
    std::vector<const Sketch_item *> added;
    for (size_t i = 3; i < w.items.size(); i++)
        if (w.items[i].type == SKO_VARIABLE) added.push_back(&w.items[i]);
    ASSERT_EQ(added.size(), 5u);  // a, b, d, e for c; a shadow of a for f beside it
    for (size_t i = 0; i < added.size(); i++)
        for (size_t j = i + 1; j < added.size(); j++)
            EXPECT_FALSE(overlap(room_of(st, *added[i]), room_of(st, *added[j]))) << i << " and " << j;
    // The first stands one text line under its target.
    EXPECT_EQ(added[0]->x, 100);
    EXPECT_EQ(added[0]->y, 100 + 10 + opt.text_height);
}

// The arrow from a word added for a missing cause (of a SMOOTH or DELAY
// among them) runs to its target without crossing another word, and the
// added word covers no other word.
TEST_F(Model_to_view, ArrowsFromAddedWordsRunClearOfOtherWords) {
    const std::string head = "\\\\\\---///\nV300\n*v\n", end = "///---\\\\\\\n";
    const struct {
        const char *name;
        std::string text;
        size_t added;
    } cases[] = {
        {"SMOOTH and DELAY3 with their times",
         "{UTF-8}\n" + entry("y = 5") + entry("t = 3") + entry("x = SMOOTH(y, t)") + entry("d = 2") +
             entry("z = DELAY3(x, d)") + head + word_line(1, "x", 150, 100) +
             word_line(2, "z", 350, 100) + end,
         3},
        {"four causes of one variable, another target beside it",
         "{UTF-8}\n" + entry("c = a + b + d + e") + entry("a = 1") + entry("b = 2") + entry("d = 3") + entry("e = 4") +
             entry("f = a + g") + entry("g = 5") + head + word_line(1, "c", 100, 100) +
             word_line(2, "f", 240, 100) + end,
         6},
        {"a word of the view where the first added word would go",
         "{UTF-8}\n" + entry("c = a + b") + entry("a = 1") + entry("b = 2") + entry("lonely = 7") +
             head + word_line(1, "c", 100, 100) + word_line(2, "lonely", 100, 128) + end,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(read(c.text));
        model2view(w, 0, 0, 0, 0, 0, opt);
        const std::vector<Sketch_item> &it = w.items;
        size_t added = 0;
        for (size_t i = 1; i < it.size(); i++) {
            if (it[i].is_word() && it[i].ref && !it[i].hidden() && i > 2) {
                added++;
                for (size_t j = 1; j < it.size(); j++) {
                    if (j == i || !it[j].is_word()) continue;
                    EXPECT_FALSE(overlap(room_of(st, it[i]), room_of(st, it[j])))
                        << symbol_name(st, it[i].ref) << " covers " << symbol_name(st, it[j].ref);
                }
            }
            if (!it[i].is_arrow() || it[i].hidden()) continue;
            ASSERT_FALSE(it[i].geo.arc);
            for (size_t j = 1; j < it.size(); j++) {
                if (j == it[i].from || j == it[i].to || !it[j].is_word()) continue;
                EXPECT_FALSE(runs_through(it[i].geo, it[j]))
                    << "the arrow " << symbol_name(st, it[it[i].from].ref) << " -> "
                    << symbol_name(st, it[it[i].to].ref) << " runs through " << symbol_name(st, it[j].ref);
            }
        }
        EXPECT_EQ(added, c.added);
    }
}

// A view drawn at negative coordinates opens scrolled to its objects.
TEST_F(Model_to_view, NegativeCoordinatesOpenScrolledToThem) {
    ASSERT_NO_FATAL_FAILURE(read(model_text("*v\n" + word_line(1, "a", -400, -300) + word_line(2, "b", -100, -50))));
    w.scale.zoom = 50;
    model2view(w, 0, 0, 0, 0, 0, opt);
    EXPECT_LE(w.scale.origin_x, (-400 - 30) * 50 / 100);
    EXPECT_LE(w.scale.origin_y, (-300 - 10) * 50 / 100);
    EXPECT_GE(w.scale.origin_x, (-400 - 30 - 20) * 50 / 100);
    // At the top left a view in positive space keeps the origin 0,0.
    ASSERT_NO_FATAL_FAILURE(read(model_text("*v\n" + word_line(1, "a", 400, 300))));
    model2view(w, 0, 0, 0, 0, 0, opt);
    EXPECT_EQ(w.scale.origin_x, 0);
    EXPECT_EQ(w.scale.origin_y, 0);
}

// An arrow into a word drawn as a bare name stops at the name, not at a
// large stored box; a word with an outline keeps its box.
TEST_F(Model_to_view, ArrowsStopAtTheDrawnName) {
    std::string boxed = "10,2,c,300,0,150,60,3,3,0,0,0,0,0,0\n";
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain word" : "box");
        ASSERT_NO_FATAL_FAILURE(read(model_text(
            "*v\n" + word_line(1, "a", 0, 0, 20, 10) + (plain ? word_line(2, "c", 300, 0, 150, 60) : boxed) +
            "1,3,1,2,0,0,0,0,0,0,0,-1--1--1,,1|(150,0)|\n")));
        model2view(w, 0, 0, 0, 0, 0, opt);
        ASSERT_EQ(w.items[3].type, SKO_ARROW);
        if (plain) {
            EXPECT_GT(w.items[3].geo.tip_x, 300 - 20);
            EXPECT_LT(w.items[3].geo.tip_x, 300);
        } else {
            EXPECT_FLOAT_EQ(w.items[3].geo.tip_x, 150);
        }
    }
}

}  // namespace
