// The sketch section of model text in its common layout: every line form
// read into stored views, written back unchanged (text -> model -> text,
// through kmt2kmf and a model file), and lines at fault left out with a
// warning naming their line while the model and the rest of its diagram
// stay.
#include <gtest/gtest.h>

#include <sstream>

#include <functional>
#include <string>

#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "model/text/model_text_writer.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "sketch/sketch.h"
#include "model/store/sketch_records.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "tests/support/run_program.h"

namespace {

const char *const SECTION = "\\\\\\---///";
const char *const END = "///---\\\\\\\n";

std::string entry(const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// Population, its births through a valve, a rate with a comma in its
// quoted name.
const std::string EQUATIONS = "{UTF-8}\n" + entry("Population = INTEG(births, 100)") +
                              entry("births = Population * \"rate, net\"") + entry("\"rate, net\" = 0.02");
const std::string HEAD = SECTION + std::string(" Sketch information\nV364  later\n*main\n");
// Equations and head take lines 1 to 19; the $ line is line 20, the
// base words lines 21 and 22.
const char *const VIEW_LOOK = "$192-192-192,0,Times New Roman|12||0-0-0|0-0-0|0-0-255|-1--1--1|-1--1--1|96,96,100,0\n";
const char *const BASE_WORDS =
    "10,1,Population,400,220,40,20,3,3,0,0,0,0,0,0\n"
    "10,2,births,250,250,30,10,40,3,0,0,0,0,0,0\n";

class Text_sketch : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        GV.text_from_trees = 0;
        EV.compact_text = 0;
        dir = test_directory("text_sketch");
    }
    void TearDown() override {
        if (st) _free_st(st);
    }
    // Reads the text; the view's objects in items.
    void read(const std::string &text) {
        if (st) _free_st(st);
        warnings.clear();
        Model_text_error error{};
        st = read_model_text(text.data(), text.size(), "m.kmt", &error, &warnings);
        ASSERT_NE(st, nullptr) << error.line << ":" << error.column << " " << error.message;
        items.clear();
        if (model_header(st)->view_count > 0) {
            ASSERT_TRUE(sketch_view_items(st, 0, &items));
        }
    }
    uint32_t sym(const char *name) {
        char buf[64];
        strcpy(buf, name);
        return _hfind(st, buf);
    }
    std::string warning_list() const {
        std::string out;
        for (const Model_text_error &w : warnings)
            out += std::to_string(w.line) + ":" + std::to_string(w.column) + " " + w.message + "\n";
        return out;
    }
    std::string dir;
    Message_capture cap;
    Block_slot st = nullptr;
    std::vector<Sketch_item> items;
    std::vector<Model_text_error> warnings;
};

std::string section_of(const std::string &text) {
    size_t at = text.find(SECTION);
    return at == std::string::npos ? std::string() : text.substr(at);
}

struct Line_form {
    const char *what;
    const char *lines;      // after the view's base words
    size_t slot;            // the object to look at
    std::function<void(const Sketch_item &)> check;
};

