// Simulating from the main window as a user does: the program runs on the
// bundled model, the Simulate button is clicked, the run file appears,
// enters the runs list and holds the values the headless driver computes;
// a second click asks before the file is replaced (both answers; "No" offers the save dialog); a run name whose
// file cannot be written is told in a box, then the save dialog offers another; the
// menu's simulate key runs with the typed run name; and the Stop button
// ends a long run of a 10,000-variable model with a readable partial file
// while the window stays responsive, listed as stopped; slider moves in
// live mode while the model is closed and read again from the File menu
// end live mode first and leave the model's values as the file has them.
#include <gtest/gtest.h>

#include <wx/filedlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/progress.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/tooltips.h"
#include "shell/live_sim.h"
#include "shell/recent_models.h"
#include "runtime/errors.h"
#include "sketch/sketch_window.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "shell/workbench.h"
#include "tests/support/window_manager.h"
#include "tools/text/var_names.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_model_program("kes_simwin", &Dir));

// Answers the next modal question with a click on the button once the
// window manager has placed it (a timer: questions run their own event
// loop). A click aimed before then, or one a loaded display lost, leaves
// the question up: it is clicked again while it stays.
struct Answerer {
    int button = 0;
    HWND dialog = nullptr;  // the question answered
    Stillness placed;
    long long clicked_at = 0;
    int asked = 0;
    bool clicked = false;
} Answer;

// A save dialog that comes while questions are answered (the one offered
// after "No" to replacing a run file) is cancelled.
int File_dialogs_cancelled = 0;

void answer_timer(HWND, UINT, WPARAM, LPARAM) {
    if (Answer.button && Running_file_dialog && Running_file_dialog->IsShown()) {
        File_dialogs_cancelled++;
        Running_file_dialog->EndModal(wxID_CANCEL);
        return;
    }
    HWND d = KestroTopDialog;
    if (!Answer.button || !d || !KestroIsWindow(d)) return;
    if (!Answer.dialog) {
        Answer.dialog = d;
        Answer.asked++;
    }
    if (d != Answer.dialog) return;  // one question for each answer
    wxWindow *b = wx_of(KestroGetDlgItem(d, Answer.button));
    const long long now = now_ms();
    if (!b || !Answer.placed.still_for(d, now, 300)) return;
    if (Answer.clicked && now - Answer.clicked_at < 2000) return;
    Answer.clicked = true;
    Answer.clicked_at = now;
    wxUIActionSimulator sim;
    sim.MouseMove(b->GetScreenPosition() + wxPoint(b->GetSize().GetWidth() / 2, b->GetSize().GetHeight() / 2));
    sim.MouseClick();
}

void answer_next_question(int button) {
    Answer = Answerer{};
    Answer.button = button;
}

const int SIMULATE_ROW = 11;

// Types the run name into the toolbar's field as a user does.
bool type_run_name(const char *name) { return type_into_field(toolbar_run_name_field(), name); }

void click_simulate() { click_toolbar_row(SIMULATE_ROW); }

bool run_over() { return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window(); }

std::vector<std::string> listed_runs() {
    std::vector<std::string> names;
    for (const Run_entry &e : model_runs((Block_slot)GV.model)->entries) names.push_back(e.name);
    return names;
}

std::vector<float> series(const std::string &run_file, const char *variable) { return run_series(run_file, variable); }

struct File_id {
    ino_t inode = 0;
    std::string bytes;
};
File_id file_id(const std::string &path) {
    struct stat s{};
    if (stat(path.c_str(), &s) != 0) return {};
    return File_id{s.st_ino, slurp(path)};
}

class Simulate_window : public ::testing::Test {
protected:
    void SetUp() override {
        timer_ = KestroSetTimer(nullptr, 0, 50, answer_timer);
        answer_next_question(0);
        run_name_ = current_run_setup().run_name;
        runs_ = std::make_unique<Loaded_runs_restored>((Block_slot)GV.model);
    }
    // Each test leaves the bundled model current under the run name it
    // found, with the runs it found loaded, as the tests after it expect,
    // whichever model it opened.
    void TearDown() override {
        KestroKillTimer(nullptr, timer_);
        EXPECT_TRUE(pump_until(run_over, 20000));
        runs_.reset();
        const std::string model = Dir + "/kesread.kmf";
        if (current_model_path() != model) {
            EXPECT_EQ(_read_model(1, 0, model.c_str(), nullptr), 1);
            EXPECT_TRUE(pump_until([&] { return current_model_path() == model && wait_for_model_reads(0); }, 30000));
        }
        current_run_setup().run_name = run_name_;
        get_set_tbrunname(1);
    }
    uintptr_t timer_ = 0;
    std::string run_name_;
    std::unique_ptr<Loaded_runs_restored> runs_;
};

