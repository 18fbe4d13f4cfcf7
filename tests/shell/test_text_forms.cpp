// Colour and font texts, full names and document lines joined.
#include <gtest/gtest.h>
#include <string.h>

#include "runtime/globals.h"
#include "runtime/user_folders.h"
#include "shell/file_names.h"
#include "shell/text_forms.h"
#include "model/text/doc_output.h"

namespace {

// Three numbers make one colour with the first in the lowest byte. A part above 255 is cut to 255,
// so 255-0-300 gives 0xFF00FF. A part that is missing or negative makes the whole colour -1,
// except that three parts of -2 give -2.
TEST(TextForms, ColoursReadFromText) {
    const struct {
        const char *text;
        int32_t colour;
        int end;  // where reading stopped
    } cases[] = {
        {"255-0-300", 255 + 0 * 256 + 255 * 65536, 9},
        {"1-2-3", 1 + 2 * 256 + 3 * 65536, 5},
        {"  10-20- 30|rest", 10 + 20 * 256 + 30 * 65536, 12},
        {"1-2", -1, 3},
        {"1", -1, 1},
        {"", -1, 0},
        {"-2--2--2", -2, 8},
        {"-1--1--1", -1, 8},
        {"-2--2--1", -1, 8},
        {"5--1-3", -1, 6},
        {"5-1--3", -1, 6},
        {"a-b-c", -1, 0},
    };
    for (auto &c : cases) {
        const char *end = nullptr;
        EXPECT_EQ(_str2color(c.text, &end), c.colour) << c.text;
        // The stop lies past a closing bar: "  10-20- 30|rest" has its bar at offset 11 and
        // reading ends at 12. Text with no leading number consumes nothing.
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
}

TEST(TextForms, ColoursWrittenAndReadBack) {
    // 0x0012AB34 is written lowest byte first: 0x34 is 52, 0xAB is 171 and 0x12 is 18. The two
    // special values have texts of their own, so they survive the round trip.
    const int32_t colours[] = {0, 0x00FF0000, 0x0012AB34, COLOUR_NONE, COLOUR_SPECIAL};
    const char *texts[] = {"0-0-0", "0-0-255", "52-171-18", "-1--1--1", "-2--2--2"};
    for (int i = 0; i < 5; i++) {
        char buffer[32];
        _color2str(colours[i], nullptr, buffer);
        EXPECT_STREQ(buffer, texts[i]);
        EXPECT_EQ(_str2color(buffer, nullptr), colours[i]) << buffer;
    }
}

TEST(TextForms, FontsReadFromText) {
    const struct {
        const char *text;
        // One bit for each part the text supplied; 15 means all four. An empty style between bars
        // counts as supplied and sets 0, while an empty face, a size of 0 or the colour -1--1--1
        // does not count. A face starting with a digit, as in "9pt|12", is passed over, yet the
        // size after it is still read.
        int flags;
        // A long face is cut to 31 characters, and the size behind it is still found.
        const char *face;
        int size, style;
        int32_t colour;
    } cases[] = {
        {"Arial|12|BI|0-0-255", 15, "Arial", 12, 0x03, 0x00FF0000},
        {"|10||", FONT_HAS_SIZE | FONT_HAS_STYLE, "Old", 10, 0, 7},
        {"@Mincho|9|ud|", FONT_HAS_FACE | FONT_HAS_SIZE | FONT_HAS_STYLE, "@Mincho", 9, 0x34, 7},
        {"Sans|0|5|-1--1--1", FONT_HAS_FACE | FONT_HAS_STYLE, "Sans", 8, 5, 7},
        {"9pt|12", FONT_HAS_SIZE, "Old", 12, 1, 7},
        {"", 0, "Old", 8, 1, 7},
        {"A very long face name that goes on and on|11", FONT_HAS_FACE | FONT_HAS_SIZE,
         "A very long face name that goes", 11, 1, 7},
    };
    for (auto &c : cases) {
        // Start values that differ from the zeros a cleared field would hold, so a part the text
        // lacks is seen to stay untouched.
        Font_desc f{7, 8, 1, "Old"};
        EXPECT_EQ(_str2font(&f, c.text, nullptr, nullptr), c.flags) << c.text;
        EXPECT_STREQ(f.face, c.face) << c.text;
        EXPECT_EQ(f.point_size, c.size) << c.text;
        EXPECT_EQ(f.style, c.style) << c.text;
        EXPECT_EQ(f.colour, c.colour) << c.text;
    }
}

TEST(TextForms, FontDefaultsFillWhatIsMissing) {
    Font_desc defaults{0x00FF00, 14, 0x02, "Serif"};
    Font_desc f{};
    // The flags tell only what the text gave, not what the defaults filled in. The second bar
    // makes the style present but empty, so it becomes 0 and not the default 0x02.
    EXPECT_EQ(_str2font(&f, "|10|", &defaults, nullptr), FONT_HAS_SIZE | FONT_HAS_STYLE);
    EXPECT_STREQ(f.face, "Serif");
    EXPECT_EQ(f.point_size, 10);
    EXPECT_EQ(f.style, 0);
    EXPECT_EQ(f.colour, 0x00FF00);
}

TEST(TextForms, FontsWrittenAndReadBack) {
    Font_desc f{0x000080FF, 11, 0x30, "Mono"};
    char *text = nullptr;
    _font2str(&f, nullptr, &text, 1);
    EXPECT_STREQ(text, "Mono|11|VD|255-128-0");
    Font_desc back{};
    EXPECT_EQ(_str2font(&back, text, nullptr, nullptr), 15);
    // This compares the bytes behind the face's terminator too, so reading must leave that tail as
    // zero as it is in f.
    EXPECT_EQ(memcmp(&back, &f, sizeof f), 0);
    // With a last argument of 0 the face is left out but its bar stays, so the other parts keep
    // their positions.
    _font2str(&f, nullptr, &text, 0);
    EXPECT_STREQ(text, "|11|VD|255-128-0");
}

TEST(TextForms, FullNamesWithMarkedEndings) {
    // The mark goes right after the last dot, so archive.tar.gz with x becomes archive.tar.xgz. A
    // name without a dot gets a dot and the mark appended, and so does my.long_name. A slash is
    // added only when asked for, and not after a folder that is empty, null or already ends in
    // one.
    const struct {
        const char *folder, *name;
        int c, slash;
        const char *full;
    } cases[] = {
        {"dir", "model.kmf", 0, 1, "dir/model.kmf"},
        {"dir/", "model.kmf", 0, 1, "dir/model.kmf"},
        {"dir", "model.kmf", 0, 0, "dirmodel.kmf"},
        {nullptr, "model.kmf", '2', 1, "model.2kmf"},
        {"", "README", '2', 1, "README.2"},
        {"d", "a.b", '2', 1, "d/a.2b"},
        {"d", "archive.tar.gz", 'x', 1, "d/archive.tar.xgz"},
        {"d", "my.long_name", '2', 1, "d/my.long_name.2"},
    };
    for (auto &c : cases) EXPECT_STREQ(_make_full_name(c.folder, c.name, c.c, c.slash), c.full) << c.name;
}

TEST(TextForms, TheDocumentsFolderAsTheUserDirsFileNamesIt) {
    const struct {
        const char *text, *folder;
    } cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/home/u/Papers"},
        {"XDG_DOCUMENTS_DIR=\"/data/docs/\"\r\n", "/data/docs"},
        {"  XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "/home/u/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", ""},      // the home folder itself: no documents folder
        {"XDG_DOCUMENTS_DIR=relative/path", ""},    // not quoted
        {"XDG_DOCUMENTS_DIR=\"docs\"", ""},        // neither $HOME nor absolute
        {"XDG_MUSIC_DIR=\"$HOME/Music\"", ""},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(xdg_documents_dir(c.text, "/home/u"), c.folder) << c.text;
}

TEST(TextForms, DocumentLinesJoined) {
    const char *texts[] = {"first \\", "part", "second", "third\\"};
    Var_node nodes[4] = {};
    for (int i = 0; i < 4; i++) {
        // The cast drops const from string literals, so the joining must not write into the lines
        // it reads.
        nodes[i].text = (char *)texts[i];
        nodes[i].next = i < 3 ? &nodes[i + 1] : nullptr;
    }
    // The nodes live on this test's stack, so the shared list head has to be put back before it
    // returns.
    Var_node *saved = EV.doc_lines;
    EV.doc_lines = &nodes[0];
    // A closing backslash is dropped and suppresses the newline after its line. With 0 no newlines
    // are added at all, but the backslashes still go.
    EXPECT_STREQ(docprintf2str(1), "first part\nsecond\nthird");
    EXPECT_STREQ(docprintf2str(0), "first partsecondthird");
    EV.doc_lines = nullptr;
    EXPECT_STREQ(docprintf2str(1), "");
    EV.doc_lines = saved;
}

}  // namespace
