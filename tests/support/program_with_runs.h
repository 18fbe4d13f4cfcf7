// Test support for the tool windows' tests: the program started in the
// test's process on a model, with runs of it made by the headless driver
// and loaded as a user loads them, and the ways a user finds and opens the
// tool windows inside the program's container.
#pragma once

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/runs_list.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/tool_button.h"
#include "tests/support/window_manager.h"
#include "tools/graphic/tool_instance.h"

// One run made before the program starts: its name and the driver's
// further arguments (a changes file, a sensitivity set-up); loaded when
// asked.
struct Prepared_run {
    std::string name;
    std::vector<std::string> args;
    bool loaded = true;
};

// The model and its runs, made in the test folder.
struct Prepared_program {
    std::string model;
    std::vector<Prepared_run> runs;
};

// The program on a model (made in the test folder by prepare, with the
// inputs of its runs), with the runs made and the loaded ones loaded. The
// test folder is the program's home and its working folder, so runs are
// named as a user working there sees them.
class Program_with_runs : public ::testing::Environment {
public:
    using Prepare = std::function<Prepared_program(const std::string &dir)>;
    Program_with_runs(const char *folder, std::string *dir, Prepare prepare)
        : folder_(folder), dir_(dir), prepare_(std::move(prepare)) {}

    void SetUp() override {
        take_display();
        *dir_ = test_directory(folder_);
        ASSERT_FALSE(dir_->empty());
        const std::string &dir = *dir_;
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        Prepared_program program = prepare_(dir);
        const std::string &model = program.model;
        ASSERT_FALSE(model.empty());
        for (const Prepared_run &run : program.runs) {
            std::vector<std::string> args = {model, "--out", dir, "--run", run.name};
            args.insert(args.end(), run.args.begin(), run.args.end());
            ASSERT_EQ(run_program("kesrun", args, dir), 0) << run.name;
        }
        // The model is read on the worker while the splash shows: wait for it.
        ASSERT_TRUE(start_program_on(model));
        ASSERT_LT(dir.size(), sizeof EV.work_dir);
        snprintf(EV.work_dir, sizeof EV.work_dir, "%s", dir.c_str());
        auto model_slot = (Block_slot)GV.model;
        ASSERT_NE(model_slot, nullptr);
        for (const Prepared_run &run : program.runs) {
            if (run.loaded) {
                ASSERT_EQ(_load_run(model_slot, -2, (dir + "/" + run.name + ".kdf").c_str(), 1, 0), 1);
            }
        }
    }
    void TearDown() override {
        shell_quit();
        kestro_app_stop();
        std::error_code ec;
        std::filesystem::remove_all(*dir_, ec);
    }

private:
    const char *folder_;
    std::string *dir_;
    Prepare prepare_;
};

// The bundled model with its runs "base" and "fast" (birth rate 0.06);
// the first also exported as base.tab.
inline Prepared_program bundled_base_and_fast(const std::string &dir) {
    spit(dir + "/fast.cin", "birth rate = 0.06\n");
    return {std::string(KES_BUILD_DIR) + "/kesread.kmf",
            {{"base", {"--tab", dir + "/base.tab"}}, {"fast", {"--changes", dir + "/fast.cin"}}}};
}

inline std::string window_class_of(HWND window) {
    char name[64] = {};
    get_class_name(window, name, sizeof name);
    return name;
}

// Children of a window of the class, in order.
inline std::vector<HWND> children_of_class(HWND parent, const char *name) {
    std::vector<HWND> found;
    for (HWND w = KestroGetWindow(parent, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT))
        if (window_class_of(w) == name) found.push_back(w);
    return found;
}

// The tool windows of the class inside their wrappers in the container.
inline std::vector<HWND> tool_windows_of(const char *name) {
    std::vector<HWND> found;
    for (HWND wrapper : children_of_class(container_window(), "Kestro_toolwrap"))
        for (HWND w : children_of_class(wrapper, name)) found.push_back(w);
    return found;
}

// Closes every tool window of the classes, kept ones too, and waits for
// them to go.
inline void close_tool_windows(const std::vector<const char *> &classes) {
    for (const char *c : classes)
        for (HWND w : tool_windows_of(c)) {
            if (Tool_instance *t = tool_of_window(w)) t->keep = 0;
            KestroSendMessage(w, WM_COMMAND, TOOL_CMD_CLOSE, 0);
        }
    pump_until([&] {
        for (const char *c : classes)
            if (!tool_windows_of(c).empty()) return false;
        return true;
    });
}

// Clicks the client point (x, y) of the window as a user, once the window
// has seen the pointer there.
inline void click_client(HWND window, int x, int y) {
    POINT p{x, y};
    KestroClientToScreen(window, &p);
    aimed_click(window, wxPoint(p.x, p.y));
}

// Clicks the client point until cond holds: a click the display drops
// (as it can while a window manager settles) is tried once more, as a
// user would. False when cond never held.
inline bool click_until(HWND window, int x, int y, const std::function<bool()> &cond) {
    for (int tries = 0; tries < 2; tries++) {
        click_client(window, x, y);
        if (pump_until(cond, 3000)) return true;
    }
    return false;
}

// Steps the tools window on, as a user does with its end area, until it
// shows the row; false when it never did.
inline bool show_tools_row(HWND tools, int row) {
    const POINT next = tools_next_row_point();
    for (int steps = 0; steps < 8 && tools_window_row() != row; steps++) {
        const int before = tools_window_row();
        click_until(tools, next.x, next.y, [&] { return tools_window_row() != before; });
    }
    return tools_window_row() == row;
}

// Clicks the tool's button in the tools window as a user does (stepping
// to the row that holds it) and waits for one more window of the class,
// standing still where it opened; null when none came.
inline HWND open_tool_by_button(int type, const char *window_class) {
    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    if (tools.size() != 1) return nullptr;
    POINT button{};
    int row = 0;
    if (!tool_button_point(type, &button, &row) || !show_tools_row(tools[0], row)) return nullptr;
    size_t before = tool_windows_of(window_class).size();
    // More than one when a slow click was made again: the last opened is taken.
    if (!click_until(tools[0], button.x, button.y, [&] { return tool_windows_of(window_class).size() > before; }))
        return nullptr;
    HWND opened = tool_windows_of(window_class).back();
    return wait_until_placed(opened) ? opened : nullptr;
}
