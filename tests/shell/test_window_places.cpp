// The four windows the program remembers (the control panel, the subscript
// control, the console and the Selection window) keep their place and size
// to the pixel on every road a user takes: opened from the Window menu and
// by the toolbar's buttons, closed by their own buttons, their keys and the
// window manager's close box, over custom-screen round trips and over
// restarts of the program (the window manager answering late at most of
// them), with the panels left open or closed at exit, and over the runs
// window opened, used and closed over the control panel. A place is read
// twice: from the window manager (the frame it draws, from the corner of
// the main window's client area) and as the program writes it at exit.
// Each start is the whole program in a child process on the display (see
// program_on_display.h); a step there runs the roads in order and notes
// every place that differs from the first.
#include <gtest/gtest.h>

#include <wx/uiaction.h>
#include <wx/button.h>
#include <wx/stopwatch.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/control_panel.h"
#include "dialogs/subscript_panel.h"
#include "screens/screen_window.h"
#include "shell/console.h"
#include "shell/main_window.h"
#include "shell/model_reading.h"
#include "shell/selection_window.h"
#include "shell/window_positions.h"
#include "sketch/sketch_window.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/keyboard_focus.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/settings_file.h"
#include "tests/support/window_manager.h"
#include "tests/support/xdotool.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/wx_internal.h"

