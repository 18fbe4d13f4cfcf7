// The whole program as a user uses it, on the display: keys and clicks from
// the toolkit's input simulator, the progress window and its Stop button
// while a large model reads, closing the program in the middle of a read, a
// damaged model's message box, and the console's place kept from one start
// to the next. Each case runs the program in a child process (see
// program_on_display.h).
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "devtools/krf/krf_image.h"
#include "dialogs/common/dialog_hooks.h"
#include "dialogs/window_dialogs.h"
#include "dialogs/common/work_in_progress.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/bottom_bar.h"
#include "shell/console.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/recent_models.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/selection_window.h"
#include "shell/window_calls.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/text_window.h"
#include "tests/shell/language_folder.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/message_capture.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/poll_until.h"
#include "tests/support/program_folder.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// A model of n auxiliaries, each the sum of the two before it. The model
// file is made once and kept in the home the test binary is given (its own
// scratch folder, not the build folder): every test of the suite runs in a
// process of its own, and converting 150,000 equations takes minutes in
// the sanitizer build.
std::string generated_model(const std::string &dir, const std::string &name, int n) {
    const char *home = getenv("HOME");
    if (!home || !*home) home = dir.c_str();
    std::string folder = std::string(home) + "/test-models/" + std::to_string(n);
    std::string kept = folder + "/" + name + ".kmf";
    // Kept while it is newer than the converter that made it.
    struct stat kept_stat{}, tool_stat{};
    if (stat(kept.c_str(), &kept_stat) == 0 &&
        stat((std::string(KES_BUILD_DIR) + "/kmt2kmf").c_str(), &tool_stat) == 0 &&
        kept_stat.st_mtime > tool_stat.st_mtime)
        return kept;
    std::string text = "{UTF-8}\n" + entry("v0 = 1") + entry("v1 = 2");
    for (int i = 2; i < n; i++)
        text += entry("v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " + v" + std::to_string(i - 2));
    text += entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") + entry("TIME STEP = 1") + entry("SAVEPER = 1");
    std::string kmt = dir + "/" + name + ".kmt", kmf = dir + "/" + name + ".kmf";
    spit(kmt, text);
    EXPECT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir), 0);
    // Kept by a rename, so that another process never reads half a file.
    std::filesystem::create_directories(folder);
    std::string part = kept + "." + std::to_string(getpid());
    std::error_code failed;
    std::filesystem::copy_file(kmf, part, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed || rename(part.c_str(), kept.c_str()) != 0) return kmf;
    return kept;
}

bool main_shown() { return main_window() && KestroIsWindowVisible(main_window()); }
bool reading() { return !wait_for_model_reads(0); }
bool progress_shown() { return wip_window() && KestroIsWindowVisible(wip_window()) && wip_state() == 1; }

wxPoint centre_on_screen(HWND window) {
    RECT r{};
    KestroGetWindowRect(window, &r);
    return wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Whether a window of the program has the keyboard, so that keys typed
// reach it; when none has, the main window is brought forward and asked
// for it (to be looked at again at the next step).
bool program_has_keyboard() {
    if (wxWindow::FindFocus()) return true;
    if (HWND main = main_window()) {
        if (wxWindow *frame = wx_of(main)) frame->Raise();
        KestroSetFocus(main);
    }
    return false;
}

// Control+Q, as the user ends the program, once the program has the
// keyboard; called at each step after that, it is sent again every three
// seconds while the program goes on (a key sent before the program had the
// keyboard went elsewhere).
int Quit_sent_ms = -1;
void quit_by_keys(int ms) {
    if (Quit_sent_ms >= 0 && ms - Quit_sent_ms < 3000) return;
    if (!program_has_keyboard()) return;
    wxUIActionSimulator().Char('q', wxMOD_CONTROL);
    Quit_sent_ms = ms;
}

int resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return atoi(line.c_str() + 6);
    return -1;
}

void quit_by_close_box() { KestroPostMessage(main_window(), WM_SYSCOMMAND, SC_CLOSE, 0); }

// A scenario that has not come to its end in time gives up (phase 9), so
// that the case fails instead of hanging.
// Gives the scenario up when its current phase has lasted limit_ms: counted
// from the phase's start, so that a start or an earlier step slow on a busy
// machine leaves the next step its whole time.
void give_up_after(Program_report *r, int ms, int limit_ms, int end_phase) {
    static int phase_seen = -1, phase_at = 0;
    if (r->phase != phase_seen || ms < phase_at) phase_seen = r->phase, phase_at = ms;
    if (ms - phase_at <= limit_ms || r->phase >= end_phase) return;
    r->phase = 9;
    if (KestroTopDialog) KestroSendMessage(KestroTopDialog, WM_COMMAND, IDOK, 0);
    quit_by_close_box();
}

void expect_ended_with_status_zero(int status) {
    ASSERT_TRUE(WIFEXITED(status)) << "the program did not end by itself (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class ProgramUse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        take_display();
        dir = make_temp_dir("kestro-use");
        big_model = generated_model(dir, "big", 150000);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
    void SetUp() override { home = make_temp_dir("kestro-use-home"); }
    void TearDown() override { std::filesystem::remove_all(home); }

    bool run(const std::string &command_line, Scenario_step step, Program_report *report, int *status,
             std::vector<std::pair<std::string, std::string>> environment = {}, bool as_kestro = false) {
        Program_run r;
        r.as_kestro = as_kestro;
        r.command_line = command_line;
        r.home = home;
        r.step = step;
        r.environment = std::move(environment);
        return run_program_scenario(r, report, status);
    }
    static std::string dir, big_model;
    std::string home;
};
std::string ProgramUse::dir, ProgramUse::big_model;

// ---------------------------------------------------------------- splash, progress and Stop
enum {
    SPLASH_WHILE_READING, SEEN_PROGRESS, SEEN_AT_MS, STOP_SHOWN, READ_RUNNING_AT_CLICK, MODEL_LOADED, PROGRESS_AFTER,
    LINE_NAMES_MODEL, OPEN_ACCEPTED, CLOSED_DURING_READ, CLOSE_ASKED_AT_MS, ATTEMPTS,
    CLICKED_AT_MS, SPLASH_WIDTH, SPLASH_HEIGHT, SPLASH_ON_SCREEN, SPLASH_TITLED, PROGRESS_TITLED,
};
std::string Big_model;

