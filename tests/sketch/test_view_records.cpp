// Stored diagram objects: decoding checks every length against the piece
// that holds the record, encoding gives the stored bytes back, and a model
// file whose view holds a damaged object is refused when it is read.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "model/store/container.h"
#include "model/model.h"
#include "runtime/blocks.h"
#include "runtime/threads.h"
#include "model/store/sketch_records.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

namespace {

Sketch_item word(uint8_t type, int16_t x, int16_t y) {
    Sketch_item w;
    w.type = type;
    w.x = x;
    w.y = y;
    w.half_width = 30;
    w.half_height = 12;
    w.word_flags = SKW_DEFINING;
    return w;
}

Sketch_item arrow(uint16_t from, uint16_t to) {
    Sketch_item a;
    a.type = SKO_ARROW;
    a.from = from;
    a.to = to;
    a.points = {{5, 6}};
    return a;
}

TEST(Sketch_records, EncodeThenDecodeKeepsEveryField) {
    Sketch_item c = word(SKO_COMMENT, -40, 300);
    c.format = 0x21;
    c.outline_colour = 0x00112233;
    c.face = "Helvetica";
    c.text = "a note";
    c.link = 0xFB01;
    c.text_position = -1;
    Sketch_item a = arrow(2, 3);
    a.form = 0x23;
    a.style = 0x21;
    a.outline_colour = 0x00FF0000;
    a.face = "Courier";
    a.label = 1;
    a.label_text = "+";
    a.points = {{1, 2}, {-3, 4}, {500, -600}};
    for (const Sketch_item &in : {c, a}) {
        std::vector<uint8_t> bytes = sketch_encode(in);
        EXPECT_EQ(bytes.size() % 4, 0u);
        Sketch_item out;
        ASSERT_TRUE(sketch_decode(bytes.data(), (uint32_t)bytes.size(), &out));
        EXPECT_EQ(out.type, in.type);
        EXPECT_EQ(out.x, in.x);
        EXPECT_EQ(out.y, in.y);
        EXPECT_EQ(out.format, in.format);
        EXPECT_EQ(out.link, in.link);
        EXPECT_EQ(out.text_position, in.text_position);
        EXPECT_EQ(out.outline_colour, in.outline_colour);
        EXPECT_EQ(out.face, in.face);
        EXPECT_EQ(out.text, in.text);
        EXPECT_EQ(out.label_text, in.label_text);
        ASSERT_EQ(out.points.size(), in.points.size());
        for (size_t i = 0; i < in.points.size(); i++) {
            EXPECT_EQ(out.points[i].x, in.points[i].x);
            EXPECT_EQ(out.points[i].y, in.points[i].y);
        }
    }
}

// Each case: a sound record, damaged by one change, decoded in a piece of
// the given size.
struct Damage {
    const char *what;
    Sketch_item item;
    void (*damage)(std::vector<uint8_t> &);
    int cut;  // bytes taken off the piece
};

TEST(Sketch_records, DamagedRecordsAreRefused) {
    Sketch_item comment = word(SKO_COMMENT, 0, 0);
    comment.text = "abc";  // 24 + 4 bytes
    Sketch_item longword = word(SKO_VARIABLE, 0, 0);
    longword.format = 0x20;
    Sketch_item labelled = arrow(1, 2);
    labelled.label = 1;
    labelled.label_text = "xyz";
    Sketch_item styled = arrow(1, 2);
    styled.style = 0x20;
    const Damage cases[] = {
        {"head only", word(SKO_VARIABLE, 0, 0), nullptr, 20},
        {"text without its terminator", comment, [](std::vector<uint8_t> &b) { b[27] = 'd'; }, 0},
        {"long format in a short piece", longword, nullptr, 4},
        {"own-text flag with no text", word(SKO_VARIABLE, 0, 0), [](std::vector<uint8_t> &b) { b[17] |= SKW_OWN_TEXT; }, 0},
        {"points past the piece", arrow(1, 2), [](std::vector<uint8_t> &b) { b[13] = 100; }, 0},
        {"label text without terminator", labelled, [](std::vector<uint8_t> &b) { b[23] = 'w'; }, 0},
        {"long attribute block past the piece", styled, nullptr, 4},
        {"style grown to a long block", arrow(1, 2), [](std::vector<uint8_t> &b) { b[12] = 0x20; }, 0},
    };
    for (const Damage &c : cases) {
        std::vector<uint8_t> bytes = sketch_encode(c.item);
        ASSERT_TRUE(sketch_object_sound(bytes.data(), (uint32_t)bytes.size())) << c.what;
        if (c.damage) c.damage(bytes);
        EXPECT_FALSE(sketch_object_sound(bytes.data(), (uint32_t)bytes.size() - c.cut)) << c.what;
    }
}

// A record whose piece is shorter than the fixed part of a word, placed
// right before a page that cannot be read: it is refused without a byte
// beyond the piece being touched.
TEST(Sketch_records, ShortPiecesAreNotReadPastTheirEnd) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    uint8_t *pages = (uint8_t *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    for (uint8_t type : {(uint8_t)SKO_VARIABLE, (uint8_t)SKO_COMMENT, (uint8_t)SKO_PICTURE_SIZED_FIRST}) {
        for (uint32_t size = 8; size < SK_WORD_SHORT; size++) {
            uint8_t *record = pages + page - size;
            memset(record, 0, size);
            record[0] = (uint8_t)size;
            record[2] = type;
            Sketch_item out;
            bool sound = sketch_decode(record, size, &out);
            if (type == SKO_PICTURE_SIZED_FIRST)
                EXPECT_TRUE(sound) << "a picture too short for its place keeps its kind only";
            else
                EXPECT_FALSE(sound) << (int)type << " in " << size << " bytes";
        }
    }
    munmap(pages, 2 * page);
}

TEST(Sketch_records, LevelByteIsNormalisedAsRead) {
    EXPECT_EQ(sketch_level_normal(0x45), 5);
    EXPECT_EQ(sketch_level_normal(0x25), 0x25);
    EXPECT_EQ(sketch_level_normal(30), 17);
    EXPECT_EQ(sketch_level_normal(0x9F), 17);
}

// A model with one view "main": a word of "stock", a comment with the
// given text, an arrow between them. The stored objects by slot.
std::vector<Sketch_item> store_view(Model_builder &b, const char *comment_text) {
    b.symbol("stock", SYM_LEVEL);
    Sketch_view_header h{};
    strcpy(h.name, "main");
    Sketch_item c = word(SKO_COMMENT, 10, 10);
    c.text = comment_text;
    std::vector<Sketch_item> items{Sketch_item(), word(SKO_VARIABLE, 100, 100), c, arrow(1, 2)};
    items[1].ref = b.sym("stock");
    sketch_store_view(b.table(), h, items);
    b.finish();
    return items;
}

class Sketch_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
    }
    Message_capture cap;
};

