// What the program remembers between runs in its settings: the recent
// models (order, moves to the top, the oldest dropped, load and save) and
// the remembered windows' positions; and the font a description asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/recent_models.h"
#include "shell/window_positions.h"
#include "tests/support/file_helpers.h"
#include "tests/support/settings_file.h"

namespace {

// Calls the recent models list, the window position texts and the font requests directly and
// compares their results with literal values. The settings tests put lines into a settings file in
// a temporary folder through load, which keeps the string for reading that file again in cmd. To
// see what was really stored they close the file with 1, read it again through cmd and look at the
// values anew. The settings are global, so TearDown closes them with 0 before the folder goes.
class Remembered_test : public ::testing::Test {
protected:
    std::string dir, cmd;
    void SetUp() override { dir = make_temp_dir("kes_remember"); }
    void TearDown() override {
        _close_ini_file(0);
        std::filesystem::remove_all(dir);
    }
    void load(const std::string &lines) { cmd = load_settings_file(dir, lines); }
    std::string value(const char *key) {
        // The answer arrives in the shared GV.line_buf, so it is copied at once; a key that is not
        // found reads as an empty string.
        return _get_profile_string(key, "") ? std::string(GV.line_buf) : std::string();
    }
};

TEST_F(Remembered_test, RecentModelsMoveToTheTopAndDropTheOldest) {
    Recent_models list;
    // Each call puts its name on top, so the ten names end in reverse order: model9 in slot 0,
    // model0 in slot 9.
    for (int i = 0; i < 10; i++) add_oldmodel_string(&list, ("/m/model" + std::to_string(i) + ".kmf").c_str(), false);
    EXPECT_EQ(list.slots[0], "/m/model9.kmf");
    EXPECT_EQ(list.slots[9], "/m/model0.kmf");
    // A model already listed moves to the top; nothing else is lost.
    add_oldmodel_string(&list, "  /m/model4.kmf", false);
    // The two leading blanks are dropped before the comparison, so the name matches the listed one
    // instead of taking a slot of its own.
    EXPECT_EQ(list.slots[0], "/m/model4.kmf");
    EXPECT_EQ(list.slots[1], "/m/model9.kmf");
    EXPECT_EQ(list.slots[9], "/m/model0.kmf");
    // Another case is another file here.
    add_oldmodel_string(&list, "/m/MODEL4.kmf", false);
    EXPECT_EQ(list.slots[0], "/m/MODEL4.kmf");
    EXPECT_EQ(list.slots[1], "/m/model4.kmf");
    EXPECT_EQ(list.slots[9], "/m/model1.kmf");  // model0 dropped
    // Relative names are made full.
    add_oldmodel_string(&list, "rel.kmf", false);
    EXPECT_EQ(list.slots[0].front(), '/');
    // Only the last 50 characters are kept: 61 characters go in, 49 times a and the b come out.
    EXPECT_EQ(recent_entry_text(std::string(60, 'a') + "b"), std::string(49, 'a') + "b");
    EXPECT_EQ(recent_entry_text("/short.kmf"), "/short.kmf");
}

TEST_F(Remembered_test, RecentModelsLoadAndSave) {
    // Slot 1 is stored empty and slot 2 begins with a blank, so this covers both closing the gap
    // and trimming.
    load("ModelsOld0=/a.kmf\nModelsOld1=\nModelsOld2= /c.kmf\nModelsOld3=/a.kmf\n");
    Recent_models list;
    ASSERT_TRUE(recent_models_load(&list));
    // Stored order kept, the gap closed, duplicates not merged.
    EXPECT_EQ(list.slots[0], "/a.kmf");
    EXPECT_EQ(list.slots[1], "/c.kmf");
    EXPECT_EQ(list.slots[2], "/a.kmf");
    EXPECT_TRUE(list.slots[3].empty());
    add_oldmodel_string(&list, "/new.kmf", false);
    recent_models_save(list);
    ASSERT_EQ(_close_ini_file(1), 1);
    const char *p = cmd.c_str();
    // The reader takes the address of the pointer, so it is given the local p and cmd itself stays
    // as it was.
    ASSERT_EQ(_read_ini_file(nullptr, &p, 0), 1);
    Recent_models back;
    ASSERT_TRUE(recent_models_load(&back));
    for (int i = 0; i < RECENT_MODEL_SLOTS; i++) EXPECT_EQ(back.slots[i], list.slots[i]) << i;
    EXPECT_EQ(back.slots[0], "/new.kmf");
    _close_ini_file(0);
    load("Other=1\n");
    Recent_models none;
    // A settings file with none of the list's keys makes the load answer false.
    EXPECT_FALSE(recent_models_load(&none));
}

TEST_F(Remembered_test, WindowPositionsRoundTrip) {
    struct Case {
        const char *text;
        // A negative position is accepted, but a text without its h part is refused as a whole.
        bool ok;
    } cases[] = {{"0-x=10,y=20,w=300,h=200", true}, {"1-x=-5,y=0,w=1,h=1", true},
                 {"1-x=10,y=20,w=300", false},      {"garbage", false}, {"", false}};
    for (const Case &c : cases) {
        Window_pos p{};
        EXPECT_EQ(parse_window_pos(c.text, &p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(format_window_pos(p), c.text);
        }
    }

    load("Err History=1-x=1,y=2,w=3,h=4\n");
    // The control panel hidden, the selection window open, no console.
    std::map<int, Window_pos> at_exit = {{0, {0, 10, 20, 300, 200}}, {2, {1, 5, 6, 70, 80}}};
    // The callback answers false for a row without a window. Here only rows 0 and 2 have one: row
    // 0 hidden at 10,20 and row 2 visible at 5,6.
    _write_window_positions([&](int row, Window_pos *p) {
        auto it = at_exit.find(row);
        if (it == at_exit.end()) return false;
        *p = it->second;
        return true;
    });
    ASSERT_EQ(_close_ini_file(1), 1);
    const char *p = cmd.c_str();
    ASSERT_EQ(_read_ini_file(nullptr, &p, 0), 1);
    // The entry loaded at the start belongs to a window the callback did not report, so writing
    // has cleared it and it is not reopened.
    EXPECT_EQ(value("Err History"), "");
    std::map<int, Window_pos> reopened;
    _read_window_positions([&](int row, const Window_pos &pos) { reopened[row] = pos; });
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[0].visible, 0);
    EXPECT_EQ(reopened[0].width, 300);
    EXPECT_EQ(reopened[2].top, 6);
}

TEST(Font_request, ScaleWeightAndTurn) {
    Font_desc f{0, 10, 0, "Courier"};
    // The second argument is a percentage, and 0 leaves the size alone: 10 at 150 gives 15, and 10
    // at 33 gives 3.3, cut to 3.
    EXPECT_EQ(font_request(f, 150).height, 15);
    EXPECT_EQ(font_request(f, 0).height, 10);
    EXPECT_EQ(font_request(f, 100).height, 10);
    EXPECT_EQ(font_request(f, 33).height, 3);
    EXPECT_EQ(font_request(f, 0).weight, 400);
    EXPECT_EQ(font_request(f, 0).face, "Courier");
    // Each style bit changes one property: 1 the weight, 2 italic, 4 underline, 8 strike-out. 16
    // turns the text by 900 tenths of a degree, and 48, which is 16 with 32, by 2700.
    struct Case {
        uint8_t style;
        int weight;
        bool italic, underline, strike;
        int escapement;
    } cases[] = {{1, 700, false, false, false, 0},  {2, 400, true, false, false, 0},
                 {4, 400, false, true, false, 0},   {8, 400, false, false, true, 0},
                 {16, 400, false, false, false, 900}, {48, 400, false, false, false, 2700}};
    for (const Case &c : cases) {
        f.style = c.style;
        Font_request r = font_request(f, 0);
        EXPECT_EQ(r.weight, c.weight) << (int)c.style;
        EXPECT_EQ(r.italic, c.italic) << (int)c.style;
        EXPECT_EQ(r.underline, c.underline) << (int)c.style;
        EXPECT_EQ(r.strike_out, c.strike) << (int)c.style;
        EXPECT_EQ(r.escapement, c.escapement) << (int)c.style;
    }
}

}  // namespace
