// The model's own screen, opened by Model > Custom screen and left by the
// screen's File > Exit application, as a user goes through the menus with
// the keyboard under a window manager: the program comes back with the one
// model and the one diagram it had, the runs loaded before loaded again;
// the screen's Simulate writes the run named in its Next run box; and from
// live simulation the screen asks first, as leaving live mode does.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "screens/command_thread.h"
#include "screens/screen_internal.h"
#include "screens/screen_lock.h"
#include "screens/screen_window.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "sketch/sketch_window.h"
#include "tests/support/file_helpers.h"
#include "tests/support/menu_watch.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/run_series.h"
#include "tests/support/screens_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"
#include "tests/support/window_menu_entries.h"
#include "tests/support/xdotool.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

// The program as kestro runs it on a copy of the bundled model, with its
// screen file and picture beside it.
const auto *Env = ::testing::AddGlobalTestEnvironment(
    new Program_with_screens("kes_screen_trip", &Dir, {"kesread.kcd", "kesread.bmp"}));

const int Wait_ms = (int)(20000 * std::min(Slow_build_factor, 4.0));
const char *const Main_title = "Kestro - ", *const Screen_title = "Kestro Application Environment";

bool idle() {
    return !sim_dispatch_busy() && EV.work_count.load() == 0 && CV.dispatch_count.load() == 0 &&
           wait_for_model_reads(0);
}

// The diagram windows (not boxes on a screen).
std::vector<const Sketch_frame *> diagrams() {
    std::vector<const Sketch_frame *> found;
    for (int k = 0; k < sketch_frame_count(); k++)
        if (const Sketch_frame *s = sketch_of(sketch_frame_at(k)); s && !s->hosted) found.push_back(s);
    return found;
}

// The window manager's id of this process's shown window whose title
// starts so; 0 when there is none.
unsigned long frame_id(const std::string &title) {
    for (const Managed_window &m : managed_windows(getpid()))
        if (m.viewable && m.title.rfind(title, 0) == 0) return m.id;
    return 0;
}

// Brings the frame titled so to the front, opens a menu of its bar with
// Alt and the menu's letter and, once the watch sees the menu open, types
// the keys (none: the menu stays open). False when the menu did not open.
bool through_menu(const char *title, const char *menu_key, const char *keys, Menu_watch *watch) {
    // A key that reached the frame before the window manager gave it the
    // keyboard is lost: the frame is brought up and the key typed again.
    for (int tries = 0; tries < 3 && !watch->open; tries++) {
        unsigned long id = 0;
        if (!pump_until([&] { return (id = frame_id(title)) != 0; }, Wait_ms)) return false;
        if (!xdotool("windowactivate --sync " + std::to_string(id))) continue;
        if (!pump_until([&] { return focus_within(id); }, Wait_ms / 3)) continue;
        if (xdotool(std::string("key --clearmodifiers ") + menu_key)) pump_until([&] { return watch->open; }, Wait_ms / 3);
    }
    if (!watch->open) return false;
    return !keys || xdotool(std::string("key --clearmodifiers ") + keys);
}

// Model > Custom screen: the last item of the Model menu but one.
bool model_custom_screen() {
    Menu_watch watch(main_window());
    return through_menu(Main_title, "alt+m", "End Up Return", &watch);
}

// The screen's File > Exit application.
bool screen_exit_application() {
    Menu_watch watch(custom_screen_window());
    return through_menu(Screen_title, "alt+f", "x", &watch);
}

// The model's own screen stands, its commands done.
bool model_screen_shown() {
    HWND w = custom_screen_window();
    if (!w || !KestroIsWindowVisible(w) || EV.app_mode != 1 || !idle()) return false;
    Screen_lock lock(0);
    if (!lock.held() || !current_screen()) return false;
    return std::string(current_screen()->name, strnlen(current_screen()->name, 14)) == "MAIN";
}

bool screen_left() {
    HWND w = custom_screen_window();
    return EV.app_mode == 0 && (!w || !KestroIsWindowVisible(w)) && KestroIsWindowVisible(main_window()) && idle();
}

// The control of the current screen's object of that type (and text).
HWND screen_control(int type, const char *text = nullptr) {
    Screen_lock lock(0);
    CustomScreen *s = lock.held() ? current_screen() : nullptr;
    Block_slot objects = screen_objects(s);
    for (uint32_t i = s ? s->first_object : 0; i && objects;) {
        ScreenObject *o = screen_object(objects, i);
        if (!o) break;
        if (o->type == type && (!text || std::string(screen_text(objects, o->text)) == text)) return object_control(o);
        i = o->next;
    }
    return nullptr;
}

