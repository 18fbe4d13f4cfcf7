// The main menu's dispatch, the accelerator keys and the progress queue,
// without a display: every command of the main menu has its row and its
// routine, and a number without one goes to the tool set's menu; help and
// web pages go to the system's opener; keys map to their commands; progress codes queue as the
// window expects them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/common/work_in_progress.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/desktop_opener.h"
#include "shell/main_menu.h"
#include "shell/message_filter.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "tests/support/environment_set.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/poll_until.h"
#include "tests/support/private_home.h"

namespace {

// Commands that change options write the settings in the home: one of the
// run's own.
const auto *Home = ::testing::AddGlobalTestEnvironment(new Private_home("kes_main_menu_home"));

struct Menu_item {
    int text, command;
    int popup;  // the text of the menu holding it
};

// The items of menu 79 as the resource source lists them.
std::vector<Menu_item> main_menu_items() {
    std::ifstream in(std::string(KES_TEST_DATA) + "/../../resources/menus.krs");
    std::string line;
    std::vector<Menu_item> items;
    std::vector<int> popups;
    bool inside = false;
    std::regex item(R"(^\s*item\s+(\d+)\s+"[^"]*"\s+(\d+))"), popup(R"(^\s*popup\s+(\d+))");
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == "menu 79";
            continue;
        }
        std::smatch m;
        if (std::regex_search(line, m, item))
            items.push_back({std::stoi(m[1]), std::stoi(m[2]), popups.empty() ? 0 : popups.back()});
        if (std::regex_search(line, m, popup)) popups.push_back(std::stoi(m[1]));
        if (std::regex_search(line, std::regex(R"(^\s*end\s*$)"))) {
            if (popups.empty()) break;
            popups.pop_back();
        }
    }
    return items;
}

TEST(MainMenu, EveryCommandOfTheMainMenuHasARowNamedAfterItsItem) {
    std::vector<Menu_item> items = main_menu_items();
    ASSERT_GT(items.size(), 40u);
    for (const Menu_item &i : items) {
        SCOPED_TRACE(i.command);
        if (i.command < 500) {
            // A window's own command: named for the case no window takes it.
            EXPECT_EQ(focused_command_item_text(i.command), i.text);
            continue;
        }
        const Main_command *row = main_command_row(i.command);
        ASSERT_NE(row, nullptr);
        if (row->item_text && row->first == row->last) {
            EXPECT_EQ(row->item_text, i.text);
        }
    }
}

TEST(MainMenu, ANumberNoRowCarriesOutGoesToTheToolSetsMenuWhichSaysSo) {
    Message_capture cap;
    std::vector<std::string> opened;
    auto saved = g_open_document;
    g_open_document = [&](const std::string &t) {
        opened.push_back(t);
        return 0;
    };
    // Numbers outside 500 to 599 and the gaps between the rows: message
    // 2325 at level 8, the dispatch still answers 1; the sketch's own
    // commands go to the sketch (none here) and say nothing.
    const struct {
        int command;
        bool reported;
    } cases[] = {
        {600, true}, {499, true}, {1000, true}, {0, true}, {522, true}, {505, true},
        {592, true}, {598, true}, {535, false}, {587, false}, {588, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(main_command_row(c.command) != nullptr && main_command_row(c.command)->run != nullptr, false);
        cap.clear();
        EXPECT_EQ(_do_main_menu(c.command), 1);
        if (c.reported)
            EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2325}}));
        else
            EXPECT_TRUE(cap.numbers().empty());
    }
    EXPECT_TRUE(opened.empty());
    g_open_document = saved;
    // A window's own command with no window to take it says that no window
    // is there for it (it is no command missing from this version).
    for (int command : {487, 488, 493, 494}) {
        cap.clear();
        EXPECT_EQ(report_unfocused_command(command), 1);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{6, 2285}})) << command;
    }
    cap.clear();
    EXPECT_EQ(report_unfocused_command(300), 0);
    EXPECT_TRUE(cap.numbers().empty());
}

// Every row of the table has its routine.
TEST(MainMenu, EveryCommandHasItsRoutine) {
    for (const Main_command *row = MAIN_COMMANDS; row->first; row++) {
        SCOPED_TRACE(row->first);
        EXPECT_NE(row->run, nullptr);
    }
}