TEST_F(Simulate_window, TheSimulateButtonWritesTheRunListsItAndMatchesTheHeadlessDriver) {
    const std::string run = Dir + "/Current.kdf";
    // A run of that name an earlier test made goes first.
    const char *current = "Current";
    if (find_listed_run((Block_slot)GV.model, run.c_str()) >= 0) _set_runs((Block_slot)GV.model, -1, &current, 1);
    std::filesystem::remove(run);
    current_run_setup().run_name = "Current";
    set_toolbar_field(toolbar_run_name_field(), "Current");
    click_simulate();
    ASSERT_TRUE(pump_until([&] { return run_over() && std::filesystem::exists(run); }, 20000));
    ASSERT_TRUE(pump_until([] { return !listed_runs().empty(); }, 5000));
    EXPECT_EQ(listed_runs()[0], "Current");

    std::string reference = Dir + "/reference";
    std::filesystem::create_directories(reference);
    ASSERT_EQ(run_program("kesrun", {Dir + "/kesread.kmf", "--out", reference, "--run", "ref"}, reference), 0);
    for (const char *variable : {"Population", "births", "deaths"}) {
        SCOPED_TRACE(variable);
        std::vector<float> ours = series(run, variable), theirs = series(reference + "/ref.kdf", variable);
        ASSERT_GT(ours.size(), 10u);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); i++)
            ASSERT_EQ(__builtin_bit_cast(uint32_t, ours[i]), __builtin_bit_cast(uint32_t, theirs[i])) << i;
    }
}

TEST_F(Simulate_window, ASecondClickAsksBeforeTheRunFileIsReplaced) {
    const std::string run = Dir + "/Current.kdf";
    if (!std::filesystem::exists(run)) {
        click_simulate();
        ASSERT_TRUE(pump_until([&] { return run_over() && std::filesystem::exists(run); }, 20000));
    }
    const File_id before = file_id(run);
    ASSERT_NE(before.inode, 0u);

    // No: the save dialog offers another name; cancelled, nothing is written.
    answer_next_question(IDNO);
    File_dialogs_cancelled = 0;
    click_simulate();
    ASSERT_TRUE(pump_until([] { return Answer.clicked && File_dialogs_cancelled == 1 && run_over(); }, 20000));
    EXPECT_EQ(Answer.asked, 1);
    File_id after_no = file_id(run);
    EXPECT_EQ(after_no.inode, before.inode);
    EXPECT_EQ(after_no.bytes, before.bytes);

    // Yes: the run is written again (a new file takes the name) and listed once.
    answer_next_question(IDYES);
    click_simulate();
    ASSERT_TRUE(pump_until([] { return Answer.clicked && run_over(); }, 20000));
    EXPECT_EQ(Answer.asked, 1);
    File_id after_yes = file_id(run);
    EXPECT_NE(after_yes.inode, before.inode);
    EXPECT_EQ(after_yes.bytes.size(), before.bytes.size());
    const std::vector<std::string> listed = listed_runs();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Current"), 1);
}

TEST_F(Simulate_window, TheMenusSimulateKeyRunsWithTheTypedRunName) {
    const std::string run = Dir + "/typed.kdf";
    ASSERT_TRUE(type_run_name("typed"));
    wxUIActionSimulator sim;
    sim.Char(WXK_F5);  // the main menu's Simulate (command 500: the new run first), asking nothing
    ASSERT_TRUE(pump_until([&] { return run_over() && std::filesystem::exists(run); }, 20000));
    ASSERT_FALSE(listed_runs().empty());
    EXPECT_EQ(listed_runs()[0], "typed");
    EXPECT_EQ(current_run_setup().run_name, "typed");
}

