// Test support: the whole program started in the test's own process on the
// display, with the program's application hooks, ready once it has read
// its model.
#pragma once

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <string>

#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "shell/toolbar.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/tool_instance.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/keyboard_focus.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/window_manager.h"
#include "winapi/winapi.h"

// A window manager frames and places a window a moment after it shows,
// moving its client area: true once the window's client corner has stayed
// where it is for a while (at once with no window manager).
inline bool window_settled(HWND (*window)(), int timeout_ms = 10000) {
    POINT last{-100000, -100000};
    int steady = 0;
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        POINT corner{0, 0};
        if (window() && KestroClientToScreen(window(), &corner) && corner.x == last.x && corner.y == last.y) {
            if (++steady >= 6) return true;
        } else {
            steady = 0;
        }
        last = corner;
        kestro_app_pump(50);
    }
    return false;
}

inline bool main_window_settled(int timeout_ms = 10000) { return window_settled(main_window, timeout_ms); }

// Starts the program with the hooks (on its turn at the display) and pumps
// its events until it has read the model and its main window stands still;
// false when it did not start or read the model in time.
inline bool start_program_with(const Kestro_app_hooks &hooks, const std::string &model, int timeout_ms = 30000) {
    take_display();
    kestro_set_app_hooks(&hooks);
    if (start_app_on_display("kestro") != 1) return false;
    if (!pump_until([&] { return current_model_path() == model && wait_for_model_reads(0); }, timeout_ms))
        return false;
    return main_window_settled();
}

// The program started on the model named on its command line.
inline bool start_program_on(const std::string &model, int timeout_ms = 30000) {
    return start_program_with(kestro_app_hooks(("\"" + model + "\"").c_str()), model, timeout_ms);
}

// On a loaded machine the program started in the test's process may come
// up with a main window of its menu bar's size: the user makes it fill the
// screen, as the program opens it.
inline bool main_window_fills_screen(int timeout_ms) {
    const Frame_rect area = work_area();
    auto large = [&] {
        RECT r{};
        return KestroGetManagedFrameRect(main_window(), &r) && 2 * (r.right - r.left) > area.right - area.left &&
               2 * (r.bottom - r.top) > area.bottom - area.top;
    };
    if (large()) return true;
    for (const Managed_window &m : managed_windows(getpid()))
        if (m.title.rfind("Kestro - ", 0) == 0) ask_to_maximise(m.id, true);
    return pump_until(large, timeout_ms);
}

// The screen point at the middle of a toolbar row.
inline wxPoint toolbar_point(int row) {
    const Toolbar_button &b = toolbar_rows()[row];
    POINT p{b.x + b.width / 2, TOOLBAR_BUTTON_TOP + TOOLBAR_BUTTON_HEIGHT / 2};
    KestroClientToScreen(active_toolbar(), &p);
    return wxPoint(p.x, p.y);
}

// A click on a toolbar button; the pointer then leaves the toolbar. The
// click goes once the toolbar has seen the pointer where it is aimed, and
// the pointer leaves once the toolbar has seen the button released: on a
// busy machine each reaches the display on a connection of its own, and a
// click sent at once could land before the pointer's move, or the move
// away before the release (a release off the button is no click).
inline void click_toolbar_row(int row) {
    if (row < 0) return;
    wxWindow *toolbar = wx_of(active_toolbar());
    if (!toolbar) return;
    bool released = false;
    auto record = [&](wxMouseEvent &e) {
        released = true;
        e.Skip();
    };
    toolbar->Bind(wxEVT_LEFT_UP, record);
    wxUIActionSimulator sim;
    pointer_seen_at(active_toolbar(), toolbar_point(row));
    sim.MouseClick();
    pump_until([&] { return released; }, 10000);
    toolbar->Unbind(wxEVT_LEFT_UP, record);
    sim.MouseMove(toolbar_point(row) + wxPoint(0, 200));
}

// Types the text into a field as a user does: clicked (near its left end),
// again until the field has had the click and its frame the keyboard, its
// text selected and typed over; true once the field shows the text.
inline bool type_into_field(HWND field, const char *text) {
    wxWindow *edit = field ? wx_of(field) : nullptr;
    if (!edit) return false;
    const wxPoint inside = edit->GetScreenPosition() + wxPoint(20, edit->GetSize().GetHeight() / 2);
    Mouse_events_seen releases(field, wxEVT_LEFT_UP);
    if (!send_until([&] { aimed_click(field, inside); }, [&] { return releases.count > 0 && frame_has_keyboard(field); },
                    10000))
        return false;
    KestroSendMessage(field, EM_SETSEL, 0, -1);
    wxUIActionSimulator().Text(text);
    return pump_until([&] {
        char shown[512] = "";
        get_window_text(field, shown, sizeof shown);
        return std::string(shown) == text;
    });
}