// A model file whose view has one damaged object is refused with the
// view message; the same file undamaged reads with its objects.
TEST_F(Sketch_file_test, DamagedObjectInAFileRefusesTheModel) {
    std::string dir = test_directory("sketch_records");
    Model_builder b;
    std::vector<Sketch_item> items = store_view(b, "QQQ");
    std::string good = dir + "/good.kmf", bad = dir + "/bad.kmf";
    ASSERT_TRUE(b.write(good));

    Block_slot st = _read_st(good.c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    std::vector<Sketch_item> read;
    ASSERT_TRUE(sketch_view_items(st, 0, &read));
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[1].ref, items[1].ref);
    EXPECT_EQ(read[2].text, "QQQ");
    EXPECT_EQ(read[3].to, 2);
    EXPECT_STREQ(sketch_view_header(st, 0)->name, "main");
    _free_st(st);

    std::string bytes = read_file_bytes(good);
    size_t at = bytes.find(std::string("QQQ\0", 4));
    ASSERT_NE(at, std::string::npos);
    // The record starts 24 bytes before its text; the word before it holds
    // the piece's size in its upper half. Fill the piece to its end.
    uint32_t size_word;
    memcpy(&size_word, &bytes[at - 28], 4);
    size_t piece_end = at - 24 + (size_word >> 16);
    ASSERT_GT(piece_end, at + 3);
    for (size_t i = at + 3; i < piece_end; i++) bytes[i] = 'Q';
    ASSERT_TRUE(write_file_bytes(bad, bytes));
    cap.clear();
    EXPECT_EQ(_read_st(bad.c_str(), READ_ST_MODEL), nullptr);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_VIEW_DAMAGED}}));
}

// Damage made to one stored object in memory (its record and the size of
// its piece) before the model is written: the file written is refused when
// it is read, with the view message.
struct Stored_damage {
    const char *what;
    int slot;
    void (*damage)(uint8_t *record, uint32_t size);
};

TEST_F(Sketch_file_test, DamagedObjectsInAFileTable) {
    std::string dir = test_directory("sketch_damage");
    const Stored_damage cases[] = {
        {"comment text without terminator", 2, [](uint8_t *r, uint32_t n) { memset(r + 24, 'x', n - 24); }},
        {"word claims a long format", 1, [](uint8_t *r, uint32_t) { r[19] = 0x20; }},
        {"own-text flag without text room", 1,
         [](uint8_t *r, uint32_t n) {
             r[17] |= SKW_OWN_TEXT;
             memset(r + 24, 'x', n - 24);
         }},
        {"arrow with more points than its piece", 3, [](uint8_t *r, uint32_t) { r[13] = 127; }},
        {"arrow with a long attribute block", 3, [](uint8_t *r, uint32_t) { r[12] = 0x20; }},
        {"arrow label without text", 3,
         [](uint8_t *r, uint32_t n) {
             r[10] = 1;
             memset(r + 20, 'x', n - 20);
         }},
    };
    for (const Stored_damage &c : cases) {
        Model_builder b;
        store_view(b, "note");
        Sketch_view_header *v = sketch_view_header(b.table(), 0);
        Block_slot objects = st_block(v->objects);
        uint32_t off = st_words(v->offsets)[c.slot];
        uint32_t size = _cblk_piece_size(objects, off);
        ASSERT_LT(size, 72u) << c.what;  // the damage must reach past the piece
        c.damage((uint8_t *)(*objects + off), size);
        std::string path = dir + "/damaged.kmf";
        ASSERT_TRUE(b.write(path)) << c.what;
        cap.clear();
        Block_slot st = _read_st(path.c_str(), READ_ST_MODEL);
        EXPECT_EQ(st, nullptr) << c.what;
        if (st) _free_st(st);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_VIEW_DAMAGED}})) << c.what;
    }
}

}  // namespace