TEST_F(Text_sketch, LineFormsAreReadByPosition) {
    const Line_form cases[] = {
        {"a level word", "", 1,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.type, SKO_VARIABLE);
             EXPECT_EQ(o.x, 400);
             EXPECT_EQ(o.y, 220);
             EXPECT_EQ(o.half_width, 40);
             EXPECT_EQ(o.half_height, 20);
             EXPECT_EQ(o.shape, 3);
             EXPECT_EQ(o.word_flags, 3);
             EXPECT_EQ(o.format, 0);
         }},
        {"a valve with the trailing fields of newer files", "11,3,48,250,220,6,8,34,3,0,0,1,0,0,0,0,0,0,0,0,0\n", 3,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.type, SKO_VALVE);
             EXPECT_EQ(o.shape, 34);
             EXPECT_EQ(o.text_position, 1);
         }},
        {"a cloud", "12,4,48,110,220,10,8,0,3,0,0,-1,0,0,0\n", 4,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.type, SKO_COMMENT);
             EXPECT_EQ(o.ref, 48u);
             EXPECT_EQ(o.text_position, -1);
             EXPECT_EQ(o.word_flags & SKW_OWN_TEXT, 0);
         }},
        {"a pipe arrow", "1,5,2,1,4,0,0,22,0,0,0,-1--1--1,,1|(330,220)|\n", 5,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.type, SKO_ARROW);
             EXPECT_EQ(o.from, 2);
             EXPECT_EQ(o.to, 1);
             EXPECT_EQ(o.form, 4);
             EXPECT_EQ(o.thickness, 22);
             EXPECT_EQ(o.style, 0);
             ASSERT_EQ(o.points.size(), 1u);
             EXPECT_EQ(o.points[0].x, 330);
             EXPECT_EQ(o.points[0].y, 220);
         }},
        {"an arrow with sign, mark, colour, font and two points",
         "1,5,1,2,3,0,43,0,1,64,1,255-0-0,Arial|9|B|0-0-255,2|(10,20)|(30,-40)|,0,0\n", 5,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.label, '+');
             EXPECT_EQ(o.mark, 64);
             EXPECT_EQ(o.link_flags, 1);
             EXPECT_EQ(o.style, 0x3B);
             EXPECT_EQ(o.outline_colour, 0x000000FFu);
             EXPECT_EQ(o.text_colour, 0x00FF0000u);
             EXPECT_EQ(o.face, "Arial");
             EXPECT_EQ(o.point_size, 9);
             EXPECT_EQ(o.style_bits, 1);
             ASSERT_EQ(o.points.size(), 2u);
             EXPECT_EQ(o.points[1].y, -40);
         }},
        {"a quoted name with a comma", "10,6,\"rate, net\",100,300,30,10,8,3,0,0,0,0,0,0\n", 6,
         [this](const Sketch_item &o) {
             EXPECT_EQ(o.type, SKO_VARIABLE);
             EXPECT_EQ(o.ref, sym("\"rate, net\""));
             EXPECT_NE(o.ref, 0u);
         }},
        {"a comment's quoted text with escapes", "12,7,\"Note, \\\"here\\\"\\nnext\",50,50,40,20,8,3,0,0,0,0,0,0\n", 7,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.type, SKO_COMMENT);
             EXPECT_EQ(o.text, "Note, \"here\"\nnext");
             EXPECT_NE(o.word_flags & SKW_OWN_TEXT, 0);
         }},
        {"a comment's text on the next line", "12,8,0,300,300,60,20,8,7,0,0,0,0,0,0\nFirst, line<<NnN>>second line\n",
         8,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.text, "First, line\nsecond line");
             EXPECT_EQ(o.word_flags, 7);
         }},
        {"a word with its font fields, then trailing fields",
         "10,9,Population,500,100,40,20,3,3,0,63,0,2,0,0,0-0-255,255-255-128,Courier|14|I|255-0-0,0,0,0,0,0,0\n", 9,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.format, 0x3F);
             EXPECT_EQ(o.outline_colour, 0x00FF0000u);
             EXPECT_EQ(o.fill_colour, 0x0080FFFFu);
             EXPECT_EQ(o.text_colour, 0x000000FFu);
             EXPECT_EQ(o.face, "Courier");
             EXPECT_EQ(o.point_size, 14);
             EXPECT_EQ(o.style_bits, 2);
             EXPECT_EQ(o.line_width, 2);
         }},
        {"font fields with empty parts", "10,9,births,500,100,40,20,8,3,0,16,0,0,0,0,-1--1--1,-1--1--1,||B|\n", 9,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.format, 0x10);
             EXPECT_EQ(o.style_bits, 1);
         }},
        {"a link to the next view", "12,10,0,50,400,30,10,8,7,0,0,0,0,251,1\nnext view\n", 10,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.link, 0xFB01);
             EXPECT_EQ(o.text, "next view");
         }},
        {"a word with its own text", "10,11,births,50,450,30,10,8,7,0,0,0,0,0,0\nBirths <<NnN>>per year\n", 11,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.type, SKO_VARIABLE);
             EXPECT_EQ(o.text, "Births \nper year");
         }},
        {"a picture keeps its data", "30,12,#01020304ff,50,60,10,12,0,0,0,0,0,0,0,0\n", 12,
         [](const Sketch_item &o) {
             EXPECT_EQ(o.picture, (std::vector<uint8_t>{1, 2, 3, 4, 0xFF}));
         }},
    };
    for (const Line_form &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(read(EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + c.lines + END));
        EXPECT_TRUE(warnings.empty()) << warning_list();
        ASSERT_GT(items.size(), c.slot);
        c.check(items[c.slot]);
    }
}