// A click with the mouse at the middle of the window.
void click_middle(HWND window) {
    wxWindow *wx = wx_of(window);
    if (!wx) return;
    pointer_seen_at(window, wx->GetScreenPosition() + wx->GetSize() / 2);
    wxUIActionSimulator().MouseClick();
}

// Types the run's name into the screen's Next run box and clicks its
// Simulate button; true once the run's file is there.
bool simulate_from_screen(const std::string &run) {
    HWND box = screen_control(SO_MODRUNNAME);
    HWND button = screen_control(SO_BUTTON, "Simulate");
    if (!box || !button) return false;
    click_middle(box);
    if (!pump_until([&] { return KestroGetFocus() == box; }, Wait_ms)) return false;
    wxUIActionSimulator sim;
    sim.Char('a', wxMOD_CONTROL);
    sim.Text(run.c_str());
    if (!pump_until([&] {
            char typed[64] = {};
            get_window_text(box, typed, sizeof typed);
            return run == typed;
        }, Wait_ms))
        return false;
    click_middle(button);
    return pump_until([&] { return idle() && GV.sim_phase <= 4 && std::filesystem::exists(Dir + "/" + run + ".kdf"); },
                      Wait_ms * 2);
}

// What the current screen's first object of that type (and text) shows.
Prepared_object shown_by(int type, const char *text = nullptr) {
    Screen_lock lock(0);
    CustomScreen *s = lock.held() ? current_screen() : nullptr;
    Prepared_object found;
    bool seen = false;
    if (s)
        each_object(s, [&](uint32_t index, ScreenObject &o, Block_slot objects) {
            if (seen || o.type != type || (text && std::string(screen_text(objects, o.text)) != text)) return;
            seen = true;
            auto it = SS_shown.prepared.find(index);
            if (it != SS_shown.prepared.end()) found = it->second;
        });
    return found;
}

std::vector<std::string> loaded_runs(Block_slot model) {
    std::vector<std::string> names;
    for (const Run_entry &e : model_runs(model)->entries) names.push_back(e.name);
    return names;
}

TEST(Screen_round_trip, TheModelsScreenLeavesTheModelItsDiagramAndItsRunsAsTheyWere) {
    ASSERT_TRUE(xdotool_present()) << "xdotool is not installed";
    ASSERT_TRUE(pump_until([] { return idle() && diagrams().size() == 1 && KestroIsWindowVisible(diagrams()[0]->frame); },
                           Wait_ms));
    const auto model = (Block_slot)GV.model;
    ASSERT_EQ(diagrams()[0]->w.model, model);
    // Two runs loaded before the screen.
    const std::vector<std::string> runs = {"first", "second"};
    for (const std::string &run : runs) {
        ASSERT_EQ(run_program("kesrun", {Dir + "/kesread.kmf", "--out", Dir, "--run", run}, Dir), 0);
        ASSERT_EQ(_load_run(model, -2, (Dir + "/" + run + ".kdf").c_str(), 1, 0), 1);
    }
    ASSERT_EQ(loaded_runs(model), runs);

    for (int trip = 1; trip <= 3; trip++) {
        SCOPED_TRACE("round trip " + std::to_string(trip));
        ASSERT_TRUE(model_custom_screen());
        ASSERT_TRUE(pump_until(model_screen_shown, Wait_ms)) << "the screen did not come";
        if (trip == 1) screenshot("screen_trip_shown", 300);
        // The run is named by the Next run box.
        const std::string run = "trip" + std::to_string(trip);
        EXPECT_TRUE(simulate_from_screen(run)) << "no run " << run;
        EXPECT_FALSE(std::filesystem::exists(Dir + "/screen.kdf"));
        ASSERT_TRUE(screen_exit_application());
        ASSERT_TRUE(pump_until(screen_left, Wait_ms)) << "the screen stayed";
        // One model, the one the diagram shows, with the runs it had.
        EXPECT_TRUE(pump_until([&] {
            const std::vector<const Sketch_frame *> d = diagrams();
            return idle() && GV.model == model && d.size() == 1 && d[0]->w.model == model &&
                   KestroIsWindowVisible(d[0]->frame);
        }, Wait_ms)) << diagrams().size() << " diagrams, the model " << (GV.model == model ? "kept" : "replaced");
        // (A diagram opened for a second copy would come at idle time:
        // looked at for a while.)
        EXPECT_TRUE(holds_for([] { return diagrams().size() == 1; }, 500)) << diagrams().size() << " diagrams";
        EXPECT_EQ(GV.model, model);
        EXPECT_EQ(loaded_runs((Block_slot)GV.model), runs);
        EXPECT_EQ(window_menu_entries().size(), 1u);
    }
    // The Window menu after the round trips, open on the display.
    Menu_watch watch(main_window());
    ASSERT_TRUE(through_menu(Main_title, "alt+w", nullptr, &watch));
    screenshot("screen_round_trips_window_menu", 500);
    EXPECT_EQ(window_menu_entries().size(), 1u);
    xdotool("key --clearmodifiers Escape");
    EXPECT_TRUE(pump_until([&] { return !watch.open; }, Wait_ms));
}