// Custom screen reads the screen file a read left pending, else the one
// named as the model with the ending of the screen file's type; without
// either, or when the file is missing, it says the file cannot be read.
TEST(MainMenu, CustomScreenReadsTheScreenFileNamedAsTheModel) {
    const struct {
        const char *pending, *model;
        int type;
        const char *path;
    } cases[] = {
        {"/a/app.kcd", "/m/pop.kmf", 11, "/a/app.kcd"},
        {"", "/m/pop.kmf", 0, "/m/pop.kcd"},
        {"", "/m/pop.kmf", 11, "/m/pop.kcd"},
        {"", "/m/pop.kmf", 19, "/m/pop.kcf"},
        {"", "/m/pop.v2.kmf", 11, "/m/pop.v2.kcd"},
        {"", "", 11, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(custom_screen_path(c.pending, c.model, c.type), c.path);
    }
    Message_capture cap;
    EXPECT_EQ(_do_main_menu(527), 1);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2143}}));
}

TEST(MainMenu, GroupWindowsTurnsTheWindowGroupOptionOnAndOffAndSaysWhenItActs) {
    Message_capture cap;
    const unsigned char before = EV.screen_opt2[0];
    for (int turn = 0; turn < 2; turn++) {
        SCOPED_TRACE(turn);
        cap.clear();
        EXPECT_EQ(_do_main_menu(502), 1);
        EXPECT_EQ((EV.screen_opt2[0] & 4) != 0, ((before & 4) == 0) == (turn == 0));
        EXPECT_EQ(EV.screen_opt2[0] & ~4, before & ~4) << "the docking bits changed";
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{6, 680}}));
    }
    EXPECT_EQ(EV.screen_opt2[0], before);
}

TEST(MainMenu, HelpAndWebPagesGoToTheSystemsOpener) {
    std::vector<std::string> opened;
    auto saved = g_open_document;
    g_open_document = [&](const std::string &t) {
        opened.push_back(t);
        return 0;
    };
    const std::string help = program_dir() + "help/kesread.htm";
    const struct {
        int command;
        std::string target;
    } cases[] = {
        {580, help},
        {599, help},
        {589, "https://kestro.org/forum.html"},
        {590, "https://kestro.org/download/linux?VCHECK+5.10a"},
    };
    for (const auto &c : cases) {
        opened.clear();
        EXPECT_EQ(_do_main_menu(c.command), 1);
        EXPECT_EQ(opened, std::vector<std::string>{c.target}) << c.command;
    }
    opened.clear();
    EXPECT_EQ(kestro_launch_help(-1), 1);  // closing the viewer: nothing to open
    EXPECT_TRUE(opened.empty());
    g_open_document = saved;
}

// The desktop's opener is started with the target as its one argument; when
// it fails (no browser set up, a missing file) or cannot be started at all,
// the user is told why instead of nothing happening.
TEST(MainMenu, AnOpenerThatFailsIsReportedWithItsReason) {
    const Scratch_folder scratch("kestro_opener");
    const std::string &folder = scratch.path;
    ASSERT_FALSE(folder.empty());
    const std::string opener = folder + "/xdg-open", seen = folder + "/argument";
    const char *saved_path = getenv("PATH");
    const std::string path_before = saved_path ? saved_path : "";
    const Environment_set path("PATH", folder + ":" + path_before);
    Message_capture cap({{2287, "%s|%s"}, {2296, "status %d"}});
    const struct {
        int exit_status;
        std::string reason;  // empty: nothing reported
    } cases[] = {
        {0, ""},
        {2, "#2290"},
        {3, "#2289"},
        {4, "#2294"},
        {7, "status 7"},
    };
    const std::string target = "/help/a page; rm -rf x.htm";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exit_status);
        spit(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen + "'\nexit " + std::to_string(c.exit_status) + "\n");
        ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
        cap.clear();
        EXPECT_EQ(g_open_document(target), 0);
        poll_until([] { return check_desktop_openers() == 0; }, 10000);
        EXPECT_EQ(slurp(seen), target);
        std::vector<std::string> told;
        for (const Captured_message &m : cap.messages()) told.push_back(std::to_string(m.level) + " " + m.text);
        EXPECT_EQ(told, c.reason.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{"7 " + target + "|" + c.reason + ".    "});
    }
    // No opener on the path: it cannot start, and the user is told so.
    {
        const Environment_set nowhere("PATH", "/nonexistent");
        cap.clear();
        EXPECT_EQ(g_open_document(target), -1);
    }
    ASSERT_EQ(cap.messages().size(), 1u);
    EXPECT_EQ(cap.messages()[0].text, target + "|#2288.    ");
}