// The look field of a word line says bit by bit which of the three fields
// after it are the word's own (1 outline, 2 text colour, 4 fill, 8 size,
// 16 style, 32 face); the values files carry, each with a fill of 0-0-0.
TEST_F(Text_sketch, LookFieldBitsSayWhichFieldsAreTheWords) {
    struct Look {
        int look;
        uint8_t format;
    };
    const Look cases[] = {{1, 0x01}, {2, 0x02}, {3, 0x03}, {4, 0x04}, {5, 0x05}, {7, 0x07},
                          {8, 0x08}, {64 + 3, 0x03}, {128 + 4, 0x04}, {255, 0x0F}, {-1, 0}};
    for (const Look &c : cases) {
        SCOPED_TRACE(c.look);
        const std::string line = "12,3,Note,1,2,30,10,8,3,0," + std::to_string(c.look) +
                                 ",-1,0,0,0,0-0-0,0-0-0,|12||0-0-0\n";
        ASSERT_NO_FATAL_FAILURE(read(EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + line + END));
        EXPECT_TRUE(warnings.empty()) << warning_list();
        ASSERT_GT(items.size(), 3u);
        const Sketch_item &o = items[3];
        EXPECT_EQ(o.format, c.format);
        if (o.format & 0x04) {
            EXPECT_EQ(o.fill_colour, 0u);
        }
        if (o.format & 0x08) {
            EXPECT_EQ(o.point_size, 12);
        }
    }
    // Written back with the same bits, and read again the same.
    ASSERT_NO_FATAL_FAILURE(read(EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS +
                                 "12,3,Note,1,2,30,10,8,3,0,6,-1,0,0,0,0-0-0,255-255-0,Arial|12||0-0-128\n" + END));
    std::string out = dir + "/look.kmt";
    ASSERT_GT(_output_model(st, out.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    EXPECT_NE(read_file_bytes(out).find("12,3,0,1,2,30,10,8,7,0,6,-1,0,0,0,-1--1--1,255-255-0,|||0-0-128\nNote\n"),
              std::string::npos)
        << section_of(read_file_bytes(out));
}

// A picture line may name its file, read from the model's folder; a name
// leading out of the folder, or a file that cannot be read, leaves the
// picture out with a warning.
TEST_F(Text_sketch, PictureLinesNameFilesInTheModelsFolder) {
    spit(dir + "/logo.bmp", "BM-not-really-a-bitmap");
    const std::string kmt = dir + "/pictures.kmt";
    struct Picture_line {
        const char *name;
        bool kept;
    } cases[] = {{"logo.bmp", true}, {"\"logo.bmp\"", true}, {"../outside.bmp", false}, {"missing.bmp", false}};
    for (const Picture_line &c : cases) {
        SCOPED_TRACE(c.name);
        spit(kmt, EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + "30,3," + c.name + ",10,20,30,40,0,3,0,0,0,0,0,0\n" + END);
        if (st) _free_st(st);
        warnings.clear();
        Model_text_error error{};
        st = read_model_text_file(kmt.c_str(), &error, &warnings);
        ASSERT_NE(st, nullptr) << error.message;
        ASSERT_TRUE(sketch_view_items(st, 0, &items));
        ASSERT_GT(items.size(), 2u);
        if (c.kept) {
            EXPECT_TRUE(warnings.empty()) << warning_list();
            ASSERT_EQ(items.size(), 4u);
            EXPECT_EQ(std::string(items[3].picture.begin(), items[3].picture.end()), "BM-not-really-a-bitmap");
        } else {
            ASSERT_EQ(warnings.size(), 1u) << warning_list();
            EXPECT_EQ(warnings[0].line, 23);
            EXPECT_TRUE(items.size() < 4 || items[3].type == SKO_DELETED);
        }
    }
}

// Custom graph definitions written after the diagram are kept for the
// model where they fit the definitions; the rest is passed over with one
// warning. The settings lines after them are not theirs.
TEST_F(Text_sketch, CustomGraphLinesAfterTheDiagram) {
    const std::string graphs = ":TITLE outside any definition\n"
                               ":GRAPH births\n:TITLE Births\n:VAR births\n:Y-MIN 0\n"
                               ":REPORT note\nSome text\n:END-OF-REPORT\n"
                               ":TABLE nothing\n:TITLE no items\n"
                               ":GRAPH again\n:SHADE 4\n:VAR Population|people\n";
    ASSERT_NO_FATAL_FAILURE(read(EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + END + graphs + ":L\x7f<%^E!@\n9:Current\n"));
    ASSERT_EQ(warnings.size(), 1u) << warning_list();
    EXPECT_EQ(warnings[0].line, 24);
    EXPECT_NE(std::string(warnings[0].message).find("4 custom graph lines"), std::string::npos) << warning_list();
    const char *kept = extension_text(st_extension(st), &Model_extension::custom_graph_text);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, ":GRAPH births\n:TITLE Births\n:VAR births\n:Y-MIN 0\n"
                       ":REPORT note\nSome text\n:END-OF-REPORT\n"
                       ":GRAPH again\n:VAR Population|people\n");
    // The model text writer writes them after the diagram again.
    std::string out = dir + "/graphs.kmt";
    ASSERT_GT(_output_model(st, out.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    std::string written = read_file_bytes(out);
    EXPECT_NE(written.find(std::string("///---\\\\\\\n") + kept), std::string::npos) << section_of(written);
}

// Each view repeats the section's first line and the version line; the $
// line gives the view's colours, font and zoom.
TEST_F(Text_sketch, ViewsWithRepeatedHeadersAndTheirLook) {
    std::string text = EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + SECTION + " Sketch information\nV300  x\n*second\n" +
                       "$-1--1--1,3,Arial|9|BI|1-2-3|4-5-6|7-8-9|10-11-12|13-14-15|96,96,5,0\n" +
                       "10,1,births,0,0,30,10,8,3,0,0,0,0,0,0\n" + END +
                       ":L\x7f<%^E!@\n9:Current\n15:0,0,0,0,0,0\n19:100,0\n";
    ASSERT_NO_FATAL_FAILURE(read(text));
    EXPECT_TRUE(warnings.empty()) << warning_list();
    ASSERT_EQ(model_header(st)->view_count, 2);
    const Sketch_view_header *a = sketch_view_header(st, 0), *b = sketch_view_header(st, 1);
    EXPECT_STREQ(a->name, "main");
    EXPECT_STREQ(a->face, "Times New Roman");
    EXPECT_EQ(a->point_size, 12);
    EXPECT_EQ(a->initial_link_colour, 0x00C0C0C0u);
    EXPECT_EQ(a->arrow_colour, 0x00FF0000u);
    EXPECT_EQ(a->fill_colour, SK_NO_COLOUR);
    EXPECT_EQ(a->zoom, 100);
    EXPECT_STREQ(b->name, "second");
    EXPECT_EQ(b->flags, 3);
    EXPECT_EQ(b->style_bits, 3);
    EXPECT_EQ(b->text_colour, 0x00030201u);
    EXPECT_EQ(b->line_colour, 0x00060504u);
    EXPECT_EQ(b->arrow_colour, 0x00090807u);
    EXPECT_EQ(b->fill_colour, 0x000C0B0Au);
    EXPECT_EQ(b->background_colour, 0x000F0E0Du);
    EXPECT_EQ(b->zoom, 5);
    std::vector<Sketch_item> second;
    ASSERT_TRUE(sketch_view_items(st, 1, &second));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].ref, sym("births"));
}

struct Bad_line {
    const char *what;
    const char *lines;     // after the base words (which end on line 22)
    int line, column;
    size_t left_out;       // the slot that stays empty
};

// A fault costs only its object: the model and the rest of the view stay,
// and the warning names the line and the field.
TEST_F(Text_sketch, FaultsLeaveOutTheirObjectWithAWarning) {
    const Bad_line cases[] = {
        {"an arrow to a missing object", "1,3,1,7,0,0,0,0,0,0,0,-1--1--1,,1|(0,0)|\n", 23, 1, 3},
        {"a word of a variable the model lacks", "10,3,nothing,1,2,3,4,8,3,0,0,0,0,0,0\n", 23, 6, 3},
        {"a field too few", "10,3,births,1,2,3,4,8,3,0,0,0,0,0\n", 23, 34, 3},
        {"not a number", "10,3,births,1,2x,3,4,8,3,0,0,0,0,0,0\n", 23, 15, 3},
        {"x out of range", "10,3,births,40000,2,3,4,8,3,0,0,0,0,0,0\n", 23, 13, 3},
        {"a bad colour in the font fields", "10,3,births,1,2,3,4,8,3,0,1,0,0,0,0,1-2,-1--1--1,|||\n", 23, 37, 3},
        {"font fields missing", "10,3,births,1,2,3,4,8,3,0,1,0,0,0,0\n", 23, 36, 3},
        {"an id taken twice", "12,3,0,1,2,3,4,8,3,0,0,0,0,0,0\n12,3,0,5,6,3,4,8,3,0,0,0,0,0,0\n", 24, 4, 4},
        {"fewer points than their count", "1,3,1,2,0,0,0,0,0,0,0,-1--1--1,,2|(1,2)|\n", 23, 40, 3},
        {"points not in parentheses", "1,3,1,2,0,0,0,0,0,0,0,-1--1--1,,1|1;2|\n", 23, 34, 3},
        {"an unknown object type", "5,3,0\n", 23, 1, 3},
        {"picture data not hexadecimal", "30,3,#12zz,1,2,3,4,0,0,0,0,0,0,0,0\n", 23, 9, 3},
        {"a line before the first view", nullptr, 19, 1, 0},
    };
    for (const Bad_line &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.lines ? EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + c.lines + END
                                   : EQUATIONS + SECTION + " Sketch information\nV300\n" +
                                         "10,9,births,1,2,3,4,8,3,0,0,0,0,0,0\n*main\n" + VIEW_LOOK + BASE_WORDS + END;
        ASSERT_NO_FATAL_FAILURE(read(text));
        ASSERT_EQ(warnings.size(), 1u) << warning_list();
        EXPECT_EQ(warnings[0].line, c.line) << warnings[0].message;
        EXPECT_EQ(warnings[0].column, c.column) << warnings[0].message;
        ASSERT_GE(items.size(), 3u);
        EXPECT_EQ(items[1].ref, sym("Population"));
        EXPECT_EQ(items[2].ref, sym("births"));
        if (c.left_out && c.left_out < items.size()) {
            EXPECT_EQ(items[c.left_out].type, SKO_DELETED);
        }
        EXPECT_NE(symbol_at(st, sym("births"))->first_eq, 0u);
    }
}

// A text without the end line keeps what was read, and a word with its
// own text whose line is the end keeps the end.
TEST_F(Text_sketch, MissingEndKeepsTheViews) {
    ASSERT_NO_FATAL_FAILURE(read(EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS));
    ASSERT_EQ(warnings.size(), 1u) << warning_list();
    EXPECT_NE(std::string(warnings[0].message).find("///---"), std::string::npos);
    EXPECT_EQ(items.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(read(EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + "12,3,0,1,2,3,4,8,7,0,0,0,0,0,0\n" + END));
    EXPECT_TRUE(warnings.empty()) << warning_list();
    EXPECT_EQ(items[3].text, "");
}

// Three views through kmt2kmf and a model file, then written as text: the
// section comes back as written.
TEST_F(Text_sketch, ThreeViewsRoundTripThroughKmt2kmf) {
    const std::string section =
        std::string(SECTION) + " Sketch information\nV300  Kestro sketch\n*stock and flow\n" +
        "$192-192-192,0,Times New Roman|12||0-0-0|0-0-0|0-0-255|-1--1--1|-1--1--1|96,96,100,0\n"
        "10,1,Population,400,220,40,20,3,3,0,0,0,0,0,0\n"
        "11,2,48,250,220,6,8,34,3,0,0,1,0,0,0\n"
        "10,3,births,250,250,30,10,40,3,0,0,-1,0,0,0\n"
        "12,4,48,110,220,10,8,0,3,0,0,-1,0,0,0\n"
        "1,5,4,2,4,0,0,22,0,0,0,-1--1--1,,1|(180,220)|\n"
        "1,6,2,1,4,0,0,22,0,0,0,-1--1--1,,1|(330,220)|\n"
        "1,7,1,3,1,0,43,0,0,64,0,-1--1--1,,1|(320,280)|\n" +
        SECTION + " Sketch information\nV300  Kestro sketch\n*rates\n" +
        "$-1--1--1,0,|||-1--1--1|-1--1--1|-1--1--1|-1--1--1|-1--1--1|96,96,5,0\n"
        "10,1,\"rate, net\",100,100,40,12,8,3,0,59,0,0,0,0,0-0-255,-1--1--1,Courier|10|BI|255-0-0\n"
        "10,2,births,300,100,30,10,8,2,0,0,0,0,0,0\n"
        "1,3,1,2,3,0,1,12,1,1,0,0-128-0,Arial|8||,2|(150,60)|(250,60)|,\"net, of \\\"deaths\\\"\"\n"
        "12,4,0,200,200,80,20,8,7,0,0,0,0,251,1\n"
        "Text, with commas<<NnN>>and a second line\n" +
        SECTION + " Sketch information\nV300  Kestro sketch\n*pictures\n" +
        "$-1--1--1,1,Helvetica|12|U|0-0-0|0-0-0|0-0-128|255-255-255|-1--1--1|96,96,100,0\n"
        "30,1,#01020304ff,-50,-60,10,12,0,0,0,0,0,0,0,0\n"
        "40,2,#0a0b0c0d10203040,90,60,10,12,0,0,0,0,0,0,0,0\n"
        "10,3,Population,150,60,40,20,3,3,33,0,4,0,0,2\n"
        "1,4,1,3,0,0,45,0,0,128,0,-1--1--1,,1|(100,60)|\n" +
        END;
    std::string kmt = dir + "/three.kmt", kmf = dir + "/three.kmf", out = dir + "/back.kmt";
    spit(kmt, EQUATIONS + section);
    std::string said;
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir, &said, true), 0) << said;
    // The diagram fits whole: the only warnings are the analysis's, of the
    // control variables these equations leave out.
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line.find("warning") != std::string::npos) {
            EXPECT_NE(line.find("has no equation"), std::string::npos) << line;
        }
    Block_slot back = _read_st(kmf.c_str(), READ_ST_MODEL);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(model_header(back)->view_count, 3);
    ASSERT_GT(_output_model(back, out.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    _free_st(back);
    EXPECT_EQ(section_of(read_file_bytes(out)), section);
}

// kmt2kmf says which lines it left out and still writes the model.
TEST_F(Text_sketch, Kmt2kmfWarnsAndWritesTheModel) {
    std::string kmt = dir + "/faulty.kmt", kmf = dir + "/faulty.kmf";
    spit(kmt, EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + "1,3,1,9,0,0,0,0,0,0,0,-1--1--1,,1|(0,0)|\n" + END);
    std::string said;
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir, &said, true), 0) << said;
    EXPECT_NE(said.find("faulty.kmt:23:1: warning: the arrow's end 9"), std::string::npos) << said;
    Block_slot back = _read_st(kmf.c_str(), READ_ST_MODEL);
    ASSERT_NE(back, nullptr);
    std::vector<Sketch_item> stored;
    ASSERT_TRUE(sketch_view_items(back, 0, &stored));
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[3].type, SKO_DELETED);
    EXPECT_EQ(stored[2].type, SKO_VARIABLE);
    _free_st(back);
}

