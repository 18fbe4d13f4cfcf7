// The sketch section of model text: read into stored views, written back
// unchanged (text -> model -> text), carried through a model file, and
// refused with the line and column of the field at fault.
#include <gtest/gtest.h>

#include <string>

#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "model/text/model_text_writer.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "sketch/sketch_records.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

namespace {

const char *const SECTION = "\\\\\\---///";

class Text_sketch : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        GV.text_from_trees = 0;
        EV.compact_text = 0;
        dir = test_directory("text_sketch");
    }
    std::string dir;
    Message_capture cap;
};

std::string bundled_text() { return read_file_bytes(std::string(KES_TEST_DATA) + "/../../models/kesread.kmt"); }

std::string section_of(const std::string &text) {
    size_t at = text.find(SECTION);
    return at == std::string::npos ? std::string() : text.substr(at);
}

Block_slot read_text(const std::string &text, Model_text_error *error) {
    return read_model_text(text.data(), text.size(), "m.kmt", error);
}

// The model text read, written as a model file and read back; null (with
// a failure noted) when any step fails.
Block_slot through_file(const std::string &text, const std::string &kmf) {
    Model_text_error error{};
    Block_slot st = read_text(text, &error);
    if (!st) {
        ADD_FAILURE() << error.line << ":" << error.column << " " << error.message;
        return nullptr;
    }
    int fd = _write_st(st, -1, kmf.c_str(), 4);
    if (fd >= 0) _v_close(fd);
    _free_st(st);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write " << kmf;
        return nullptr;
    }
    return _read_st(kmf.c_str(), READ_ST_MODEL);
}

TEST_F(Text_sketch, BundledDiagramIsReadIntoAView) {
    Model_text_error error{};
    Block_slot st = read_text(bundled_text(), &error);
    ASSERT_NE(st, nullptr) << error.line << ":" << error.column << " " << error.message;
    ASSERT_EQ(model_header(st)->view_count, 1);
    Sketch_view_header *v = sketch_view_header(st, 0);
    EXPECT_STREQ(v->name, "Population");
    EXPECT_STREQ(v->face, "Helvetica");
    EXPECT_EQ(v->point_size, 12);
    EXPECT_EQ(v->arrow_colour, 0x00800000u);  // 0-0-128
    EXPECT_EQ(v->zoom, 100);
    std::vector<Sketch_item> items;
    ASSERT_TRUE(sketch_view_items(st, 0, &items));
    ASSERT_EQ(items.size(), 24u);
    char name[] = "Population";
    EXPECT_EQ(items[1].ref, _hfind(st, name));
    EXPECT_EQ(items[1].shape, SK_SHAPE_LEVEL_BOX);
    EXPECT_EQ(items[2].type, SKO_VALVE);
    EXPECT_EQ(items[4].type, SKO_COMMENT);
    EXPECT_EQ(items[4].text, "");
    const Sketch_item &arc = items[17];
    EXPECT_EQ(arc.from, 1);
    EXPECT_EQ(arc.to, 3);
    EXPECT_EQ(arc.label, '+');
    ASSERT_EQ(arc.points.size(), 1u);
    EXPECT_EQ(arc.points[0].x, 320);
    EXPECT_EQ(arc.points[0].y, 260);
    EXPECT_EQ(items[23].link_flags, 1);
    _free_st(st);
}