// A run name being typed stays when the main window is made small and
// large again (the toolbar is laid out anew at each width), and F5 runs
// under it.
TEST_F(Simulate_window, ARunNameTypedStaysThroughResizes) {
    const std::string run = Dir + "/zzz.kdf";
    std::filesystem::remove(run);
    ASSERT_TRUE(type_run_name("zzz"));
    HWND field = toolbar_run_name_field();
    wxUIActionSimulator sim;
    ASSERT_TRUE(pump_until([&] {
        char text[64] = {};
        get_window_text(field, text, sizeof text);
        return std::string(text) == "zzz";
    }, 5000));
    wxWindow *main = wx_of(main_window());
    const wxSize was = main->GetSize();
    for (wxSize size : {wxSize(600, 400), was}) {
        main->SetSize(size);
        ASSERT_TRUE(pump_until([&] { return main->GetSize() == size; }, 5000));
        // The toolbar laid out again keeps the text, looked at for a while.
        char text[64] = {};
        EXPECT_TRUE(holds_for([&] {
            get_window_text(toolbar_run_name_field(), text, sizeof text);
            return std::string(text) == "zzz";
        }, 300)) << size.GetWidth() << ": " << text;
    }
    KestroSetFocus(field);
    ASSERT_TRUE(pump_until([&] { return has_keyboard(field) && frame_has_keyboard(field); }, 5000))
        << "the field has no keyboard";
    sim.Char(WXK_F5);
    ASSERT_TRUE(pump_until([&] { return run_over() && std::filesystem::exists(run); }, 20000));
    EXPECT_EQ(current_run_setup().run_name, "zzz");
}

// A run name whose file cannot be written (a folder has its name): a box
// names the file and why, then the save dialog offers another name, and
// the run is written under the name chosen there.
TEST_F(Simulate_window, AnUnwritableRunNameIsToldThenTheSaveDialogOffersAnother) {
    std::filesystem::create_directory(Dir + "/blocked.kdf");
    const std::string chosen = Dir + "/chosen.kdf";
    ASSERT_TRUE(type_run_name("blocked"));
    wxUIActionSimulator sim;

    // The box is read, seen and closed; then the dialog is seen and given
    // the other name.
    std::string box_text, dialog_title;
    bool box_closed = false, dialog_answered = false;
    wxTimer driver;
    Stillness box_placed;
    long long dialog_seen_at = 0;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        char buffer[2048];
        HWND box = KestroTopDialog;
        if (!box_closed && box && KestroIsWindow(box) && get_dlg_item_text(box, 515, buffer, sizeof buffer) >= 0) {
            if (!box_placed.still_for(box, now_ms(), 500)) return;
            box_text = buffer;
            screenshot("unwritable_run_box", 0);
            box_closed = true;
            KestroSendMessage(box, WM_COMMAND, IDOK, 0);
            return;
        }
        wxFileDialog *d = Running_file_dialog && Running_file_dialog->IsShown() ? Running_file_dialog : nullptr;
        if (!box_closed || dialog_answered || !d) return;
        // Looked at once it has been up a while, drawn.
        if (!dialog_seen_at) dialog_seen_at = now_ms();
        if (now_ms() - dialog_seen_at < 1000) return;
        dialog_answered = true;
        dialog_title = d->GetMessage().utf8_str().data();
        screenshot("unwritable_run_save_dialog", 0);
        d->SetDirectory(wxString::FromUTF8(Dir));
        d->SetFilename("chosen.kdf");
        sim.MouseMove(d->GetScreenPosition() + wxPoint(d->GetSize().GetWidth() / 2, d->GetSize().GetHeight() / 2));
        sim.Char(WXK_RETURN);
    });
    driver.Start(100);
    click_simulate();
    const bool ended = pump_until([&] { return dialog_answered && run_over() && std::filesystem::exists(chosen); },
                                  30000);
    driver.Stop();
    ASSERT_TRUE(box_closed) << "no box";
    EXPECT_NE(box_text.find("blocked.kdf"), std::string::npos) << box_text;
    EXPECT_NE(box_text.find(strerror(EISDIR)), std::string::npos) << box_text;
    ASSERT_TRUE(dialog_answered) << "no save dialog after the box";
    EXPECT_EQ(dialog_title, fsid2str(573));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(std::filesystem::is_directory(Dir + "/blocked.kdf"));
    const std::vector<std::string> listed = listed_runs();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "chosen"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "blocked"), listed.end());
}