// The window given the focus as the program gives it, once the program's
// focus has rested on it a while: the window manager's activations of
// windows raised just before come a moment later and may move it (it is
// then given again).
inline bool focus_given(HWND window) {
    HWND frame = tool_window_wrapped(window) ? KestroGetParent(window) : window;
    long long since = 0;
    const auto resting = [&] {
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (focus_window() != frame) return (since = 0) != 0;
        if (!since) since = now;
        return now - since >= 300;
    };
    return send_until([&] { if (focus_window() != frame) set_window_focus(frame, 0, 0); }, resting, 15000, 2000);
}

// The row of the button giving command in the layout the active toolbar
// shows; -1 when it shows none.
inline int toolbar_row_of(int command) {
    for (int row : toolbar_shown_rows())
        if (toolbar_rows()[row].command == command) return row;
    return -1;
}

// The runs a test loads into the model go again when it ends, however it
// ends, so that the tests after it find the runs list as it was.
class Loaded_runs_restored {
public:
    explicit Loaded_runs_restored(Block_slot model) : model_(model) {
        for (const Run_entry &e : model_runs(model)->entries) before_.push_back(e.name);
    }
    ~Loaded_runs_restored() {
        if (!find_model_runs(model_)) return;
        std::vector<std::string> added;
        for (const Run_entry &e : model_runs(model_)->entries)
            if (std::find(before_.begin(), before_.end(), e.name) == before_.end()) added.push_back(e.name);
        std::vector<const char *> names;
        for (const std::string &n : added) names.push_back(n.c_str());
        if (!names.empty()) _set_runs(model_, -1, names.data(), (int)names.size());
    }
    Loaded_runs_restored(const Loaded_runs_restored &) = delete;
    Loaded_runs_restored &operator=(const Loaded_runs_restored &) = delete;

private:
    Block_slot model_;
    std::vector<std::string> before_;
};

// The program on a copy of the bundled model in a new folder (*dir), with
// that folder as its home; it runs until the tests end.
class Bundled_model_program : public ::testing::Environment {
public:
    Bundled_model_program(const char *folder_prefix, std::string *dir) : prefix_(folder_prefix), dir_(dir) {}
    void SetUp() override {
        take_display();
        *dir_ = make_temp_dir(prefix_);
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", *dir_ + "/kesread.kmf");
        setenv("HOME", dir_->c_str(), 1);
        setenv("XDG_STATE_HOME", (*dir_ + "/state").c_str(), 1);
        ASSERT_TRUE(start_program_on(*dir_ + "/kesread.kmf"));
        ASSERT_NE(active_toolbar(), nullptr);
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(*dir_);
    }

private:
    const char *prefix_;
    std::string *dir_;
};

// The program on a copy of the bundled model in a new folder named after
// folder_prefix, which is also its home (the runs it makes go there; the
// folder goes when the tests end), its diagram window opened at idle time
// as the program does once it has read the model.
class Bundled_program_with_sketch : public ::testing::Environment {
public:
    explicit Bundled_program_with_sketch(const char *folder_prefix) : prefix_(folder_prefix) {}
    void SetUp() override {
        take_display();
        dir_ = make_temp_dir(prefix_);
        ASSERT_FALSE(dir_.empty());
        const std::string model = dir_ + "/kesread.kmf";
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", model);
        setenv("HOME", dir_.c_str(), 1);
        Kestro_app_hooks hooks = kestro_app_hooks(("\"" + model + "\"").c_str());
        shell_idle() = hooks.maintain;
        hooks.maintain = [] {
            if (shell_idle()) shell_idle()();
            sketch_follow_current_model();
        };
        ASSERT_TRUE(start_program_with(hooks, model));
    }
    void TearDown() override {
        kestro_app_stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    // The program's own idle work, run before the diagram is followed.
    static void (*&shell_idle())() {
        static void (*idle)() = nullptr;
        return idle;
    }
    const char *prefix_;
    std::string dir_;
};