// Text -> model -> text keeps the section as written, also when the model
// went through a model file on the way.
TEST_F(Text_sketch, RoundTripKeepsTheDiagram) {
    std::string original = bundled_text();
    std::string kmt = dir + "/m.kmt";
    Block_slot st = through_file(original, dir + "/m.kmf");
    ASSERT_NE(st, nullptr);
    ASSERT_GT(_output_model(st, kmt.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    _free_st(st);
    std::string written = read_file_bytes(kmt);
    EXPECT_EQ(section_of(written), section_of(original));
    ASSERT_FALSE(section_of(written).empty());
}

// Texts, names and faces with commas, backslashes and new lines, and an
// arrow with its own colours, face and label text, come back as written.
TEST_F(Text_sketch, EscapedTextsAndLongRecordsRoundTrip) {
    std::string text =
        "{UTF-8}\nstock = INTEG(flow, 1)\n\t~\t\n\t~\t\n\t|\n\nflow = 2\n\t~\t\n\t~\t\n\t|\n\n"
        "\\\\\\---/// Sketch information\nV300\n*first\n"
        "10,1,stock,10,20,30,40,3,3,0,32,1,2,0,1-2-3,-1--1--1,4-5-6,9,1,Times\\, Roman\n"
        "12,2,0,50,60,10,10,0,3,0,0,0,0,1,a\\, b\\\\c\\nd\n"
        "10,4,flow,90,90,20,10,8,3,37,0,0,0,65021\n"
        "1,6,4,1,35,0,1,21,33,1,0,7-8-9,-1--1--1,10,2,Mono,2|(1,2)|(-3,-4),lab\\,el\n"
        "*second view\n12,1,0,0,0,5,5,0,3,0,0,0,0,0,x\n"
        "///---\\\\\\\n";
    Model_text_error error{};
    Block_slot st = read_text(text, &error);
    ASSERT_NE(st, nullptr) << error.line << ":" << error.column << " " << error.message;
    ASSERT_EQ(model_header(st)->view_count, 2);
    std::vector<Sketch_item> items;
    ASSERT_TRUE(sketch_view_items(st, 0, &items));
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[1].face, "Times, Roman");
    EXPECT_EQ(items[1].outline_colour, 0x00030201u);
    EXPECT_EQ(items[1].fill_colour, SK_NO_COLOUR);
    EXPECT_EQ(items[2].text, "a, b\\c\nd");
    EXPECT_EQ(items[3].type, SKO_DELETED);
    EXPECT_EQ(items[4].level, 37);
    EXPECT_EQ(items[4].link, 65021);
    EXPECT_EQ(items[6].face, "Mono");
    EXPECT_EQ(items[6].label_text, "lab,el");
    ASSERT_EQ(items[6].points.size(), 2u);
    EXPECT_EQ(items[6].points[1].y, -4);
    // The section in a view without a $ line takes no font of its own.
    EXPECT_STREQ(sketch_view_header(st, 1)->face, "");

    std::string out = dir + "/out.kmt";
    ASSERT_GT(_output_model(st, out.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    _free_st(st);
    std::string first = read_file_bytes(out);
    Block_slot again = read_text(first, &error);
    ASSERT_NE(again, nullptr) << error.line << ":" << error.column << " " << error.message;
    std::vector<Sketch_item> back;
    ASSERT_TRUE(sketch_view_items(again, 0, &back));
    ASSERT_EQ(back.size(), items.size());
    EXPECT_EQ(back[2].text, items[2].text);
    EXPECT_EQ(back[1].face, items[1].face);
    EXPECT_EQ(back[6].label_text, items[6].label_text);
    ASSERT_GT(_output_model(again, out.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    EXPECT_EQ(section_of(read_file_bytes(out)), section_of(first));
    _free_st(again);
}

// Pictures carry their data in hexadecimal through text and a model file.
TEST_F(Text_sketch, PicturesKeepTheirData) {
    std::string text =
        "{UTF-8}\nstock = 1\n\t~\t\n\t~\t\n\t|\n\n\\\\\\---///\nV300\n*pictures\n"
        "30,1,#01020304ff,50,60,10,12,0,0,0,0,0,0,0\n"
        "40,2,#0a0b0c0d10203040,90,60,10,12,0,0,0,0,0,0,0\n"
        "10,3,stock,150,60,20,10,0,3,0,0,0,0,0\n"
        "1,4,1,3,0,0,0,0,0,0,0,1|(100,60)\n"
        "///---\\\\\\\n";
    std::string kmt = dir + "/p.kmt";
    Block_slot st = through_file(text, dir + "/p.kmf");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(sketch_view_header(st, 0)->has_pictures, 1);
    std::vector<Sketch_item> items;
    ASSERT_TRUE(sketch_view_items(st, 0, &items));
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].picture, (std::vector<uint8_t>{1, 2, 3, 4, 0xFF}));
    EXPECT_EQ(items[2].picture, (std::vector<uint8_t>{10, 11, 12, 13, 0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(items[2].x, 90);
    ASSERT_GT(_output_model(st, kmt.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    _free_st(st);
    EXPECT_NE(read_file_bytes(kmt).find("\n30,1,#01020304ff,50,60,10,12,"), std::string::npos);
    EXPECT_NE(read_file_bytes(kmt).find("\n40,2,#0a0b0c0d10203040,90,60,"), std::string::npos);
}

// Each case: the lines of the section after the view line, and where the
// error must be reported (line within the whole text, column).
struct Bad_section {
    const char *what;
    const char *lines;
    int line, column;
};

TEST_F(Text_sketch, WrongFieldsGiveLineAndColumn) {
    const std::string head = "{UTF-8}\nstock = 1\n\t~\t\n\t~\t\n\t|\n\n\\\\\\---///\nV300\n*v\n";  // view on line 9
    const Bad_section cases[] = {
        {"a word with a field too few", "10,1,stock,1,2,3,4,0,1,0,0,0,0\n", 10, 31},
        {"a word with a field too many", "10,1,stock,1,2,3,4,0,1,0,0,0,0,0,9\n", 10, 34},
        {"format asks for colours", "10,1,stock,1,2,3,4,0,1,0,1,0,0,0\n", 10, 33},
        {"not a number", "10,1,stock,1,2x,3,4,0,1,0,0,0,0,0\n", 10, 14},
        {"x out of range", "10,1,stock,40000,2,3,4,0,1,0,0,0,0,0\n", 10, 12},
        {"unknown variable", "10,1,nothing,1,2,3,4,0,1,0,0,0,0,0\n", 10, 6},
        {"bad colour", "10,1,stock,1,2,3,4,0,1,0,1,0,0,0,1-2,-1--1--1,-1--1--1,9,0\n", 10, 34},
        {"slots that do not rise", "12,2,0,1,2,3,4,0,1,0,0,0,0,0,a\n12,2,0,1,2,3,4,0,1,0,0,0,0,0,b\n", 11, 4},
        {"arrow without its points", "10,1,stock,1,2,3,4,0,1,0,0,0,0,0\n1,2,1,1,0,0,0,0,0,0,0\n", 11, 22},
        {"arrow with fewer points than its count", "10,1,stock,1,2,3,4,0,1,0,0,0,0,0\n1,2,1,1,0,0,0,0,0,0,0,2|(1,2)\n", 11, 30},
        {"arrow to a missing slot", "10,1,stock,1,2,3,4,0,1,0,0,0,0,0\n1,2,1,7,0,0,0,0,0,0,0,1|(1,2)\n", 11, 1},
        {"unknown object type", "5,1,0\n", 10, 1},
        {"picture data with an odd digit", "30,1,#123,1,2,3,4,0,1,0,0,0,0,0\n", 10, 6},
        {"picture data not hexadecimal", "30,1,#12zz,1,2,3,4,0,1,0,0,0,0,0\n", 10, 9},
        {"block picture of part of a word", "40,1,#1234,1,2,3,4,0,1,0,0,0,0,0\n", 10, 6},
        {"no end line", "12,1,0,1,2,3,4,0,1,0,0,0,0,0,a\n", 11, 1},
    };
    for (const Bad_section &c : cases) {
        std::string text = head + c.lines;
        if (std::string(c.what) != "no end line") text += "///---\\\\\\\n";
        Model_text_error error{};
        Block_slot st = read_text(text, &error);
        EXPECT_EQ(st, nullptr) << c.what;
        if (st) _free_st(st);
        EXPECT_EQ(error.line, c.line) << c.what << ": " << error.message;
        EXPECT_EQ(error.column, c.column) << c.what << ": " << error.message;
    }
}

TEST_F(Text_sketch, ModelWithoutViewsWritesNoSection) {
    Model_text_error error{};
    std::string text = "{UTF-8}\nstock = 1\n\t~\t\n\t~\t\n\t|\n\n";
    Block_slot st = read_text(text, &error);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(model_header(st)->view_count, 0);
    std::string out = dir + "/plain.kmt";
    ASSERT_GT(_output_model(st, out.c_str(), TEXT_ORDER_GROUPS, 0), 0);
    EXPECT_EQ(read_file_bytes(out).find(SECTION), std::string::npos);
    _free_st(st);
}

}  // namespace