std::string window_title(HWND window) {
    char text[128] = "";
    get_window_text(window, text, sizeof text);
    return text;
}

bool splash_shown() { return wip_window() && KestroIsWindowVisible(wip_window()) && wip_state() == WIP_SPLASH; }

// The start-up read shows the splash; once it is gone the large model is
// opened again as the system's open request does, which shows the
// progress window. Returns true once that read is under way.
bool second_read_started(Program_report *r) {
    if (r->phase == 0) {
        if (splash_shown() && reading()) {
            // Under a window manager the frame takes its size a moment after
            // it shows: the size it keeps while the read goes on is read.
            RECT splash{};
            KestroGetWindowRect(wip_window(), &splash);
            r->values[SPLASH_WIDTH] = splash.right - splash.left;
            r->values[SPLASH_HEIGHT] = splash.bottom - splash.top;
            r->values[SPLASH_ON_SCREEN] = splash.left >= 0 && splash.top >= 0;
            r->values[SPLASH_TITLED] = window_title(wip_window()) == "Kestro";
            if (!r->values[SPLASH_WHILE_READING]) screenshot("splash", 0);
            r->values[SPLASH_WHILE_READING] = 1;
        }
        if (!reading() && main_shown() && wip_state() == 0 && !current_model_path().empty()) {
            r->values[OPEN_ACCEPTED] = kestro_open_model_file(Big_model.c_str());
            r->phase = 1;
        }
        return false;
    }
    return r->phase >= 1;
}

void click_stop(Program_report *r, int ms) {
    if (!second_read_started(r)) return;
    if (r->phase == 1 && progress_shown() && wip_stop_shown()) {
        r->values[SEEN_PROGRESS] = 1;
        r->values[SEEN_AT_MS] = ms;
        r->values[STOP_SHOWN] = KestroIsWindowVisible(wip_stop_button());
        r->values[LINE_NAMES_MODEL] = wip_line(1).find("big.kmf") != std::string::npos;
        r->values[READ_RUNNING_AT_CLICK] = reading();
        r->values[PROGRESS_TITLED] = window_title(wip_window()) == "Kestro";
        if (r->values[ATTEMPTS] == 0) screenshot("progress", 0);
        aimed_click(wip_stop_button(), centre_on_screen(wip_stop_button()));
        r->values[CLICKED_AT_MS] = ms;
        r->phase = 2;
    } else if (r->phase == 2 && !reading() && !current_model_path().empty() && r->values[ATTEMPTS] < 4) {
        // The read has made its model current: the click has not arrived
        // yet, or it came after the read (a slow machine; the stop is still
        // asked for) or missed the window that had gone. Then the model
        // is opened again.
        if (!GV.stop_request && ms < r->values[CLICKED_AT_MS] + 1000) return;
        GV.stop_request = 0;
        r->values[ATTEMPTS]++;
        kestro_open_model_file(Big_model.c_str());
        r->phase = 1;
    } else if (r->phase == 2 && !reading()) {
        r->values[MODEL_LOADED] = !current_model_path().empty();
        r->values[PROGRESS_AFTER] = progress_shown();
        r->phase = 3;
        quit_by_close_box();
    } else {
        give_up_after(r, ms, 25000, 3);
    }
}

TEST_F(ProgramUse, TheSplashAndThenTheProgressWindowShowWhileALargeModelReadsAndStopEndsTheRead) {
    Program_report r;
    int status = -1;
    Big_model = big_model;
    ASSERT_TRUE(run("\"" + big_model + "\"", click_stop, &r, &status));
    EXPECT_EQ(r.phase, 3);
    EXPECT_EQ(r.values[SPLASH_WHILE_READING], 1);
    // 512 by 256 with its one-pixel border; a window manager draws no
    // border round a window without a title bar.
    EXPECT_NEAR(r.values[SPLASH_WIDTH], 512, 2);
    EXPECT_NEAR(r.values[SPLASH_HEIGHT], 256, 2);
    EXPECT_EQ(r.values[SPLASH_ON_SCREEN], 1);
    // Both bear the program's name for the window manager.
    EXPECT_EQ(r.values[SPLASH_TITLED], 1);
    EXPECT_EQ(r.values[PROGRESS_TITLED], 1);
    EXPECT_EQ(r.values[OPEN_ACCEPTED], 1);
    EXPECT_EQ(r.values[SEEN_PROGRESS], 1);
    EXPECT_EQ(r.values[STOP_SHOWN], 1);
    EXPECT_EQ(r.values[LINE_NAMES_MODEL], 1);
    ASSERT_EQ(r.values[READ_RUNNING_AT_CLICK], 1) << "the read ended before Stop could be pressed";
    EXPECT_EQ(r.values[MODEL_LOADED], 0) << "the stopped read still made its model current";
    EXPECT_EQ(r.values[PROGRESS_AFTER], 0);
    expect_ended_with_status_zero(status);
}