TEST_F(Simulate_window, AButtonsTipShowsAfterTheDelayAndGoesWhenThePointerLeaves) {
    wxUIActionSimulator sim;
    ASSERT_TRUE(pointer_moved_to(toolbar_point(SIMULATE_ROW) + wxPoint(0, 200)));
    vtooltip_clear(1);
    const long long start = now_ms();
    sim.MouseMove(toolbar_point(SIMULATE_ROW));
    // Not before the delay, looked at all along.
    EXPECT_TRUE(holds_for([] { return tooltip_state() != TIP_HOVER; }, 500));
    ASSERT_TRUE(pump_until([] { return tooltip_state() == TIP_HOVER; }, 3000));
    const long long shown_after = now_ms() - start;
    EXPECT_GE(shown_after, 900);
    HWND tip = tooltip_window();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(KestroIsWindowVisible(tip));
    char text[200] = "";
    get_window_text(tip, text, sizeof text);
    EXPECT_STREQ(text, fsid2str(2249));
    // On the screen, just below the pointer, as wide as its text.
    RECT where{};
    ASSERT_TRUE(KestroGetWindowRect(tip, &where));
    const wxPoint pointer = toolbar_point(SIMULATE_ROW);
    EXPECT_GE(where.top, pointer.y + 20);
    EXPECT_LE(where.top, pointer.y + 40);
    EXPECT_GT(where.right - where.left, 20);
    EXPECT_GT(where.bottom - where.top, 8);

    sim.MouseMove(toolbar_point(SIMULATE_ROW) + wxPoint(0, 200));
    ASSERT_TRUE(pump_until([tip] { return !KestroIsWindowVisible(tip); }, 2000));
    EXPECT_NE(tooltip_state(), TIP_HOVER);
}

TEST_F(Simulate_window, TheLiveButtonStartsLiveSimulationAndItsLeaveButtonEndsIt) {
    const int live_row = 12, leave_row = 36;
    answer_next_question(IDYES);  // the run file of the run name exists
    click_toolbar_row(live_row);
    ASSERT_TRUE(pump_until([] { return live_thread_running() && GV.running == 2 && live_wait_idle(0); }, 20000));
    EXPECT_EQ(toolbar_mode(), TB_LIVE);
    EXPECT_EQ(GV.sim_phase.load(), 3);
    const std::vector<int> shown = toolbar_shown_rows();
    EXPECT_NE(std::find(shown.begin(), shown.end(), leave_row), shown.end());

    kestro_app_pump(600);  // not a double click
    click_toolbar_row(leave_row);
    ASSERT_TRUE(pump_until([] { return !live_thread_running() && toolbar_mode() == TB_NORMAL; }, 20000));
    EXPECT_EQ(GV.running.load(), 0);
    EXPECT_EQ(GV.sim_phase.load(), 0);
}

// The sketch window of the current model, or null.
Sketch_frame *current_sketch() {
    for (int i = 0; i < sketch_frame_count(); i++)
        if (Sketch_frame *s = sketch_of(sketch_frame_at(i)))
            if (s->w.model && s->w.model == (Block_slot)GV.model) return s;
    return nullptr;
}

// Diagram windows (not boxes of other windows) showing another model than
// the current one: those of a closed model that stayed open.
int stale_diagrams() {
    int stale = 0;
    for (int i = 0; i < sketch_frame_count(); i++)
        if (Sketch_frame *s = sketch_of(sketch_frame_at(i)))
            if (!s->hosted && s->w.model != (Block_slot)GV.model) stale++;
    return stale;
}

// The model's own values (what saving the model writes).
std::vector<float> own_values() {
    Block_slot st = (Block_slot)GV.model;
    const Model_header *hd = model_header(st);
    const float *v = (const float *)st_words(hd->values);
    return v ? std::vector<float>(v, v + hd->n_level_slots + hd->n_other_slots) : std::vector<float>();
}

// The File menu's first recent model: the bundled model read again.
void reopen_from_file_menu() {
    KestroSendMessage(main_window(), WM_COMMAND, RECENT_MODEL_FIRST_ID, 0);
}

// The diagram window of the current model, or null.
HWND current_diagram() {
    Sketch_frame *s = current_sketch();
    return s ? s->frame : nullptr;
}

// The model read again is current with its diagram open (the program's
// idle work opens it, as kestro's does), and the diagram of the model it
// replaced is gone with that model. (The model read again may take the
// freed model's slot: the diagram tells them apart.)
bool model_ready(HWND old_diagram) {
    sketch_follow_current_model();
    return !KestroIsWindow(old_diagram) && current_model_path() == Dir + "/kesread.kmf" &&
           wait_for_model_reads(0) && current_sketch() != nullptr;
}