// Questions are answered with Answer; their texts are kept.
std::vector<std::string> Asked;
int Answer = IDNO;
int answer_box(const char *text, const char *, unsigned) {
    Asked.push_back(text ? text : "");
    return Answer;
}

TEST(Screen_round_trip, FromLiveSimulationTheScreenAsksToLeaveItFirst) {
    ASSERT_TRUE(xdotool_present()) << "xdotool is not installed";
    ASSERT_TRUE(pump_until([] { return idle() && screen_left(); }, Wait_ms));
    // The live run goes again with the test, for the tests after it.
    Loaded_runs_restored unloaded_after((Block_slot)GV.model);
    const Dialog_hooks saved = dialog_hooks();
    Dialog_hooks hooks = saved;
    hooks.message_box = answer_box;
    set_dialog_hooks(hooks);
    Asked.clear();
    // A run name of no file yet: live mode starts without asking for one.
    current_run_setup().run_name = "live";
    set_toolbar_field(toolbar_run_name_field(), "live");
    ASSERT_EQ(enter_livetune(0), 1);
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 3 && GV.running == 2 && idle(); }, Wait_ms));
    Asked.clear();

    // No: live simulation goes on and no screen comes.
    Answer = IDNO;
    ASSERT_TRUE(model_custom_screen());
    ASSERT_TRUE(pump_until([] { return !Asked.empty(); }, Wait_ms)) << "nothing was asked";
    EXPECT_EQ(Asked.back(), fsid2str(2293));
    EXPECT_TRUE(pump_until(idle, Wait_ms));
    // No screen comes, looked at for a while after the answer.
    EXPECT_TRUE(holds_for([] {
        return GV.sim_phase == 3 && EV.app_mode == 0 && !(custom_screen_window() && KestroIsWindowVisible(custom_screen_window()));
    }, 500)) << "phase " << GV.sim_phase << ", mode " << EV.app_mode;

    // Yes: live simulation ends and the screen comes.
    Answer = IDYES;
    ASSERT_TRUE(model_custom_screen());
    EXPECT_TRUE(pump_until(model_screen_shown, Wait_ms)) << "the screen did not come";
    EXPECT_EQ(Asked.size(), 2u);
    EXPECT_EQ(GV.sim_phase, 0);
    EXPECT_EQ(GV.running, 0);
    // The screen shows the live run, written whole as live mode ended: its
    // last Population, the end time as dates, its graph and the gauge.
    const std::vector<float> people = run_series(Dir + "/live.kdf", "Population");
    ASSERT_GT(people.size(), 1u);
    char last[32];
    snprintf(last, sizeof last, "%.0f", people.back());
    EXPECT_EQ(shown_by(SO_SHOWVAR, "Population@END%%.0f").text, last);
    EXPECT_NE(shown_by(SO_SHOWDATEVAR).text, "");
    EXPECT_NE(shown_by(SO_SHOWEDATEVAR).text, "");
    EXPECT_EQ(shown_by(SO_GRAPHVAR).graph_values.size(), people.size());
    EXPECT_NE(shown_by(SO_GAUGE).number, NA);
    screenshot("screen_after_live", 300);
    set_dialog_hooks(saved);
    ASSERT_TRUE(screen_exit_application());
    EXPECT_TRUE(pump_until(screen_left, Wait_ms));
}

}  // namespace