// ---------------------------------------------------------------- closing during a read
void close_while_reading(Program_report *r, int ms) {
    if (!second_read_started(r)) return;
    if (r->phase == 1 && progress_shown() && reading()) {
        r->values[CLOSED_DURING_READ] = 1;
        r->values[CLOSE_ASKED_AT_MS] = ms;
        r->phase = 2;
        KestroSendMessage(main_window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        give_up_after(r, ms, 25000, 2);
    }
}

TEST_F(ProgramUse, ClosingTheProgramWhileAModelReadsStopsTheReadAndEndsCleanly) {
    Program_report r;
    int status = -1;
    Big_model = big_model;
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    ASSERT_TRUE(run("\"" + big_model + "\"", close_while_reading, &r, &status));
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_EQ(r.phase, 2);
    EXPECT_EQ(r.values[CLOSED_DURING_READ], 1);
    expect_ended_with_status_zero(status);
    int total_ms = (int)((after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000);
    EXPECT_LT(total_ms - r.values[CLOSE_ASKED_AT_MS], 10000);
}

// ---------------------------------------------------------------- a damaged model
enum { BOX_SEEN, BOX_DURING_READ, BOX_SHOWS_2082, EMPTY_MODEL_AFTER, TITLE_NO_MODEL, CONSOLE_OPENED };
std::string Damaged_path;

bool dialog_shows(HWND dialog, const std::string &text) {
    if (text.empty()) return false;
    for (HWND c = KestroGetWindow(dialog, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
        char buf[1024] = {};
        get_window_text(c, buf, sizeof buf);
        // The reporting adds the full stop and the box's own spacing.
        if (strncmp(buf, text.c_str(), text.size()) == 0) return true;
    }
    return false;
}

void answer_damaged_box(Program_report *r, int ms) {
    if (r->phase == 0 && KestroTopDialog) {
        r->values[BOX_SEEN] = 1;
        r->values[BOX_DURING_READ] = reading();
        char expected[1200];
        snprintf(expected, sizeof expected, fsid2str(2082), Damaged_path.c_str(), fsid2str(MSG_DAMAGED_FILE));
        r->values[BOX_SHOWS_2082] = dialog_shows(KestroTopDialog, expected);
        r->phase = 1;
        KestroSendMessage(KestroTopDialog, WM_COMMAND, IDOK, 0);  // the user's answer
    } else if (r->phase == 1 && !reading() && !KestroTopDialog) {
        r->values[EMPTY_MODEL_AFTER] = current_model_path().empty() && GV.model != nullptr;
        char title[512] = {};
        get_window_text(main_window(), title, sizeof title);
        r->values[TITLE_NO_MODEL] = strstr(title, fsid2str(2231)) != nullptr;
        KestroSendMessage(main_window(), WM_COMMAND, 565, 0);  // still usable: the console opens
        r->values[CONSOLE_OPENED] = console_window() && KestroIsWindowVisible(console_window());
        r->phase = 2;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    } else {
        give_up_after(r, ms, 20000, 2);
    }
}

TEST_F(ProgramUse, ADamagedModelGivesItsMessageBoxAndTheProgramGoesOnWithAnEmptyModel) {
    Damaged_path = dir + "/damaged.kmf";
    std::string bytes = slurp(std::string(KES_BUILD_DIR) + "/kesread.kmf");
    ASSERT_GT(bytes.size(), 200u);
    bytes.resize(bytes.size() / 2);  // cut short
    spit(Damaged_path, bytes);
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run("\"" + Damaged_path + "\"", answer_damaged_box, &r, &status));
    EXPECT_EQ(r.phase, 2);
    EXPECT_EQ(r.values[BOX_SEEN], 1);
    EXPECT_EQ(r.values[BOX_SHOWS_2082], 1);
    EXPECT_EQ(r.values[EMPTY_MODEL_AFTER], 1);
    EXPECT_EQ(r.values[TITLE_NO_MODEL], 1);
    EXPECT_EQ(r.values[CONSOLE_OPENED], 1);
    expect_ended_with_status_zero(status);
}

// ---------------------------------------------------------------- keys and menu commands
enum { NO_WINDOW_MESSAGES, NO_COMMAND_MESSAGES, OTHER_MESSAGES, KEYS_SENT };
Message_capture *Capture;

// Both keys that answer with a message have had their answer.
bool keys_answered() {
    bool no_window = false, no_command = false;
    for (const auto &[level, number] : Capture->numbers()) {
        no_window = no_window || (level == 6 && number == 2285);
        no_command = no_command || (level == 8 && number == 2325);
    }
    return no_window && no_command;
}

void keys_and_commands(Program_report *r, int ms) {
    if (r->phase == 0 && main_shown() && !reading() && wip_state() == 0 && program_has_keyboard()) {
        Capture = new Message_capture();
        wxUIActionSimulator sim;
        sim.Char('s', wxMOD_CONTROL);  // export as picture: no window to export
        sim.Char(WXK_F1);              // help
        sim.Char('t', wxMOD_CONTROL);  // command 531: no command of the main menu, which says so
        r->phase = 1;
        r->values[KEYS_SENT] = ms;
    } else if (r->phase == 1 && (keys_answered() || ms > r->values[KEYS_SENT] + 10000)) {
        KestroSendMessage(main_window(), WM_COMMAND, 589, 0);  // forum
        KestroSendMessage(main_window(), WM_COMMAND, 590, 0);  // version check
        for (const auto &[level, number] : Capture->numbers()) {
            if (level == 6 && number == 2285)
                r->values[NO_WINDOW_MESSAGES]++;
            else if (level == 8 && number == 2325)
                r->values[NO_COMMAND_MESSAGES]++;
            else
                r->values[OTHER_MESSAGES]++;
        }
        r->phase = 2;
        quit_by_keys(ms);  // exit
    } else if (r->phase == 2) {
        quit_by_keys(ms);
    } else {
        give_up_after(r, ms, 20000, 3);
    }
}

TEST_F(ProgramUse, KeysAndMenuCommandsDoWhatTheySayAndCtrlQEnds) {
    // A stand-in for the system's opener records what it is asked to open.
    std::string bin = home + "/bin", opened = home + "/opened.txt";
    std::filesystem::create_directories(bin);
    spit(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "");
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run("-N", keys_and_commands, &r, &status, {{"PATH", path}}));
    EXPECT_EQ(r.phase, 2);
    EXPECT_EQ(r.values[NO_WINDOW_MESSAGES], 1) << "Control+S should say once that no window is there to export";
    EXPECT_EQ(r.values[NO_COMMAND_MESSAGES], 1) << "Control+T (command 531) should say once that no command has that number";
    EXPECT_EQ(r.values[OTHER_MESSAGES], 0);
    expect_ended_with_status_zero(status);
    // The opener runs by itself: its three lines come when they come.
    std::string lines;
    poll_until([&] {
        lines = slurp(opened);
        return std::count(lines.begin(), lines.end(), '\n') >= 3;
    }, 10000);
    // Each opener runs as a process of its own, so the order may vary.
    std::vector<std::string> got, expected = {std::string(KES_BUILD_DIR) + "/help/kesread.htm",
                                              "https://kestro.org/forum.html",
                                              "https://kestro.org/download/linux?VCHECK+5.10a"};
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) got.push_back(line);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------- window places and recent models
enum {
    CONSOLE_X, CONSOLE_Y, CONSOLE_W, CONSOLE_H, CONSOLE_OPEN, RECENT_IS_MODEL, RSS_KB, SCREEN_X, SCREEN_Y, DRAWN_X, DRAWN_Y,
    CONSOLE_OVER_DIAGRAM,
};

// Whether the diagram the program opens for a model named at the start is
// awaited (the program runs as kestro runs).
bool Diagram_awaited = false;
bool diagram_as_awaited() { return !Diagram_awaited || sketch_frame_count() > 0; }

// 1 when the window stands over the diagram on the screen, 0 when under it,
// -1 when either is not there.
int over_the_diagram(HWND window) {
    char title[256] = "";
    if (!window || get_window_text(window, title, sizeof title) < 0) return -1;
    int at = -1, diagram = -1, i = 0;
    for (const Managed_window &m : managed_windows(getpid())) {
        if (m.title == title) at = i;
        if (m.title.rfind("kesread.kmf: ", 0) == 0) diagram = i;
        i++;
    }
    return at < 0 || diagram < 0 ? -1 : at > diagram;
}

// Under a window manager a frame is placed and sized a moment after the
// program asks, and the window layer puts a frame the manager misplaced back
// once it has stood still a moment: true once the window whose place
// position gives has stood still for longer than that. A move asked of the
// window starts the count again (restart): the manager may apply it only
// later, and the place it had before must not count as settled.
struct Settling {
    Window_pos last{};
    int steady = 0;
    bool settled(bool (*position)(Window_pos *)) {
        Window_pos p{};
        if (!position(&p)) return false;
        const bool same = p.left == last.left && p.top == last.top && p.width == last.width && p.height == last.height;
        last = p;
        steady = same ? steady + 1 : 0;
        return steady >= 40;
    }
    void restart() { steady = 0; }
};

// A window moved in the container: whether it stands where it was asked
// to, from the container's corner (the place the program keeps for it).
bool placed_at(bool (*position)(Window_pos *), int x, int y) {
    Window_pos p{};
    return position(&p) && p.left == x && p.top == y;
}

// After a move asked at moved_ms: settled where it was asked, or, if it
// never gets there, settled wherever it stands once the window manager has
// had its time (the test then finds the place wrong).
bool settled_after_move(Settling *s, bool (*position)(Window_pos *), int x, int y, int moved_ms, int ms) {
    return s->settled(position) && (placed_at(position, x, y) || ms - moved_ms > 10000);
}

Settling Console_settling, Selection_settling;
bool console_settled() { return Console_settling.settled(console_position); }

void place_console_and_quit(Program_report *r, int ms) {
    if (r->phase == 0 && main_shown() && !reading() && !current_model_path().empty()) {
        r->values[RSS_KB] = resident_kb();
        KestroSendMessage(main_window(), WM_COMMAND, 565, 0);
        // Windows of the container are moved relative to its client area.
        if (HWND console = console_window()) KestroSetWindowPos(console, nullptr, 137, 91, 333, 177, SWP_NOZORDER);
        Console_settling.restart();
        r->phase = 1;
        r->values[CONSOLE_X] = ms;
    } else if (r->phase == 1 && settled_after_move(&Console_settling, console_position, 137, 91, r->values[CONSOLE_X], ms)) {
        Window_pos p{};
        r->values[CONSOLE_OPEN] = console_position(&p);
        r->values[CONSOLE_X] = p.left;
        r->values[CONSOLE_Y] = p.top;
        r->values[CONSOLE_W] = p.width;
        r->values[CONSOLE_H] = p.height;
        screenshot("console-placed", 0);
        r->phase = 2;
        quit_by_keys(ms);
    } else if (r->phase == 2) {
        quit_by_keys(ms);
    } else {
        give_up_after(r, ms, 20000, 2);
    }
}

std::string Expected_recent;

void report_console_and_quit(Program_report *r, int ms) {
    if (r->phase == 0 && main_shown() && !reading() && diagram_as_awaited() && console_settled()) {
        r->values[CONSOLE_OVER_DIAGRAM] = over_the_diagram(console_window());
        Window_pos p{};
        r->values[CONSOLE_OPEN] = console_position(&p);
        r->values[CONSOLE_X] = p.left;
        r->values[CONSOLE_Y] = p.top;
        r->values[CONSOLE_W] = p.width;
        r->values[CONSOLE_H] = p.height;
        r->values[RECENT_IS_MODEL] = recent_models()->slots[0] == Expected_recent;
        screenshot("console-restored", 0);
        // Where the user sees it: at that place from the container's corner.
        POINT origin{0, 0};
        KestroGetContainerOrigin(&origin);
        RECT on_screen{};
        KestroGetWindowRect(console_window(), &on_screen);
        r->values[SCREEN_X] = on_screen.left - origin.x;
        r->values[SCREEN_Y] = on_screen.top - origin.y;
        // And where the display server has its client area: past the frame
        // the window manager draws from the window's corner (none without
        // a window manager).
        wxPoint drawn = wx_of(console_window())->ClientToScreen(wxPoint(0, 0));
        char title[256] = "";
        get_window_text(console_window(), title, sizeof title);
        Managed_window frame;
        for (const Managed_window &m : managed_windows(getpid()))
            if (m.title == title) frame = m;
        r->values[DRAWN_X] = drawn.x - frame.frame_left - origin.x;
        r->values[DRAWN_Y] = drawn.y - frame.frame_top - origin.y;
        r->phase = 1;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    } else {
        give_up_after(r, ms, 20000, 1);
    }
}

// The program's next starts: with no model, and with the bundled model named
// as make run names it.
std::vector<std::string> next_starts() {
    return {"-N", "\"" + std::string(KES_BUILD_DIR) + "/kesread.kmf\""};
}

// The first start put its window at (x, y) and quit by itself.
void expect_placed(const Program_report &first, int status, int open, int x_value, int y_value, int x, int y) {
    ASSERT_EQ(first.phase, 2);
    ASSERT_EQ(first.values[open], 1);
    EXPECT_EQ(first.values[x_value], x);
    EXPECT_EQ(first.values[y_value], y);
    expect_ended_with_status_zero(status);
}

// The next start with no model, and with the model named as make run names
// it (the model is being read when the console's command arrives: it was
// refused then, and the console stayed closed).
TEST_F(ProgramUse, TheConsolesPlaceAndTheRecentModelAreWrittenAtExitAndBackAtTheNextStart) {
    const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
    for (const std::string &next_start : next_starts()) {
        SCOPED_TRACE(next_start);
        Program_report first, second;
        int status = -1;
        ASSERT_TRUE(run("\"" + model + "\"", place_console_and_quit, &first, &status));
        expect_placed(first, status, CONSOLE_OPEN, CONSOLE_X, CONSOLE_Y, 137, 91);
        RecordProperty("resident_kb_bundled_model", first.values[RSS_KB]);

        Expected_recent = model;
        Diagram_awaited = next_start != "-N";
        ASSERT_TRUE(run(next_start, report_console_and_quit, &second, &status, {}, true));
        Diagram_awaited = false;
        EXPECT_EQ(second.phase, 1);
        EXPECT_EQ(second.values[CONSOLE_OPEN], 1) << "the console open at exit did not come back";
        // The diagram opened for the model goes under it.
        if (next_start != "-N") {
            EXPECT_EQ(second.values[CONSOLE_OVER_DIAGRAM], 1) << "the console came back under the diagram";
        }
        for (int v : {CONSOLE_W, CONSOLE_H}) EXPECT_EQ(second.values[v], first.values[v]) << v;
        EXPECT_EQ(second.values[RECENT_IS_MODEL], 1);
        expect_ended_with_status_zero(status);
        for (int v : {CONSOLE_X, CONSOLE_Y}) EXPECT_EQ(second.values[v], first.values[v]) << v;
        EXPECT_EQ(second.values[SCREEN_X], 137);
        EXPECT_EQ(second.values[SCREEN_Y], 91);
        EXPECT_EQ(second.values[DRAWN_X], 137);
        EXPECT_EQ(second.values[DRAWN_Y], 91);
    }
}

// The selection window open at exit is written with its place and opens
// there at the next start; closed at exit, it leaves no place and stays
// closed.
enum { SEL_X, SEL_Y, SEL_W, SEL_H, SEL_OPEN, SEL_OVER_DIAGRAM, SEL_STEP_AT };

bool selection_settled() { return Selection_settling.settled(selection_window_position); }

void note_selection_place(Program_report *r) {
    Window_pos p{};
    r->values[SEL_OPEN] = selection_window_position(&p);
    r->values[SEL_X] = p.left;
    r->values[SEL_Y] = p.top;
    r->values[SEL_W] = p.width;
    r->values[SEL_H] = p.height;
}

// Opened from the menu, moved as a user drags it once the window manager
// has placed it, and noted where it settles.
void place_selection_and_quit(Program_report *r, int ms) {
    if (r->phase == 0 && r->values[SEL_STEP_AT] == 0 && main_shown() && !reading() && !current_model_path().empty()) {
        KestroSendMessage(main_window(), WM_COMMAND, 566, 0);
        r->values[SEL_STEP_AT] = ms;
    } else if (r->phase == 0 && r->values[SEL_STEP_AT] > 0 && selection_settled()) {
        // The frame around the pane moves in the container's client area.
        if (HWND pane = selection_text_window())
            KestroSetWindowPos(KestroGetParent(pane), nullptr, 151, 73, 420, 260, SWP_NOZORDER);
        Selection_settling.restart();
        r->phase = 1;
        r->values[SEL_STEP_AT] = ms;
    } else if (r->phase == 1 &&
               settled_after_move(&Selection_settling, selection_window_position, 151, 73, r->values[SEL_STEP_AT], ms)) {
        note_selection_place(r);
        screenshot("selection-placed", 0);
        r->phase = 2;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    } else {
        give_up_after(r, ms, 20000, 2);
    }
}

// Whether the start is to find the Selection window open (it was open at
// exit); a start that is not waits three seconds for it.
bool Selection_awaited = false;

void report_selection_and_quit(Program_report *r, int ms) {
    if (r->phase == 0 && main_shown() && !reading() && diagram_as_awaited() && selection_settled()) {
        HWND pane = selection_text_window();
        // Stacked over the diagram the program opens for the model, once
        // the window manager has them both (or the time is up).
        if (r->values[SEL_STEP_AT] == 0) r->values[SEL_STEP_AT] = ms;
        r->values[SEL_OVER_DIAGRAM] = over_the_diagram(pane ? KestroGetParent(pane) : nullptr);
        if (Diagram_awaited && r->values[SEL_OVER_DIAGRAM] != 1 && ms < r->values[SEL_STEP_AT] + 10000) return;
        note_selection_place(r);
        // Its lines, joined by "|".
        std::string shown;
        if (Shown_lines *lines = pane ? text_window_lines(pane) : nullptr)
            for (const std::string &line : lines->lines(0, lines->count())) shown += (shown.empty() ? "" : "|") + line;
        snprintf(r->text, sizeof r->text, "%s", shown.c_str());
        screenshot("selection-restored", 0);
        // Closed now, so that the next start finds no place.
        close_selection_window();
        r->phase = 1;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    } else if (r->phase == 0 && !Selection_awaited && ms > 3000 && main_shown() && !reading() &&
               !selection_window_open()) {
        r->phase = 1;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    } else {
        give_up_after(r, ms, 20000, 1);
    }
}

// Each next start with no model and with the model named, as for the
// console.
TEST_F(ProgramUse, TheSelectionWindowsPlaceIsWrittenAtExitAndItOpensThereAtTheNextStart) {
    const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
    for (const std::string &next_start : next_starts()) {
        SCOPED_TRACE(next_start);
        Program_report first, second, third;
        int status = -1;
        ASSERT_TRUE(run("\"" + model + "\"", place_selection_and_quit, &first, &status));
        expect_placed(first, status, SEL_OPEN, SEL_X, SEL_Y, 151, 73);

        Diagram_awaited = next_start != "-N";
        Selection_awaited = true;
        ASSERT_TRUE(run(next_start, report_selection_and_quit, &second, &status, {}, true));
        Diagram_awaited = Selection_awaited = false;
        EXPECT_EQ(second.phase, 1);
        ASSERT_EQ(second.values[SEL_OPEN], 1) << "the selection window open at exit did not come back";
        if (next_start != "-N") {
            EXPECT_EQ(second.values[SEL_OVER_DIAGRAM], 1) << "the selection window came back under the diagram";
        }
        // It records the user's variables only: the model's workbench
        // variable, and nothing of the empty model the program starts on.
        EXPECT_STREQ(second.text, next_start == "-N" ? "" : "Population");
        for (int v : {SEL_X, SEL_Y, SEL_W, SEL_H}) EXPECT_EQ(second.values[v], first.values[v]) << v;
        expect_ended_with_status_zero(status);

        ASSERT_TRUE(run(next_start, report_selection_and_quit, &third, &status));
        EXPECT_EQ(third.phase, 1);
        EXPECT_EQ(third.values[SEL_OPEN], 0) << "the selection window closed at exit came back";
        expect_ended_with_status_zero(status);
    }
}

// ---------------------------------------------------------------- resident memory
enum { LOADED_RSS_KB, LOADED };

void measure_and_quit(Program_report *r, int ms) {
    if (r->phase == 0 && main_shown() && !reading() && !current_model_path().empty() && wip_state() == 0) {
        r->values[LOADED] = 1;
        r->values[LOADED_RSS_KB] = resident_kb();
        r->phase = 1;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    } else {
        give_up_after(r, ms, 20000, 1);
    }
}

TEST_F(ProgramUse, ResidentMemoryAfterOpeningTheBundledAndALargeModel) {
    std::string large = generated_model(dir, "large", 20000);
    const struct {
        std::string model;
        const char *property;
    } cases[] = {{std::string(KES_BUILD_DIR) + "/kesread.kmf", "resident_kb_bundled"}, {large, "resident_kb_20000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        Program_report r;
        int status = -1;
        ASSERT_TRUE(run("\"" + c.model + "\"", measure_and_quit, &r, &status));
        EXPECT_EQ(r.values[LOADED], 1);
        EXPECT_GT(r.values[LOADED_RSS_KB], 0);
        RecordProperty(c.property, r.values[LOADED_RSS_KB]);
        printf("%s: %d kB resident\n", c.property, r.values[LOADED_RSS_KB]);
        expect_ended_with_status_zero(status);
    }
}

// ---------------------------------------------------------------- workers asking for windows
enum {
    BOX_ANSWER, DIALOG_ANSWER, LATE_RESULTS, LATE_MS, FIFTH_RESULT, FIFTH_MS, CLOSING_RESULT, CLOSING_MS,
    WORKERS_JOINED,
};
constexpr int WORKERS = 8;
std::atomic<int> Asked_result[WORKERS], Asked_ms[WORKERS], Asked_done[WORKERS];
std::thread Askers[WORKERS];

int monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void ask(int i, bool dialog) {
    Askers[i] = std::thread([i, dialog] {
        int t0 = monotonic_ms();
        Asked_result[i] = dialog ? cw_dialog_box(246, nullptr, empty_proc, 0) : cw_message_box("asked", "Kestro", 0);
        Asked_ms[i] = monotonic_ms() - t0;
        Asked_done[i] = 1;
    });
}

void workers_ask(Program_report *r, int ms) {
    switch (r->phase) {
    case 0:
        if (!main_shown() || reading()) return;
        ask(0, false);
        r->phase = 1;
        return;
    case 1:
    case 3:
        if (!KestroTopDialog) return;
        KestroSendMessage(KestroTopDialog, WM_COMMAND, IDOK, 0);  // the user answers
        r->phase++;
        return;
    case 2:
        if (!Asked_done[0]) return;
        r->values[BOX_ANSWER] = Asked_result[0];
        ask(1, true);
        r->phase = 3;
        return;
    case 4: {
        if (!Asked_done[1]) return;
        r->values[DIALOG_ANSWER] = Asked_result[1];
        // The UI thread is busy (it waits here, serving nothing): four
        // requests fill the slots and are withdrawn after the time-out; a
        // fifth, asked once they hold the slots, finds none at once.
        set_window_call_timeout(300);
        for (int i = 2; i < 6; i++) ask(i, false);
        poll_until([] { return window_call_slots_taken() == WINDOW_CALL_SLOTS; }, 10000);
        ask(6, false);
        poll_until([] {
            for (int i = 2; i < 7; i++)
                if (!Asked_done[i]) return false;
            return true;
        }, 10000);
        r->phase = 5;
        return;
    }
    case 5: {
        for (int i = 2; i < 7; i++)
            if (!Asked_done[i]) return;
        for (int i = 2; i < 6; i++) {
            r->values[LATE_RESULTS] += Asked_result[i];
            r->values[LATE_MS] = std::max(r->values[LATE_MS], (int)Asked_ms[i]);
        }
        r->values[FIFTH_RESULT] = Asked_result[6];
        r->values[FIFTH_MS] = Asked_ms[6];
        // A worker that asks while the program closes is let go.
        set_window_call_timeout(30000);
        ask(7, false);
        poll_until([] { return window_call_slots_taken() > 0; }, 10000);
        r->phase = 6;
        KestroSendMessage(main_window(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    default:
        give_up_after(r, ms, 25000, 6);
    }
}

void join_askers(Program_report *r) {
    for (int i = 0; i < WORKERS; i++)
        if (Askers[i].joinable()) Askers[i].join();
    r->values[CLOSING_RESULT] = Asked_result[7];
    r->values[CLOSING_MS] = Asked_ms[7];
    r->values[WORKERS_JOINED] = 1;
}

TEST_F(ProgramUse, WorkersOpenBoxesAndDialogsThroughTheUIThreadAndNeverHang) {
    Program_report r;
    int status = -1;
    Program_run run;
    run.command_line = "-N";
    run.home = home;
    run.step = workers_ask;
    run.end = join_askers;
    ASSERT_TRUE(run_program_scenario(run, &r, &status));
    EXPECT_EQ(r.phase, 6);
    EXPECT_EQ(r.values[BOX_ANSWER], IDOK);
    EXPECT_EQ(r.values[DIALOG_ANSWER], IDOK);
    EXPECT_EQ(r.values[LATE_RESULTS], 0);
    EXPECT_GE(r.values[LATE_MS], 300);
    EXPECT_LT(r.values[LATE_MS], 3000);
    EXPECT_EQ(r.values[FIFTH_RESULT], 0);
    EXPECT_LT(r.values[FIFTH_MS], 600) << "the fifth request waited for a slot";
    EXPECT_EQ(r.values[WORKERS_JOINED], 1);
    EXPECT_EQ(r.values[CLOSING_RESULT], 0);
    EXPECT_LT(r.values[CLOSING_MS], 5000) << "a worker waited out its time-out while the program closed";
    expect_ended_with_status_zero(status);
}

// ---------------------------------------------------------------- the bottom bar
enum { BAR_MADE, COMMAND_ON_RELEASE, COMMAND_OFF_BUTTON, MESSAGE_SHOWN, REVERTED, MESSAGE_AT_MS };
std::vector<int> Bar_commands;
HWND Bar_holder, Bar;
Stillness Bar_placed;

LRESULT bar_holder_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) Bar_commands.push_back((int)(wparam & 0xFFFF));
    return KestroDefWindowProc(window, message, wparam, lparam);
}

wxPoint on_bar_row(int row) {
    const Bar_row &r = bottom_bar_of(Bar)->own[row];
    POINT p{r.x + r.width / 2, 7};
    KestroClientToScreen(Bar, &p);
    return wxPoint(p.x, p.y);
}

void make_bar() {
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_bar_holder";
    record.lpfnWndProc = bar_holder_proc;
    record.hbrBackground = 6;
    KestroRegisterClass(&record);
    Bar_holder = KestroCreateWindowEx(0, "Kestro_bar_holder", "", WS_CHILD | WS_VISIBLE, 20, 300, 700, 120,
                                      container_window(), 0, nullptr, nullptr);
    Bar = KestroCreateWindowEx(0, "Kestro_bottom", "", WS_CHILD | WS_VISIBLE, 0, 120 - BAR_HEIGHT, 700, BAR_HEIGHT,
                               Bar_holder, 0, nullptr, nullptr);
    Bottom_bar *bar = bottom_bar_of(Bar);
    if (!bar) return;
    bar->fields[FIELD_NAME] = "Population";
    bar->fields[FIELD_LEVEL] = "Level 3";
    bar->colours[0] = RGB(200, 0, 0);
    bar->colours[1] = RGB(0, 120, 0);
    bar->colours[2] = RGB(0, 0, 220);
    KestroSendMessage(Bar, WM_SIZE, 0, 0);
    set_bottom_menu(bar, 2, nullptr, 0);
}

void click_the_bar(Program_report *r, int ms) {
    switch (r->phase) {
    case 0:
        if (!main_shown() || reading() || wip_state() != 0) return;
        make_bar();
        r->values[BAR_MADE] = bottom_bar_of(Bar) != nullptr;
        if (!r->values[BAR_MADE]) {
            r->phase = 9;
            quit_by_close_box();
            return;
        }
        r->phase = 1;
        return;
    case 1:  // press and release on the previous-view button, once the bar stands on the screen
        if (!Bar_placed.still_for(Bar, ms, 300)) return;
        // Each once the bar has seen the one before: on a busy display a
        // press sent at once could land before the pointer's move.
        move_seen(Bar, on_bar_row(0));
        button_seen(Bar, true);
        button_seen(Bar, false);
        r->phase = 2;
        r->values[MESSAGE_AT_MS] = ms;
        return;
    case 2:  // press on the view name, release on the level
        if (Bar_commands.empty() && ms < r->values[MESSAGE_AT_MS] + 5000) return;
        r->values[COMMAND_ON_RELEASE] = Bar_commands.size() == 1 ? Bar_commands[0] : -1;
        screenshot("bottom_bar", 0);
        move_seen(Bar, on_bar_row(1));
        button_seen(Bar, true);
        move_seen(Bar, on_bar_row(3));
        button_seen(Bar, false);
        r->phase = 3;
        r->values[MESSAGE_AT_MS] = ms;
        return;
    case 3:  // a message line for a second, then the rows again
        r->values[COMMAND_OFF_BUTTON] = (int)Bar_commands.size() - 1;
        set_bottom_menu(bottom_bar_of(Bar), 0, "Saved", -1);
        r->values[MESSAGE_SHOWN] = bottom_bar_of(Bar)->in_use == 2;
        r->values[MESSAGE_AT_MS] = ms;
        r->phase = 4;
        return;
    case 4:
        if (bottom_bar_of(Bar)->in_use != 1) {
            give_up_after(r, ms, 3000, 5);  // the message stays a second
            return;
        }
        r->values[REVERTED] = ms - r->values[MESSAGE_AT_MS];
        r->phase = 5;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
        return;
    default:
        give_up_after(r, ms, 20000, 5);
    }
}

TEST_F(ProgramUse, TheBottomBarSendsAButtonsCommandOnReleaseAndShowsAMessageForASecond) {
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run("\"" + std::string(KES_BUILD_DIR) + "/kesread.kmf\"", click_the_bar, &r, &status));
    EXPECT_EQ(r.phase, 5);
    EXPECT_EQ(r.values[BAR_MADE], 1);
    EXPECT_EQ(r.values[COMMAND_ON_RELEASE], 327);
    EXPECT_EQ(r.values[COMMAND_OFF_BUTTON], 0) << "a release off the pressed button sent a command";
    EXPECT_EQ(r.values[MESSAGE_SHOWN], 1);
    EXPECT_GE(r.values[REVERTED], 900);
    EXPECT_LT(r.values[REVERTED], 3000);
    expect_ended_with_status_zero(status);
}

// ---------------------------------------------------------------- a second language
// A language is chosen in Options > Language..., then the settings are read
// next by one road: the exit, Model > Custom screen, the Options dialog, or
// the next start (which comes up in the language chosen). No road shows a
// box: the one box is the chooser's own note that the language changed.
enum { LANG_CHOSEN, LANG_ROAD_BOXES, LANG_EXIT_BOXES, LANG_GERMAN, LANG_ROAD_DONE, LANG_MARK };
enum Language_road { ROAD_EXIT, ROAD_SCREEN, ROAD_OPTIONS, ROAD_RESTART };
Language_road Road;
const char *const German_2360 = "Sprache w\xC3\xA4hlen";
std::vector<std::string> Lang_boxes;  // in the child: the texts the boxes showed

void listen_for_boxes() {
    Dialog_hooks hooks = dialog_hooks();
    // Questions (leaving the screen) are answered Yes; the boxes that only
    // tell something are listed.
    hooks.message_box = [](const char *text, const char *, unsigned style) -> int {
        const unsigned buttons = style & 0xF;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return IDYES;
        if (buttons == MB_OKCANCEL) return IDOK;
        Lang_boxes.push_back(text ? text : "");
        return IDOK;
    };
    hooks.choose_from_list = [](const char *, const char *const *names, int count, int) -> int {
        for (int i = 0; i < count; i++)
            if (strcmp(names[i], "Deutsch") == 0) return i;
        return -1;
    };
    set_dialog_hooks(hooks);
}

// The boxes since the mark, the first of them in the report's text.
int boxes_since(Program_report *r, int mark) {
    const int n = (int)Lang_boxes.size() - mark;
    if (n > 0 && !r->text[0]) snprintf(r->text, sizeof r->text, "%s", Lang_boxes[(size_t)mark].c_str());
    return n;
}

void choose_language_then_road(Program_report *r, int ms) {
    const bool ready = main_shown() && !reading() && wip_state() == 0 && !KestroTopDialog;
    if (r->phase == 0 && ready && !current_model_path().empty()) {
        listen_for_boxes();
        KestroPostMessage(main_window(), WM_COMMAND, 591, 0);  // Options > Language...
        r->phase = 1;
    } else if (r->phase == 1 && !Lang_boxes.empty() && ready) {
        // The chooser's note that the language changed.
        // (the box adds its full stop to the text)
        r->values[LANG_CHOSEN] = Lang_boxes.back().rfind(fsid2str(2361), 0) == 0;
        r->values[LANG_GERMAN] = std::string(fsid2str(2360)) == German_2360;
        if (!r->values[LANG_CHOSEN]) snprintf(r->text, sizeof r->text, "%s", Lang_boxes.back().c_str());
        r->values[LANG_MARK] = (int)Lang_boxes.size();
        if (Road == ROAD_SCREEN) KestroPostMessage(main_window(), WM_COMMAND, 527, 0);  // Model > Custom screen
        if (Road == ROAD_OPTIONS) KestroPostMessage(main_window(), WM_COMMAND, 529, 0);
        r->phase = 2;
    } else if (r->phase == 2) {
        bool done = Road == ROAD_EXIT || Road == ROAD_RESTART;
        if (Road == ROAD_SCREEN && EV.app_mode == 1 && custom_screen_window() &&
            KestroIsWindowVisible(custom_screen_window())) {
            // The screen window's File > Exit application.
            KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
            r->phase = 3;
        }
        if (Road == ROAD_OPTIONS && KestroTopDialog) {
            screenshot("language-options", 0);
            KestroSendMessage(KestroTopDialog, WM_COMMAND, IDCANCEL, 0);
            r->phase = 3;
        }
        if (done) r->phase = 3;
        give_up_after(r, ms, 30000, 3);
    } else if (r->phase == 3 && ready && EV.app_mode == 0 && main_shown()) {
        r->values[LANG_ROAD_DONE] = 1;
        r->values[LANG_ROAD_BOXES] = boxes_since(r, r->values[LANG_MARK]);
        r->values[LANG_MARK] = (int)Lang_boxes.size();
        r->phase = 4;
        quit_by_keys(ms);
    } else if (r->phase == 4) {
        quit_by_keys(ms);
    } else {
        give_up_after(r, ms, 30000, 4);
    }
}

void boxes_at_exit(Program_report *r) {
    if (r->phase == 4) r->values[LANG_EXIT_BOXES] = boxes_since(r, r->values[LANG_MARK]);
}

void restarted_in_the_language(Program_report *r, int ms) {
    if (r->phase == 0 && main_shown() && !reading() && wip_state() == 0 && !KestroTopDialog) {
        listen_for_boxes();
        r->values[LANG_GERMAN] = std::string(fsid2str(2360)) == German_2360;
        r->values[LANG_MARK] = 0;
        r->phase = 4;
        quit_by_keys(ms);
    } else if (r->phase == 4) {
        quit_by_keys(ms);
    } else {
        give_up_after(r, ms, 30000, 4);
    }
}

TEST_F(ProgramUse, AChosenLanguageLeavesNoBoxOnTheRoadsThatReadTheSettingsNext) {
    const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
    const std::string screens = std::string(KES_TEST_DATA) + "/../../models/";
    const struct {
        Language_road road;
        const char *name;
    } roads[] = {{ROAD_EXIT, "exit"}, {ROAD_SCREEN, "Model > Custom screen"}, {ROAD_OPTIONS, "Options"},
                 {ROAD_RESTART, "the next start"}};
    for (const auto &c : roads) {
        SCOPED_TRACE(c.name);
        // The program's folder holds its own language and a second one.
        Program_folder folder;
        Krf_image image;
        std::string why;
        ASSERT_TRUE(english_in_program_folder(folder, &image, &why)) << why;
        image.language = "Deutsch";
        image.texts[2360] = German_2360;
        ASSERT_TRUE(write_language(folder, image, "de.krf", &why)) << why;
        // The model with its screen file, as the bundled model is installed.
        const std::string models = folder.root + "/models/";
        std::filesystem::create_directories(models);
        std::filesystem::copy_file(model, models + "kesread.kmf");
        for (const char *file : {"kesread.kcd", "kesread.bmp"}) std::filesystem::copy_file(screens + file, models + file);

        Road = c.road;
        Program_run run;
        run.command_line = "\"" + models + "kesread.kmf\"";
        run.home = folder.home;
        run.as_kestro = true;
        run.step = choose_language_then_road;
        run.end = boxes_at_exit;
        run.timeout_ms = 120000;
        Program_report r;
        int status = -1;
        ASSERT_TRUE(run_program_scenario(run, &r, &status));
        EXPECT_EQ(r.phase, 4);
        EXPECT_EQ(r.values[LANG_CHOSEN], 1) << r.text;
        EXPECT_EQ(r.values[LANG_GERMAN], 1);
        EXPECT_EQ(r.values[LANG_ROAD_DONE], 1);
        EXPECT_EQ(r.values[LANG_ROAD_BOXES], 0) << r.text;
        EXPECT_EQ(r.values[LANG_EXIT_BOXES], 0) << r.text;
        expect_ended_with_status_zero(status);
        EXPECT_NE(slurp(folder.home + "/.kesread").find("\nLangFile=de.krf\n"), std::string::npos);
        if (c.road != ROAD_RESTART) continue;

        run.step = restarted_in_the_language;
        ASSERT_TRUE(run_program_scenario(run, &r, &status));
        EXPECT_EQ(r.phase, 4);
        EXPECT_EQ(r.values[LANG_GERMAN], 1);
        EXPECT_EQ(r.values[LANG_EXIT_BOXES], 0) << r.text;
        expect_ended_with_status_zero(status);
    }
}

}  // namespace