// Under a window manager, as users run it: a diagram window opened for the
// model read again waits for its frame to reach the screen before it takes
// the focus, and the program goes on meanwhile.
TEST_F(Simulate_window, SliderMovesWhileTheModelIsClosedAndReopenedFromTheFileMenuLoseNothing) {
    const std::string model = Dir + "/kesread.kmf";
    ASSERT_EQ(recent_models()->slots[0], model);
    // A fresh read gives the file's values.
    ASSERT_TRUE(pump_until([] {
        sketch_follow_current_model();
        return current_diagram() != nullptr;
    }));
    HWND old = current_diagram();
    reopen_from_file_menu();
    ASSERT_TRUE(pump_until([&] { return model_ready(old); }, 30000));
    EXPECT_EQ(stale_diagrams(), 0) << "a diagram of the closed model stayed open";
    const std::vector<float> file_values = own_values();
    ASSERT_FALSE(file_values.empty());
    int moves = 0, reopened = 0;
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        Sketch_frame *s = current_sketch();
        ASSERT_NE(s, nullptr);
        get_set_tbrunname(1);
        // The run file of the run name exists (it stays until live mode
        // ends): replacing it is asked about.
        answer_next_question(IDYES);
        // The Simulate menu's live command (the diagram may stand over the toolbar).
        KestroPostMessage(main_window(), WM_COMMAND, SIM_LIVE, 0);
        ASSERT_TRUE(pump_until([&] { return GV.running == 2 && live_wait_idle(0) && s->live && !s->sliders.empty(); },
                               20000))
            << GV.running << " " << (int)GV.sim_phase << " " << s->live << " " << s->sliders.size() << " "
            << toolbar_mode();
        live_counts_reset();
        KestroPostMessage(s->area, SKETCH_SLIDER_COMMAND, (WPARAM)SLIDER_NEXT, 0);
        for (int i = 0; i < 25; i++, moves++) {
            KestroPostMessage(s->area, SKETCH_SLIDER_COMMAND, (WPARAM)(i % 4 < 2 ? SLIDER_UP : SLIDER_DOWN), 0);
            kestro_app_pump(15);  // the pace of a held arrow key, each move handled before the next
        }
        EXPECT_GE(live_counts().requests, 20);  // each move asked for a re-run
        if (round == 3) break;
        // Right after the moves, re-runs under way: the model is read again,
        // once the user agrees to leave live simulation.
        old = current_diagram();
        if (Answer.clicked) answer_next_question(IDYES);
        reopen_from_file_menu();
        reopened++;
        ASSERT_TRUE(pump_until([&] { return model_ready(old); }, 30000))
            << KestroIsWindow(old) << " " << current_model_path() << " " << wait_for_model_reads(0) << " "
            << (current_sketch() != nullptr) << " " << sketch_frame_count();
        EXPECT_FALSE(live_thread_running());
        EXPECT_EQ(GV.sim_phase.load(), 0);
        EXPECT_EQ(GV.running.load(), 0);
        EXPECT_EQ(own_values(), file_values);
        EXPECT_EQ(stale_diagrams(), 0) << "a diagram of the closed model stayed open";
        if (round == 0) screenshot("reopened_during_live", 0);
    }
    // The last round stays live to its end; leaving gives the model back
    // with its own values as the file has them.
    Sketch_frame *s = current_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
    screenshot("live_after_reopening", 0);
    EXPECT_EQ(stop_simprep(0), 1);
    ASSERT_TRUE(pump_until([] { return !live_thread_running() && toolbar_mode() == TB_NORMAL; }, 20000));
    EXPECT_EQ(own_values(), file_values);
    EXPECT_EQ(reopened, 3);
    EXPECT_EQ(moves, 100);
    RecordProperty("slider_moves_across_reopenings", moves);
    // The diagram opened under the window manager keeps its framed place
    // over the toolbar once the manager is gone: the next tests click there.
    EXPECT_EQ(close_a_sketch(current_sketch()), 1);
}