// A comment whose text is longer than an object's record can hold is cut
// (at a character's start) with a warning naming its line; the rest of
// the diagram and the model convert, through kmt2kmf too.
TEST_F(Text_sketch, AnOverlongCommentIsCutWithAWarning) {
    // Two-byte characters, so that the cut may fall inside one.
    std::string long_text = "x";
    while (long_text.size() < 70000) long_text += "\xc3\xa9";
    const std::string lines = "12,3,0,1,2,3,4,8,7,0,0,0,0,0,0\n" + long_text + "\n" + "10,4,births,5,6,3,4,8,3,0,0,0,0,0,0\n";
    ASSERT_NO_FATAL_FAILURE(read(EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + lines + END));
    ASSERT_EQ(warnings.size(), 1u) << warning_list();
    EXPECT_EQ(warnings[0].line, 23);
    EXPECT_NE(std::string(warnings[0].message).find("cut"), std::string::npos) << warnings[0].message;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[3].type, SKO_COMMENT);
    EXPECT_LE(items[3].text.size(), (size_t)SK_OBJECT_TEXT_MAX);
    EXPECT_GT(items[3].text.size(), (size_t)SK_OBJECT_TEXT_MAX - 4);
    EXPECT_EQ(items[3].text, long_text.substr(0, items[3].text.size()));
    EXPECT_NE((unsigned char)long_text[items[3].text.size()] & 0xC0, 0x80u);  // a character starts there
    EXPECT_EQ(items[4].ref, sym("births"));

    std::string kmt = dir + "/long.kmt", kmf = dir + "/long.kmf";
    spit(kmt, EQUATIONS + HEAD + VIEW_LOOK + BASE_WORDS + lines + END);
    std::string said;
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir, &said, true), 0) << said.substr(0, 500);
    EXPECT_NE(said.find("long.kmt:23:1: warning: the object's text is cut"), std::string::npos) << said.substr(0, 500);
}