// Whatever road leads to the opener, an address that could start a
// program never reaches it.
TEST(MainMenu, TheOpenerIsNeverGivenAnAddressThatCouldStartAProgram) {
    const Scratch_folder scratch("kestro_opener_refused");
    const std::string &folder = scratch.path;
    ASSERT_FALSE(folder.empty());
    const std::string opener = folder + "/xdg-open", seen = folder + "/argument";
    spit(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen + "'\n");
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    const char *saved_path = getenv("PATH");
    const std::string path_before = saved_path ? saved_path : "";
    const Environment_set path("PATH", folder + ":" + path_before);
    Message_capture cap;
    for (const char *target : {"anyscheme://x", "file:///usr/share/applications/x.desktop", "x.desktop",
                               "--help", "/usr/bin/xterm"}) {
        SCOPED_TRACE(target);
        cap.clear();
        EXPECT_EQ(open_with_desktop(target), -1);
        EXPECT_EQ(check_desktop_openers(), 0);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{7, 244}}));
    }
    EXPECT_FALSE(std::filesystem::exists(seen));
}

TEST(MainMenu, AMenuItemsTextBecomesItsName) {
    const struct {
        const char *text, *name;
    } cases[] = {
        {"&Open model...\tCtrl+O", "Open model"},
        {"E&xit\tCtrl+Q", "Exit"},
        {"Export &sensitivity data...", "Export sensitivity data"},
        {"&Help\tF1", "Help"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(menu_item_name(c.text), c.name) << c.text;
}

// The page of a model without a diagram tells where its variables are by
// the menu path a user follows, named as the menu bar shows it: the menu of
// the window list (the one holding Control panel, 564), then the item.
TEST(MainMenu, TheNoteOfAModelWithoutADiagramNamesTheMenuAsTheBarShowsIt) {
    ASSERT_EQ(res_load_default_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name()), 1);
    const std::string note = fsid2str(1691);
    std::smatch path;
    ASSERT_TRUE(std::regex_search(note, path, std::regex(R"(\(([^()>]+) > ([^()]+)\))"))) << note;
    int control_panel_text = 0, window_menu_text = 0;
    for (const Menu_item &item : main_menu_items())
        if (item.command == 564) control_panel_text = item.text, window_menu_text = item.popup;
    ASSERT_NE(control_panel_text, 0);
    EXPECT_EQ(path[1].str(), menu_item_name(fsid2str(window_menu_text)));
    EXPECT_EQ(path[2].str(), menu_item_name(fsid2str(control_panel_text)));
}

TEST(Accelerators, ControlKeysPostTheirCommandsOrRunTools) {
    const struct {
        int key;
        bool control, alt, shift, app_screen;
        int command, tool;
        bool tab;
        int tab_step;
    } cases[] = {
        {'O', true, false, false, false, 524, 0, false, 0},
        {'O', true, true, false, false, 0, 0, false, 0},   // Control+Alt is no accelerator
        {'O', false, false, false, false, 0, 0, false, 0},
        {'N', true, false, false, false, 523, 0, false, 0},
        {'L', true, false, false, false, 536, 0, false, 0},
        {'T', true, false, false, false, 531, 0, false, 0},
        {'Q', true, false, false, false, 526, 0, false, 0},
        {'S', true, false, false, false, 487, 0, false, 0},
        {'W', true, false, false, false, 492, 0, false, 0},
        {'U', true, false, false, false, 532, 0, false, 0},
        {'Q', true, false, false, true, 0, 0, false, 0},   // an application screen is up
        {'0', true, false, false, false, 0, 10, false, 0},
        {'3', true, false, true, false, 0, 3, false, 0},
        {'1', true, false, false, false, 0, 1, false, 0},
        {VK_TAB, true, false, false, false, 0, 0, true, 1},
        {VK_TAB, true, false, true, false, 0, 0, true, 0},
        {'X', true, false, false, false, 0, 0, false, 0},
        {'C', true, false, false, false, 489, 0, false, 0},
        {'P', true, false, false, false, 488, 0, false, 0},
        {VK_F1 + 4, false, false, false, false, 500, 0, false, 0},  // F5 simulates
        {VK_F1 + 4, false, false, false, true, 0, 0, false, 0},
        {VK_F1, false, false, false, false, 599, 0, false, 0},
        {'Q', false, false, false, false, 0, 0, false, 0},
    };
    for (const auto &c : cases) {
        Accelerator a = accelerator_for((WPARAM)c.key, c.control, c.alt, c.shift, c.app_screen);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(a.command, c.command);
        EXPECT_EQ(a.tool, c.tool);
        EXPECT_EQ(a.tab, c.tab);
        if (c.tab) {
            EXPECT_EQ(a.tab_step, c.tab_step);
        }
    }
}

// In every menu each item and submenu has a key letter of its own, so that
// Alt and the letter reach exactly one of them.
TEST(MenuLetters, NoTwoEntriesOfAMenuShareTheirLetter) {
    std::ifstream in(std::string(KES_TEST_DATA) + "/../../resources/menus.krs");
    std::regex entry(R"re(^\s*(popup|item)\s+\d+(\s+"([^"\\]*))?)re"), start(R"(^menu\s+\d+)"), end(R"(^\s*end\s*$)");
    std::vector<std::map<char, std::string>> open;  // the letters taken in each menu being read
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, start)) {
            open.assign(1, {});
            continue;
        }
        if (std::regex_search(line, end)) {
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (open.empty() || !std::regex_search(line, m, entry)) continue;
        const std::string text = m[3];
        const size_t amp = text.find('&');
        if (amp != std::string::npos && amp + 1 < text.size()) {
            const char letter = (char)tolower((unsigned char)text[amp + 1]);
            auto taken = open.back().emplace(letter, text);
            EXPECT_TRUE(taken.second) << text << " shares its letter with " << taken.first->second;
            entries++;
        }
        if (m[1] == "popup") open.emplace_back();
    }
    EXPECT_GT(entries, 60);
}

// Every key a menu item shows is in the one key table with the item's
// command, so that it works in every window; the menus themselves take no
// keys (the table posts, once).
TEST(Accelerators, EveryKeyAMenuItemShowsPostsTheItemsCommand) {
    std::ifstream in(std::string(KES_TEST_DATA) + "/../../resources/menus.krs");
    std::regex keyed(R"re(^\s*item\s+\d+\s+"[^"]*\\t([^"]+)"\s+(\d+))re");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, keyed)) continue;
        std::string key = m[1];
        int command = std::stoi(m[2]);
        SCOPED_TRACE(line);
        bool control = key.rfind("Ctrl+", 0) == 0;
        std::string name = control ? key.substr(5) : key;
        WPARAM code = (WPARAM)name[0];
        if (name == "Tab") code = VK_TAB;
        else if (name[0] == 'F' && name.size() > 1) code = VK_F1 + std::stoi(name.substr(1)) - 1;
        Accelerator a = accelerator_for(code, control, false, false, false);
        if (command == 509) {
            EXPECT_TRUE(a.tab && a.tab_step == 1);  // next window of the kind
        } else {
            EXPECT_EQ(a.command, command);
        }
        checked++;
    }
    EXPECT_GE(checked, 10);
}