namespace {

enum { CONTROL, SUBSCRIPT, CONSOLE, SELECTION, ROWS };

struct Kept_window {
    const char *title;   // as the window manager has it
    int menu_command;    // its Window menu entry
};
const Kept_window Windows[ROWS] = {
    {"Control panel", 564}, {"Subscripts", 567}, {"Console", 565}, {"Selection", 566}};

HWND frame_of(int row) {
    switch (row) {
    case CONTROL: return Panel.dialog;
    case SUBSCRIPT: return Subscript_panel.dialog;
    case CONSOLE: return console_window();
    default: {
        HWND pane = selection_text_window();
        return pane ? KestroGetParent(pane) : nullptr;
    }
    }
}

// Where a window is: its frame as the window manager draws it, from the
// main window's client corner, and the place the program writes for it.
struct Place {
    Frame_rect frame;
    Window_pos kept{};
};

bool same_place(const Place &a, const Place &b) {
    return a.frame.left == b.frame.left && a.frame.top == b.frame.top && a.frame.right == b.frame.right &&
           a.frame.bottom == b.frame.bottom && a.kept.left == b.kept.left && a.kept.top == b.kept.top &&
           a.kept.width == b.kept.width && a.kept.height == b.kept.height;
}

std::string place_text(const Place &p) {
    char text[160];
    snprintf(text, sizeof text, "frame %d,%d-%d,%d kept x=%d,y=%d,w=%d,h=%d", p.frame.left, p.frame.top,
             p.frame.right, p.frame.bottom, p.kept.left, p.kept.top, p.kept.width, p.kept.height);
    return text;
}

bool kept_place(int row, Window_pos *out) {
    if (row == CONSOLE) return console_position(out);
    if (row == SELECTION) return selection_window_position(out);
    return panel_window_position(row, &out->visible, &out->left, &out->top, &out->width, &out->height);
}

// The managed window of the row (viewable), and the main window.
bool managed(int row, Managed_window *out, Managed_window *main) {
    bool found = false, main_found = false;
    for (const Managed_window &m : managed_windows(getpid())) {
        if (!m.viewable) continue;
        if (m.title == Windows[row].title) *out = m, found = true;
        if (m.title.rfind("Kestro - ", 0) == 0) *main = m, main_found = true;
    }
    return found && main_found;
}

bool place_now(int row, Place *out) {
    Managed_window m, main;
    HWND frame = frame_of(row);
    if (!frame || !KestroIsWindowVisible(frame) || !managed(row, &m, &main) || !kept_place(row, &out->kept)) return false;
    const Frame_rect f = outer_frame(m);
    out->frame = Frame_rect{f.left - main.x, f.top - main.y, f.right - main.x, f.bottom - main.y};
    return true;
}

bool shown(int row) {
    Place p;
    return place_now(row, &p);
}

bool gone(int row) {
    Managed_window m, main;
    HWND frame = frame_of(row);
    return (!frame || !KestroIsWindowVisible(frame)) && !managed(row, &m, &main);
}

// The rows' places once each has stood still for half a second by the
// clock (the window manager frames and places a window a moment after it
// shows, the window layer corrects a place the manager chose, and the main
// window's menu bar, which moves the container, may come later still on a
// busy machine).
bool settled(const std::vector<int> &rows, std::vector<Place> *out, int timeout_ms = 15000) {
    constexpr long STILL_MS = 500;
    std::vector<Place> last(ROWS);
    bool seen = false;
    wxStopWatch still;  // since the places were last seen to change
    const bool stood = pump_until(
        [&] {
            bool same = seen;
            for (int row : rows) {
                Place p;
                if (!place_now(row, &p)) return (seen = false);
                same = same && same_place(p, last[(size_t)row]);
                last[(size_t)row] = p;
            }
            if (!same) still.Start();
            seen = true;
            return still.Time() >= STILL_MS;
        },
        timeout_ms);
    if (stood) *out = last;
    return stood;
}

// What a step found: mismatches counted, the first few described.
struct Findings {
    Program_report *report;
    void note(const std::string &what) {
        report->values[MISMATCHES]++;
        fprintf(stderr, "%s\n", what.c_str());
        const size_t used = strlen(report->text);
        if (used + what.size() + 3 < sizeof report->text)
            snprintf(report->text + used, sizeof report->text - used, "%s; ", what.c_str());
    }
    enum { MISMATCHES = 0 };
};

void expect_place(Findings *f, int row, const Place &first, const std::string &road, int time) {
    std::vector<Place> now;
    if (!settled({row}, &now)) {
        // What the window and the program were doing, to tell a window that
        // never came from one that kept moving.
        HWND frame = frame_of(row);
        f->note(std::string(Windows[row].title) + " did not settle after " + road + " (" +
                (frame && KestroIsWindowVisible(frame) ? "shown" : "not shown") + ", toolbar row " +
                std::to_string(toolbar_row_of(Windows[row].menu_command)) + ", work " +
                std::to_string(EV.work_count.load()) + ")");
        return;
    }
    if (!same_place(now[(size_t)row], first))
        f->note(std::string(Windows[row].title) + " after " + road + " " + std::to_string(time) + ": " +
                place_text(now[(size_t)row]) + " for " + place_text(first));
}

// ------------------------------------------------------------------ roads
void open_from_menu(int row) { KestroSendMessage(main_window(), WM_COMMAND, Windows[row].menu_command, 0); }

void open_by_toolbar(int row) { click_toolbar_row(toolbar_row_of(Windows[row].menu_command)); }

// The panel's own Close button.
void close_by_button(int row) {
    HWND panel = frame_of(row);
    HWND button = KestroGetDlgItem(panel, PANEL_CLOSE);
    if (!button || !wait_until_placed(button)) return;
    RECT r{};
    KestroGetWindowRect(button, &r);
    aimed_click(button, wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// The close box at the right end of the Selection window's strip.
void close_by_strip(int row) {
    HWND wrapper = frame_of(row);
    if (!wrapper || !wait_until_placed(wrapper)) return;
    RECT client{};
    KestroGetClientRect(wrapper, &client);
    POINT p{client.right - TOOL_STRIP / 2, TOOL_STRIP / 2};
    if (get_toolwrap_i(client.right, p.x, p.y) != 8) return;
    KestroClientToScreen(wrapper, &p);
    aimed_click(wrapper, wxPoint(p.x, p.y));
}

// The window manager's close box, as its frame's button asks it.
void close_by_box(int row) {
    Managed_window m, main;
    if (managed(row, &m, &main)) ask_to_close(m.id);
}

// Its keys, as a user types them in it: Alt+C for a panel's Close button,
// Ctrl+W in the Selection window; typed once the window has the keyboard
// (a key typed before goes to the window that had it).
void close_by_keys(int row) {
    Managed_window m, main;
    if (!wait_until_placed(frame_of(row)) || !managed(row, &m, &main)) return;
    xdotool("windowactivate --sync " + std::to_string(m.id));
    if (!pump_until([&] { return frame_has_keyboard(frame_of(row)); }, 5000)) return;
    xdotool(std::string("key --clearmodifiers ") + (row == SELECTION ? "ctrl+w" : "alt+c"));
}

// Closes the window by the road, again while it is still there after a
// while (a click or key the display handed on before the window could take
// it is lost); false when it stayed.
bool closed_by(void (*close)(int row), int row) {
    return send_until([&] { if (!gone(row)) close(row); }, [&] { return gone(row); }, 10000);
}

struct Road {
    const char *name;
    void (*open)(int row);
    void (*close)(int row);
    std::vector<int> rows;
};
const Road Roads[] = {
    {"the Window menu and the Close button", open_from_menu, close_by_button, {CONTROL, SUBSCRIPT}},
    {"the toolbar and the close box", open_by_toolbar, close_by_box, {CONTROL, SUBSCRIPT}},
    {"the Window menu and its keys", open_from_menu, close_by_keys, {CONTROL, SUBSCRIPT, SELECTION}},
    {"the Window menu and the close box", open_from_menu, close_by_box, {CONSOLE, SELECTION}},
    {"the Window menu and the strip's close box", open_from_menu, close_by_strip, {SELECTION}},
};
constexpr int TIMES = 10;
constexpr int RESTARTS = 20;

bool program_ready() {
    return main_window() && KestroIsWindowVisible(main_window()) && wait_for_model_reads(0) &&
           !current_model_path().empty() && sketch_frame_count() > 0;
}

// Exit, with no custom screen left up to ask first.
void quit_program() {
    if (EV.app_mode && custom_screen_window()) takedown_screen(1, 0);
    KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
}

// Runs once the program is ready: the whole scenario, its waits pumping the
// program's events.
void once_ready(Program_report *r, int ms, void (*scenario)(Program_report *)) {
    scenario_once_ready(r, ms, program_ready, scenario, quit_program, 30000);
}

// Opens each row from the Window menu and notes where it settles: the
// place every later opening must find.
bool first_places(Findings *f, const std::vector<int> &rows, std::vector<Place> *places) {
    for (int row : rows)
        if (!shown(row)) open_from_menu(row);
    if (settled(rows, places)) {
        // A first opening leaves the tools column to the user.
        for (int row : rows)
            if ((*places)[(size_t)row].kept.left < tools_window_right())
                f->note(std::string(Windows[row].title) + " first opened over the tools at " +
                        place_text((*places)[(size_t)row]));
        return true;
    }
    f->note("the windows did not settle when first opened");
    f->report->phase = 9;
    return false;
}

void each_road(Program_report *r) {
    Findings f{r};
    std::vector<Place> first;
    if (!first_places(&f, {CONTROL, SUBSCRIPT, CONSOLE, SELECTION}, &first)) return;
    for (const Road &road : Roads)
        for (int row : road.rows) {
            for (int time = 1; time <= TIMES; time++) {
                if (!closed_by(road.close, row)) {
                    f.note(std::string(Windows[row].title) + " stayed after " + road.name);
                    continue;
                }
                road.open(row);
                expect_place(&f, row, first[(size_t)row], road.name, time);
            }
            if (row == CONTROL) screenshot(("control-panel-after-ten-by-road-" + std::to_string(&road - Roads)).c_str(), 0);
        }
    screenshot("window-places-each-road", 0);
}

void screen_round_trips(Program_report *r) {
    Findings f{r};
    const std::vector<int> rows = {CONTROL, SUBSCRIPT, CONSOLE, SELECTION};
    std::vector<Place> first;
    if (!first_places(&f, rows, &first)) return;
    for (int time = 1; time <= TIMES; time++) {
        // Model > Custom screen, and the screen's File > Exit application.
        KestroSendMessage(main_window(), WM_COMMAND, 527, 0);
        // Shown, and done with its commands (the screen reads the model
        // again): its menu is refused while they run.
        if (!pump_until([] {
                HWND s = custom_screen_window();
                return s && KestroIsWindowVisible(s) && EV.app_mode == 1 && !KestroIsWindowVisible(main_window()) &&
                       CV.dispatch_count.load() == 0 && EV.work_count.load() == 0;
            }, 15000)) {
            f.note("the custom screen did not show");
            return;
        }
        KestroSendMessage(custom_screen_window(), WM_COMMAND, 593, 0);
        if (!pump_until([] { return EV.app_mode == 0 && program_ready(); }, 15000)) {
            f.note("the main window did not come back");
            return;
        }
        for (int row : rows) expect_place(&f, row, first[(size_t)row], "a custom-screen round trip", time);
    }
    screenshot("window-places-screen-trips", 0);
}

// ------------------------------------------------------------- restarts
// Each start notes the places of all four windows in the report: the
// windows open at exit come back by themselves, the panels closed at exit
// are opened from the Window menu. Asked again from the menu while they
// show, they stay where they are. The panels are then left open or closed
// as the start's number says.
enum { RESTART_PLACES = 1 };  // 8 numbers a row from here

void note_place(Program_report *r, int row, const Place &p) {
    int *v = r->values + RESTART_PLACES + 8 * row;
    const int fields[8] = {p.frame.left, p.frame.top, p.frame.right, p.frame.bottom,
                           p.kept.left,  p.kept.top,  p.kept.width,  p.kept.height};
    for (int k = 0; k < 8; k++) v[k] = fields[k];
}

Place place_noted(const Program_report &r, int row) {
    const int *v = r.values + RESTART_PLACES + 8 * row;
    Place p;
    p.frame = Frame_rect{v[0], v[1], v[2], v[3]};
    p.kept = Window_pos{1, v[4], v[5], v[6], v[7]};
    return p;
}

int start_number() {
    const char *n = getenv("KESTRO_PLACES_START");
    return n ? atoi(n) : 1;
}

void restart(Program_report *r) {
    Findings f{r};
    const std::vector<int> rows = {CONTROL, SUBSCRIPT, CONSOLE, SELECTION};
    const int start = start_number();
    // The windows left open come back as the program starts.
    if (start > 1 && !pump_until([&] { return shown(CONSOLE) && shown(SELECTION); }, 15000))
        f.note("the console and the Selection window left open did not come back");
    std::vector<Place> places;
    if (!first_places(&f, rows, &places)) return;
    if (start == 1) {
        // The user drags the panels away from their corners first, once
        // the window layer no longer puts them back where the program
        // placed them (the window manager's first placement is over).
        const struct {
            int row, x, y;
        } moves[] = {{CONTROL, 300, 260}, {SUBSCRIPT, 420, 380}};
        wxPoint held;
        if (!pump_until([&] {
                return !held_place(wx_of(frame_of(CONTROL)), &held) && !held_place(wx_of(frame_of(SUBSCRIPT)), &held);
            }, 15000))
            f.note("the window layer still held the panels' places");
        for (const auto &m : moves) {
            Managed_window w, main;
            if (!managed(m.row, &w, &main)) continue;
            xdotool("windowmove " + std::to_string(w.id) + " " + std::to_string(main.x + m.x) + " " +
                    std::to_string(main.y + m.y));
        }
        if (!settled(rows, &places)) f.note("the panels did not settle where they were dragged");
        for (const auto &m : moves)
            if (places[(size_t)m.row].frame.top < 150) f.note(std::string(Windows[m.row].title) + " was not dragged");
    }
    for (int row : rows) note_place(r, row, places[(size_t)row]);
    for (int row : rows) {
        open_from_menu(row);
        expect_place(&f, row, places[(size_t)row], "the Window menu while it shows", start);
    }
    screenshot(("window-places-start-" + std::to_string(start)).c_str(), 0);
    if (start % 2 == 0)
        for (int row : {CONTROL, SUBSCRIPT}) {
            // In front (the panels may overlap), then closed.
            open_from_menu(row);
            wait_until_placed(frame_of(row));
            if (!closed_by(close_by_button, row)) f.note(std::string(Windows[row].title) + " stayed open");
        }
}

// ---------------------------------------------------------- the runs window
// With the control panel open, the user opens the runs window (Run control
// in the menu, a dialog over the panel), loads a run, asks for its
// information (a box over both, answered by its OK button) and closes the
// window by its Close button: the panel stands where it was, in this start
// and in the next.
enum { RUN_CONTROL = 537, RUNS_AVAILABLE = 1067, RUNS_CLOSE = 1070, RUNS_LOADED = 1076, RUNS_LOAD = 1077,
       RUNS_INFO_LOADED = 1078 };
constexpr int RUNS_SESSIONS = 5;

// Drives the runs window from a timer (the modal dialog and the box over it
// run event loops of their own, where a timer's turn comes): each button is
// clicked once the window it is in has stood still on the screen and the
// display has the pointer on it; a click whose effect has not come after a
// while is made again (the step goes back to the one that clicked).
class Runs_window_driver : public wxTimer {
public:
    Runs_window_driver() { Start(50); }
    enum { WAITING, LOADING, ASKING, ANSWERING, CLOSING, DONE } step = WAITING;

private:
    static wxWindow *ok_button(wxWindow *box) {
        for (wxWindow *c : box->GetChildren())
            if (dynamic_cast<wxButton *>(c) && c->GetLabel().Contains("OK")) return c;
        return nullptr;
    }
    // Clicks the window once it has stood still for a few ticks and the
    // pointer has reached it.
    bool click_when_still(wxWindow *button) {
        if (!button || !button->IsShownOnScreen() || !placed_on_screen(button)) return false;
        const wxPoint at = button->ClientToScreen(wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
        if (at != last_) {
            last_ = at, still_ = 0;
            return false;
        }
        if (++still_ < 6) return false;
        wxUIActionSimulator sim;
        if (wxGetMousePosition() != at) {
            sim.MouseMove(at);
            return false;
        }
        last_ = wxPoint(-1, -1), still_ = 0;
        sim.MouseClick();
        clicked_.Start();
        return true;
    }
    // A click made a while ago whose effect has not come: the step goes
    // back to the one that clicks.
    bool click_lost() const { return clicked_.Time() > 3000; }
    void Notify() override {
        wxWindow *modal = modal_in_front();
        const HWND dialog = modal ? handle_of(modal) : nullptr;
        const bool runs_window = dialog && KestroGetDlgItem(dialog, RUNS_CLOSE);
        switch (step) {
        case WAITING:
            if (!runs_window || KestroSendDlgItemMessage(dialog, RUNS_AVAILABLE, LB_GETCOUNT, 0, 0) < 1) return;
            loaded_ = (int)KestroSendDlgItemMessage(dialog, RUNS_LOADED, LB_GETCOUNT, 0, 0);
            KestroSendDlgItemMessage(dialog, RUNS_AVAILABLE, LB_SETSEL, 1, 0);
            if (click_when_still(wx_of(KestroGetDlgItem(dialog, RUNS_LOAD)))) step = LOADING;
            return;
        case LOADING:
            if (!runs_window) return;
            if (KestroSendDlgItemMessage(dialog, RUNS_LOADED, LB_GETCOUNT, 0, 0) <= loaded_) {
                if (click_lost()) step = WAITING;
                return;
            }
            KestroSendDlgItemMessage(dialog, RUNS_LOADED, LB_SETSEL, 1, 0);
            if (click_when_still(wx_of(KestroGetDlgItem(dialog, RUNS_INFO_LOADED)))) step = ASKING;
            return;
        case ASKING:
            if (runs_window && click_lost()) step = LOADING;  // no box came
            if (modal && !runs_window && click_when_still(ok_button(modal))) step = ANSWERING;
            return;
        case ANSWERING:
            if (modal && !runs_window && click_lost()) step = ASKING;  // the box stayed
            if (runs_window && click_when_still(wx_of(KestroGetDlgItem(dialog, RUNS_CLOSE)))) step = CLOSING;
            return;
        case CLOSING:
            if (runs_window && click_lost()) step = ANSWERING;  // the window stayed
            if (!modal) step = DONE;
            return;
        case DONE:
            return;
        }
    }
    int loaded_ = 0;
    wxPoint last_{-1, -1};
    int still_ = 0;
    wxStopWatch clicked_;
};

void runs_road(Program_report *r) {
    Findings f{r};
    std::vector<Place> first;
    if (!first_places(&f, {CONTROL}, &first)) return;
    note_place(r, CONTROL, first[CONTROL]);
    {
        Runs_window_driver driver;
        KestroPostMessage(main_window(), WM_COMMAND, RUN_CONTROL, 0);
        if (!pump_until([&] { return driver.step == Runs_window_driver::DONE; }, 60000)) {
            f.note("the runs window was not driven to its end: step " + std::to_string(driver.step));
            return;
        }
    }
    expect_place(&f, CONTROL, first[CONTROL], "Load, Info and Close in the runs window", start_number());
    screenshot(("control-panel-runs-window-" + std::to_string(start_number())).c_str(), 0);
}

// -------------------------------------------------------------- the tests
void runs_road_step(Program_report *r, int ms) { once_ready(r, ms, runs_road); }
void each_road_step(Program_report *r, int ms) { once_ready(r, ms, each_road); }
void screen_trips_step(Program_report *r, int ms) { once_ready(r, ms, screen_round_trips); }
void restart_step(Program_report *r, int ms) { once_ready(r, ms, restart); }

class Window_places : public ::testing::Test {
protected:
    void SetUp() override {
        take_display();
        require_window_manager();
        home = make_temp_dir("kestro-window-places");
        // The bundled model with its custom screen and the screen's picture.
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", home + "/kesread.kmf");
        for (const char *file : {"kesread.kcd", "kesread.bmp"})
            std::filesystem::copy_file(std::string(KES_TEST_DATA) + "/../../models/" + file, home + "/" + file);
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    // With manager_late_ms, the window manager answers nothing for that
    // long as the program starts, as on a busy machine.
    Program_report start(Scenario_step step, int number = 1, int manager_late_ms = 0) {
        if (manager_late_ms > 0) {
            EXPECT_TRUE(hold_window_manager(manager_late_ms)) << "the window manager was not found";
        }
        return kestro_scenario_on(home + "/kesread.kmf", home, step, 400000,
                                  {{"KESTRO_PLACES_START", std::to_string(number)}});
    }
    std::string home;
};

TEST_F(Window_places, EachWindowOpenedAndClosedTenTimesByEachRoadComesBackAtItsPlaceAndSize) {
    const Program_report r = start(each_road_step);
    EXPECT_EQ(r.phase, 2) << r.text;
    EXPECT_EQ(r.values[Findings::MISMATCHES], 0) << r.text;
}

TEST_F(Window_places, EachWindowKeepsItsPlaceAndSizeOverTenCustomScreenRoundTrips) {
    const Program_report r = start(screen_trips_step);
    EXPECT_EQ(r.phase, 2) << r.text;
    EXPECT_EQ(r.values[Findings::MISMATCHES], 0) << r.text;
}

// Five starts, each loading a run in the runs window over the open control
// panel, showing its information and closing the window: the panel keeps
// its place over them, and in every start the same.
TEST_F(Window_places, TheControlPanelKeepsItsPlaceAfterLoadInfoAndCloseInTheRunsWindow) {
    for (int k = 1; k <= RUNS_SESSIONS; k++) {
        std::vector<std::string> args = {home + "/kesread.kmf", "--out", home, "--run", "run" + std::to_string(k)};
        ASSERT_EQ(run_program("kesrun", args, home), 0);
    }
    Place first_start;
    for (int number = 1; number <= RUNS_SESSIONS; number++) {
        SCOPED_TRACE("start " + std::to_string(number));
        const Program_report r = start(runs_road_step, number);
        ASSERT_EQ(r.phase, 2) << r.text;
        EXPECT_EQ(r.values[Findings::MISMATCHES], 0) << r.text;
        if (number == 1) first_start = place_noted(r, CONTROL);
        EXPECT_TRUE(same_place(place_noted(r, CONTROL), first_start))
            << place_text(place_noted(r, CONTROL)) << " for " << place_text(first_start);
    }
}

// The window manager answers late at most starts: not at all for the first
// moments, as the program opens its windows, or a while after.
int late_ms(int start) {
    const int late[] = {0, 300, 1500, 3000};
    return late[start % 4];
}

// Twenty restarts: the panels left open at exit one time and closed the
// next; the console and the Selection window left open (closed, they are
// not remembered).
TEST_F(Window_places, EachWindowKeepsItsPlaceAndSizeOverTwentyRestarts) {
    const Program_report first = start(restart_step, 1);
    ASSERT_EQ(first.phase, 2) << first.text;
    EXPECT_EQ(first.values[Findings::MISMATCHES], 0) << first.text;
    std::string saved[REMEMBERED_WINDOWS];
    for (int row = 0; row < REMEMBERED_WINDOWS; row++) saved[row] = setting_in_home(home, WINDOW_SPEC_KEYS[row]);
    for (int number = 2; number <= 1 + RESTARTS; number++) {
        SCOPED_TRACE("start " + std::to_string(number));
        const Program_report again = start(restart_step, number, late_ms(number));
        ASSERT_EQ(again.phase, 2) << again.text;
        EXPECT_EQ(again.values[Findings::MISMATCHES], 0) << again.text;
        for (int row = 0; row < ROWS; row++) {
            SCOPED_TRACE(Windows[row].title);
            EXPECT_TRUE(same_place(place_noted(again, row), place_noted(first, row)))
                << place_text(place_noted(again, row)) << " for " << place_text(place_noted(first, row));
        }
        for (int row = 0; row < REMEMBERED_WINDOWS; row++) {
            SCOPED_TRACE(WINDOW_SPEC_KEYS[row]);
            // The flag says whether the panel was left open; the place is the same.
            std::string now = setting_in_home(home, WINDOW_SPEC_KEYS[row]), was = saved[row];
            ASSERT_GT(now.size(), 2u);
            EXPECT_EQ(now.substr(2), was.substr(2));
            if (row <= 1) {
                EXPECT_EQ(now[0], number % 2 == 0 ? '0' : '1');
            }
        }
    }
}

}  // namespace
