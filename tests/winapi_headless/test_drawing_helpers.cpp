// The drawing layer's display-free decisions: resource bitmaps to pixels,
// text metrics, filter lists, message-box buttons and answers, global
// blocks, and the headless answers of the system dialogs.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "winapi/drawing_helpers.h"
#include "winapi/winapi_internal.h"

namespace {

// Checks the drawing layer's helpers that map plain values to plain values, so the tests need
// neither a window nor a display. The larger tests run a table of inputs through one helper and
// compare the result, naming the failing row by its text or type. The message-box tests go from a
// type to its buttons and answers, then from the sizes of the parts to a finished layout. The last
// two tests call the Kestro functions themselves, and the one for dialogs holds only while no
// application runs.
struct Bitmap_case {
    const char *name;
    BMDATA_INFO info;
    std::vector<unsigned char> expected;  // RGB, top row first
};

// The pixel rows are stored bottom row first and padded to four bytes, while the expected bytes
// start with the top row and have no padding. An empty vector stands for a refused bitmap.
TEST(BitmapBits, ConvertsEachDepthBottomRowFirst) {
    // Palette entries are blue, green, red, unused.
    static const unsigned char palette[] = {1, 2, 3, 0, 10, 20, 30, 0, 40, 50, 60, 0};
    static const unsigned char mono[] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};        // bottom: x0 set; top: x1 set
    // The high nibble is the left pixel, so 0x21 gives indices 2 and 1. Index 2 finds the entry
    // 40, 50, 60 and comes out as 60, 50, 40; index 15 has no entry and comes out as 3, 2, 1, the
    // colour of entry 0.
    static const unsigned char nibbles[] = {0x21, 0, 0, 0, 0xF0, 0, 0, 0};     // bottom: 2,1; top: 15,0
    static const unsigned char bytes[] = {2, 1, 0, 0, 0, 2, 0, 0};             // bottom: 2,1; top: 0,2
    static const unsigned char grey[] = {7, 200, 0, 0, 0, 0, 0, 0};
    // Two pixels take six bytes, so two bytes of padding follow each row; they must not show up in
    // the result. Unlike palette entries, these bytes keep their order within a pixel.
    static const unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const Bitmap_case cases[] = {
        {"1 bit", {2, 2, 1, 1, 0, nullptr, mono}, {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
        {"4 bits, index past the palette takes entry 0",
         {2, 2, 2, 4, 0, palette, nibbles},
         {3, 2, 1, 3, 2, 1, 60, 50, 40, 30, 20, 10}},
        {"8 bits with a palette", {2, 2, 2, 8, 0, palette, bytes}, {3, 2, 1, 60, 50, 40, 60, 50, 40, 30, 20, 10}},
        {"8 bits without a palette are grey", {2, 1, 0, 8, 0, nullptr, grey}, {7, 7, 7, 200, 200, 200}},
        {"24 bits in stored order", {2, 2, 0, 24, 0, nullptr, rgb}, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
        {"16 bits are refused", {2, 2, 0, 16, 0, nullptr, rgb}, {}},
        {"no size", {0, 2, 0, 24, 0, nullptr, rgb}, {}},
        {"4 bits without a palette", {2, 2, 2, 4, 0, nullptr, nibbles}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(bitmap_to_rgb(c.info), c.expected) << c.name;
    // 33 pixels of 1 bit need 5 bytes, rounded up to 8; 3 pixels of 24 bits need 9, rounded up to
    // 12.
    EXPECT_EQ(bitmap_row_bytes(33, 1), 8);
    EXPECT_EQ(bitmap_row_bytes(3, 24), 12);
}

// The ascent is what the height leaves above the descent: 15 - 3 = 12. The size check pins the
// structure's layout, so adding or widening a field fails here.
TEST(TextMetrics, FollowTheMeasures) {
    tagKestroTEXTMETRIC tm = text_metrics_from(312, 15, 3, 1, 36);
    EXPECT_EQ(tm.tmAveCharWidth, 7);
    EXPECT_EQ(tm.tmHeight, 15);
    EXPECT_EQ(tm.tmAscent, 12);
    EXPECT_EQ(tm.tmDescent, 3);
    EXPECT_EQ(tm.tmOverhang, 1);
    EXPECT_EQ(tm.tmMaxCharWidth, 20);
    EXPECT_EQ(tm.tmWeight, 0);
    EXPECT_EQ(sizeof(tagKestroTEXTMETRIC), 56u);
}

TEST(FileDialogs, FilterListsKeepTheirOrder) {
    // Starts at a value no list can give, so the first check proves that the count was written.
    int pairs = -1;
    // The literal's own closing zero follows the last written one, which makes the empty string
    // that ends the list.
    EXPECT_EQ(wildcard_from_filter_list("Models\0*.kmf\0All\0*\0", &pairs), "Models|*.kmf|All|*");
    EXPECT_EQ(pairs, 2);
    EXPECT_EQ(wildcard_from_filter_list("Runs\0*.kdf\0", &pairs), "Runs|*.kdf");
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(wildcard_from_filter_list("Broken\0", &pairs), "");  // a description without a pattern
    EXPECT_EQ(pairs, 0);
    EXPECT_EQ(wildcard_from_filter_list(nullptr, &pairs), "");
}

// The icon bits must not change the buttons, and a type with no button set of its own, such as 9,
// falls back to a single OK.
TEST(MessageBoxes, EachTypeShowsItsButtonsAndAnswers) {
    const struct {
        UINT type;
        std::vector<std::string> labels;
        std::vector<int> answers;
    } cases[] = {
        {MB_OK, {"OK"}, {IDOK}},
        {MB_OKCANCEL, {"OK", "Cancel"}, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE, {"Abort", "Retry", "Ignore"}, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {"Yes", "No", "Cancel"}, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO | MB_ICONEXCLAMATION, {"Yes", "No"}, {IDYES, IDNO}},
        {MB_RETRYCANCEL, {"Retry", "Cancel"}, {IDRETRY, IDCANCEL}},
        {9, {"OK"}, {IDOK}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> labels;
        std::vector<int> answers;
        for (const Message_box_button &b : system_box_buttons(c.type)) {
            labels.push_back(b.label);
            answers.push_back(b.answer);
            // Goes back from the toolkit's id to the answer, so the button list and the answer
            // lookup cannot drift apart.
            EXPECT_EQ(message_box_answer(c.type, b.wx_id), b.answer);
        }
        EXPECT_EQ(labels, c.labels) << c.type;
        EXPECT_EQ(answers, c.answers) << c.type;
    }
    // An id that belongs to none of the buttons gives 0, which is no button's answer.
    EXPECT_EQ(message_box_answer(MB_YESNO, -1), 0);
}

// A message box holds all of its text and buttons: each part lies inside
// the client area with the margin around it, none covers another, the
// buttons stand in a row at the bottom right, and the client area is no
// larger than its parts need.
TEST(MessageBoxes, TheLayoutHoldsTheTextTheIconAndTheButtons) {
    const int m = MESSAGE_BOX_MARGIN;
    // Only the sizes are input; the positions are left 0 for the layout to fill in. An icon of
    // width 0 means that there is none.
    const struct {
        const char *what;
        Box_part icon, text;
        std::vector<Box_part> buttons;
    } cases[] = {
        {"two lines beside an icon", {0, 0, 32, 32}, {0, 0, 401, 34}, {{0, 0, 85, 34}}},
        {"one line beside a taller icon", {0, 0, 48, 48}, {0, 0, 150, 17}, {{0, 0, 60, 30}, {0, 0, 70, 30}}},
        {"no icon, buttons wider than the text", {0, 0, 0, 0}, {0, 0, 40, 17},
         {{0, 0, 60, 30}, {0, 0, 60, 30}, {0, 0, 80, 32}}},
        {"an empty text", {0, 0, 0, 0}, {0, 0, 0, 0}, {{0, 0, 60, 30}}},
    };
    auto inside = [&](const Box_part &p, const Message_box_layout &l) {
        return p.x >= m && p.y >= m && p.x + p.width <= l.width - m && p.y + p.height <= l.height - m;
    };
    // Two parts are apart when one ends before the other begins, across or down; touching edges
    // count as apart.
    auto apart = [](const Box_part &a, const Box_part &b) {
        return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Message_box_layout l = message_box_layout(c.icon, c.text, c.buttons);
        EXPECT_EQ(l.text.width, c.text.width);
        EXPECT_EQ(l.text.height, c.text.height);
        EXPECT_TRUE(inside(l.text, l));
        if (c.icon.width) {
            EXPECT_TRUE(inside(l.icon, l));
            EXPECT_TRUE(apart(l.icon, l.text));
            EXPECT_GE(l.text.x, l.icon.x + l.icon.width + m);
        }
        ASSERT_EQ(l.buttons.size(), c.buttons.size());
        // The icon and the text share a row, so the taller of them sets its height. With the 48
        // high icon beside a 17 high text, the buttons must clear the icon, not just the text.
        int tallest_part = std::max(c.icon.height, c.text.height), tallest_button = 0, row = 0;
        for (size_t i = 0; i < l.buttons.size(); i++) {
            const Box_part &b = l.buttons[i];
            EXPECT_EQ(b.width, c.buttons[i].width);
            EXPECT_EQ(b.height, c.buttons[i].height);
            EXPECT_TRUE(inside(b, l)) << i;
            EXPECT_GE(b.y, l.text.y + l.text.height + m) << i;
            if (c.icon.width) {
                EXPECT_GE(b.y, l.icon.y + l.icon.height + m) << i;
            }
            if (i) {
                EXPECT_EQ(b.x, l.buttons[i - 1].x + l.buttons[i - 1].width + MESSAGE_BOX_BUTTON_GAP) << i;
            }
            tallest_button = std::max(tallest_button, b.height);
            row += (i ? MESSAGE_BOX_BUTTON_GAP : 0) + b.width;
        }
        // With the exact gaps checked above, fixing the last button's right edge fixes the whole
        // row.
        EXPECT_EQ(l.buttons.back().x + l.buttons.back().width, l.width - m);
        // no more room than the parts and their margins take
        const int beside = c.icon.width ? c.icon.width + m : 0;
        // The wider of the two rows decides. Without an icon, buttons of 60, 60 and 80 need 200
        // plus two gaps, more than the text's 40; beside a 32 wide icon, the 401 wide text wins
        // over one button of 85.
        EXPECT_EQ(l.width, std::max(m + beside + c.text.width + m, m + row + m));
        EXPECT_EQ(l.height, m + tallest_part + m + tallest_button + m);
    }
}

// A box given no caption is titled with the program's name.
TEST(MessageBoxes, ABoxWithoutACaptionIsTitledWithTheProgram) {
    // A null caption and an empty one count the same. The program's path is cut down to its last
    // part, and a name without a slash stays whole.
    EXPECT_EQ(message_box_title("Stop from Kestro Install", "/opt/k/kestro-setup"), "Stop from Kestro Install");
    EXPECT_EQ(message_box_title("", "/work/build/kestro-install"), "kestro-install");
    EXPECT_EQ(message_box_title(nullptr, "kesfront"), "kesfront");
}

TEST(SystemDialogs, WithoutWindowsAnswerAutomatically) {
    // With an application running, the calls below could open a modal box and wait for a user.
    ASSERT_FALSE(kestro_app_running());
    // Both boxes give the answer of their type's first button, Yes here and Retry below.
    EXPECT_EQ(KestroMessageBox(nullptr, "Save changes?", "Kestro", MB_YESNOCANCEL), IDYES);
    EXPECT_EQ(KestroMessageBox(nullptr, "Try again?", "Kestro", MB_RETRYCANCEL), IDRETRY);
    char file[64] = "model.kmf";
    OPENFILENAME request{};
    request.lpstrFilter = "Models\0*.kmf\0";
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.nFilterIndex = 1;
    // The file dialogs answer as cancelled, and the caller's buffer must keep its name.
    EXPECT_EQ(KestroGetOpenFileName(&request), 0);
    EXPECT_EQ(KestroGetSaveFileName(&request), 0);
    EXPECT_STREQ(file, "model.kmf");
    EXPECT_EQ(KestroOpenClipboard(nullptr), 0);
    EXPECT_EQ(KestroGetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(KestroCloseClipboard(), 0);
}

TEST(GlobalBlocks, GrowZeroFilledAndFree) {
    HGLOBAL block = KestroGlobalAlloc(0, 5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(KestroGlobalSize(block), 5u);
    auto *data = (char *)KestroGlobalLock(block);
    // The length is given because the bytes are zeros, which would otherwise end the string at
    // once.
    EXPECT_EQ(std::string(data, 5), std::string(5, '\0'));
    memcpy(data, "abcde", 5);
    EXPECT_EQ(KestroGlobalReAlloc(block, 9, 0), block);
    EXPECT_EQ(KestroGlobalSize(block), 9u);
    // Locks the block again instead of reading through the earlier pointer, since growing may move
    // the bytes. The old five stay and the four new ones are zero.
    EXPECT_EQ(std::string((char *)KestroGlobalLock(block), 9), std::string("abcde\0\0\0\0", 9));
    EXPECT_EQ(KestroGlobalFree(block), nullptr);
    // A freed handle must be refused by later calls, with null and size 0, rather than reach the
    // old memory.
    EXPECT_EQ(KestroGlobalLock(block), nullptr);
    EXPECT_EQ(KestroGlobalSize(block), 0u);
}

}  // namespace