TEST(ProgressQueue, CodesQueueOnceInOrderAndTheOldestGoesWhenFull) {
    const struct {
        std::vector<int> reported;
        std::vector<int> queued;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{-1, -1, -1}, {-1}},
        {{2, 3, 2}, {2, 3, 2}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        Wip_queue q{};
        for (int code : c.reported) wip_queue_add(&q, code);
        std::vector<int> out;
        while (q.count) out.push_back(wip_queue_take(&q));
        EXPECT_EQ(out, c.queued);
        EXPECT_EQ(wip_queue_take(&q), 0);
    }
    const struct {
        int code, line;
    } lines[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {-2, 2}, {-20, 2}, {10, 2}};
    for (const auto &l : lines) EXPECT_EQ(wip_line_of(l.code), l.line) << l.code;
}

TEST(ProgressQueue, AWorkersReportsAreQueuedForTheUIThreadWithTheirLines) {
    setup_mutex();
    wip_destroy();
    g_main_update_flags = 0;
    std::thread worker([] {
        work_in_progress(-1, "reading %s", "a.kmf");
        work_in_progress(-2, "step %d of %d", 3, 7);
        work_in_progress(-2, "step %d of %d", 4, 7);
        // Longer than any fixed buffer: the whole text is kept.
        work_in_progress(5, "%s", std::string(3000, 'x').c_str());
    });
    worker.join();
    EXPECT_EQ(g_main_update_flags & MAIN_UPDATE_WIP, MAIN_UPDATE_WIP);
    EXPECT_EQ(wip_line(1), "reading a.kmf");
    EXPECT_EQ(wip_line(2), std::string(3000, 'x'));
    // The UI thread's poll takes every queued code; without the window
    // layer's application nothing is made.
    g_main_update_flags = MAIN_UPDATE_WIP;
    EXPECT_EQ(work_in_progress(WIP_POLL, nullptr), 0);
    EXPECT_EQ(wip_window(), nullptr);
    EXPECT_EQ(wip_state(), 0);
    work_in_progress(WIP_DONE, nullptr);
    EXPECT_EQ(wip_line(1), "");
    wip_destroy();
}

}  // namespace