// A bar graph opened while a run goes on: its bars of the run grow with
// it, save by save, and at the run's end show the run's file.
TEST_F(Simulate_window, ABarGraphOpenedDuringARunFollowsItAndEndsOnTheRunsFile) {
    const std::string folder = Dir + "/slow";
    std::filesystem::create_directories(folder);
    auto entry = [](const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; };
    // 60 saves, 50 ms each.
    spit(folder + "/slow.kmt", "{UTF-8}\n" + entry("place : north, south, east") +
                                   entry("g[place] = 0.01, 0.03, 0.05") +
                                   entry("x[place] = INTEG(g[place] * x[place], 10)") + entry("INITIAL TIME = 0") +
                                   entry("FINAL TIME = 60") + entry("TIME STEP = 1") + entry("SAVEPER = 1") +
                                   entry("SIMULATION PAUSE = 0.05"));
    ASSERT_EQ(run_program("kmt2kmf", {folder + "/slow.kmt", folder + "/slow.kmf"}, folder), 0);
    ASSERT_EQ(_read_model(1, 0, (folder + "/slow.kmf").c_str(), nullptr), 1);
    ASSERT_TRUE(pump_until([&] { return current_model_path() == folder + "/slow.kmf" && wait_for_model_reads(0); },
                           30000));
    get_set_tbrunname(1);
    select_every_subscript((Block_slot)GV.model, true);  // a bar for every place
    ASSERT_EQ(_set_wb_item("x[place]", 0, 8, 0, nullptr), 1);
    click_simulate();
    ASSERT_TRUE(pump_until([] { return progress_window() != nullptr && GV.sim_phase > 4; }, (int)(10000 * Slow_build_factor)));
    ASSERT_TRUE(sim_dispatch_busy()) << "the run ended before the bars opened";
    HWND bar = bar_tool((Block_slot)GV.model);
    ASSERT_NE(bar, nullptr);
    Tool_instance *t = tool_of_window(bar);
    ASSERT_NE(t, nullptr);
    auto *tool = (Bar_tool *)t->part;
    EXPECT_EQ(wip_graph_count(), 1);
    ASSERT_EQ(tool->bars.live_slots.size(), 3u);
    // The bar of east grows while the run goes on; the window is redrawn with it.
    auto east = [&] {
        std::lock_guard<std::recursive_timed_mutex> hold(t->mutex);
        return tool->bars.scale_min + tool->bars.heights[2] * (tool->bars.scale_max - tool->bars.scale_min) / 10000;
    };
    const double first = east();
    ASSERT_TRUE(pump_until([&] { return east() > first * 1.2; }, 10000)) << first;
    screenshot("bar_following_run", 0);
    ASSERT_TRUE(pump_until(run_over, 20000));
    // At the end: the run's file, no bar follows any more.
    EXPECT_EQ(wip_graph_count(), 0);
    EXPECT_TRUE(tool->bars.live_slots.empty());
    std::vector<float> file = series(folder + "/Current.kdf", "x[east]");
    ASSERT_EQ(file.size(), 61u);
    const Bar_part &b = tool->bars;
    EXPECT_EQ(b.heights[2], (int)((file.back() - b.scale_min) * 10000 / (b.scale_max - b.scale_min)));
    EXPECT_GE(b.scale_max, file.back());
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }));
    screenshot("bar_after_run", 0);
    KestroSendMessage(bar, WM_COMMAND, TOOL_CMD_CLOSE, 0);
}

std::string big_model(int variables) {
    auto entry = [](const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; };
    std::string text = "{UTF-8}\n" + entry("Stock = INTEG(inflow, 1)") + entry("inflow = Stock * 1e-006");
    for (int i = 1; i <= variables - 2; i++)
        text += entry("v" + std::to_string(i) + " = Stock + " + std::to_string(i));
    return text + entry("INITIAL TIME = 0") + entry("FINAL TIME = 1e+006") + entry("TIME STEP = 1") +
           entry("SAVEPER = 1000");
}

// Makes the 10,000-variable model (once) and opens it.
void open_big_model() {
    const std::string folder = Dir + "/big";
    if (!std::filesystem::exists(folder + "/big.kmf")) {
        std::filesystem::create_directories(folder);
        spit(folder + "/big.kmt", big_model(10000));
        ASSERT_EQ(run_program("kmt2kmf", {folder + "/big.kmt", folder + "/big.kmf"}, folder), 0);
    }
    if (current_model_path() != folder + "/big.kmf") {
        ASSERT_EQ(_read_model(1, 0, (folder + "/big.kmf").c_str(), nullptr), 1);
        ASSERT_TRUE(pump_until([&] { return current_model_path() == folder + "/big.kmf" && wait_for_model_reads(0); },
                               30000));
    }
    get_set_tbrunname(1);
}