TEST_F(Text_sketch, ModelWithoutViewsWritesNoSection) {
    ASSERT_NO_FATAL_FAILURE(read(EQUATIONS));
    EXPECT_EQ(model_header(st)->view_count, 0);
    std::string out = dir + "/plain.kmt";
    ASSERT_GT(_output_model(st, out.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    EXPECT_EQ(read_file_bytes(out).find(SECTION), std::string::npos);
}

// A model of 306 diagram objects over three views in the common layout
// (tests/sketch/fixtures/three_views.kmt, made by make_three_views.py):
// converted without a warning, every object stored, and every view shown
// with every arrow kept and no word added (its SMOOTH, DELAY1, TREND and
// WITH LOOKUP variables included).
TEST_F(Text_sketch, ThreeViewFixtureConvertsAndEveryViewIsComplete) {
    std::string kmt = std::string(KES_TEST_DATA) + "/fixtures/three_views.kmt", kmf = dir + "/three_views.kmf";
    std::string said;
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir, &said, true), 0) << said;
    EXPECT_EQ(said, "");
    st = _read_st(kmf.c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(model_header(st)->view_count, 3);
    size_t objects = 0;
    Sketch_window w;
    w.model = st;
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        std::vector<Sketch_item> stored;
        ASSERT_TRUE(sketch_view_items(st, k, &stored));
        for (const Sketch_item &o : stored) objects += o.type != SKO_DELETED;
        model2view(w, k, 0, 0, 0, 0, Sketch_options());
        ASSERT_EQ(w.items.size(), stored.size());
        for (size_t i = 1; i < stored.size(); i++) EXPECT_EQ(w.items[i].type, stored[i].type) << i;
    }
    EXPECT_EQ(objects, 306u);
    // The summary lies left of and above the origin: it opens there.
    EXPECT_LT(w.scale.origin_x, -900);
    EXPECT_LT(w.scale.origin_y, -560);
}

}  // namespace