// The run just started has its progress window up and has begun its time
// steps (setting a big model up takes long in checked builds): the progress
// shows the time loop's start or, soon after, a save.
bool steps_begun() {
    if (!pump_until([] { return progress_window() != nullptr; }, (int)(10000 * Slow_build_factor))) return false;
    return pump_until(
        [] {
            const std::string text = progress_text();
            return text.rfind("Simulating from time", 0) == 0 || text.rfind(fsid2str(1071), 0) == 0;
        },
        60000);
}

// Marks the gaps between ticks of a timer on the window thread.
struct Ticks {
    long long last = 0;
    long long worst = 0;
    bool on = false;
} Tick;
void tick_timer(HWND, UINT, WPARAM, LPARAM) {
    long long t = now_ms();
    if (Tick.on && Tick.last && t - Tick.last > Tick.worst) Tick.worst = t - Tick.last;
    Tick.last = t;
}

TEST_F(Simulate_window, StopEndsALongRunOfABigModelWithAReadablePartialFileAndTheWindowKeepsResponding) {
    const std::string folder = Dir + "/big";
    open_big_model();
    // The big model keeps the run name another test gave it.
    current_run_setup().run_name = "Current";
    get_set_tbrunname(1);

    uintptr_t ticks = KestroSetTimer(nullptr, 0, 20, tick_timer);
    Tick = Ticks{};
    click_simulate();
    // Stopped while it sets up, a run ends with nothing saved: the steps
    // must have begun for a partial file.
    ASSERT_TRUE(steps_begun()) << progress_text();
    Tick.on = true;
    kestro_app_pump(1500);  // the run goes on; the window keeps handling its events
    Tick.on = false;
    screenshot("simulation_progress", 0);
    ASSERT_TRUE(sim_dispatch_busy()) << "the run ended before it could be stopped";
    wxWindow *stop = wx_of(KestroGetDlgItem(progress_window(), PROGRESS_STOP_BUTTON));
    ASSERT_NE(stop, nullptr);
    wxUIActionSimulator sim;
    sim.MouseMove(stop->GetScreenPosition() + wxPoint(stop->GetSize().GetWidth() / 2, stop->GetSize().GetHeight() / 2));
    sim.MouseClick();
    const long long stopped_at = now_ms();
    ASSERT_TRUE(pump_until(run_over, 30000));
    const long long stop_ms = now_ms() - stopped_at;
    KestroKillTimer(nullptr, ticks);
    RecordProperty("worst_ui_gap_ms_during_run", (int)Tick.worst);
    RecordProperty("ms_from_stop_to_end", (int)stop_ms);
    EXPECT_LT(Tick.worst, 250 * Slow_build_factor);

    const std::string run = folder + "/Current.kdf";
    ASSERT_TRUE(std::filesystem::exists(run));
    std::vector<float> stock = series(run, "Stock");
    EXPECT_GT(stock.size(), 0u);
    EXPECT_LT(stock.size(), 1001u);  // stopped before FINAL TIME
    std::vector<float> last = series(run, "v9998");
    ASSERT_EQ(last.size(), stock.size());
    for (size_t i = 0; i < stock.size(); i++) EXPECT_EQ(last[i], stock[i] + 9998.0f) << i;
    ASSERT_FALSE(listed_runs().empty());
    EXPECT_EQ(listed_runs()[0], "Current");
    // The list says the run was stopped, and when.
    const Run_entry &e = model_runs((Block_slot)GV.model)->entries[0];
    EXPECT_NE(e.stopped_at, NA);
    EXPECT_LT(e.stopped_at, e.end);
    EXPECT_NE(run_list_label(e), e.name);
}

TEST_F(Simulate_window, QuittingDuringARunEndsTheRunBeforeAnythingIsFreed) {
    open_big_model();  // its run takes minutes
    const std::string run = Dir + "/big/quit.kdf";
    current_run_setup().run_name = "quit";
    get_set_tbrunname(1);
    click_simulate();
    // Quit once the steps have begun.
    ASSERT_TRUE(steps_begun()) << progress_text();
    ASSERT_TRUE(sim_dispatch_busy());
    EXPECT_EQ(end_simulations(10000), 1);
    EXPECT_FALSE(sim_dispatch_busy());
    ASSERT_TRUE(pump_until(run_over, 10000));
    std::vector<float> stock = series(run, "Stock");
    EXPECT_GT(stock.size(), 0u);
    EXPECT_LT(stock.size(), 1001u);
}

}  // namespace
