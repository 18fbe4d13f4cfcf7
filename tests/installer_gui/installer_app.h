// Test support for the installers' windows: the window layer's application
// under a window manager with no windows of its own, whose idle time runs
// the test's step (the test drives the modal windows from there).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/bare_app.h"
#include "tests/support/window_manager.h"
#include "winapi/wx_internal.h"

inline std::function<void()> &idle_step() {
    static std::function<void()> step;
    return step;
}

// The text of a window's control.
inline std::string control_text(HWND window, int id) {
    char buffer[8192];
    int n = get_dlg_item_text(window, id, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? (size_t)n : 0);
}

// The window's client area, as the window manager left it once shown, is
// the size its controls were laid out for.
inline void expect_client_size(HWND window, int width, int height) {
    RECT client{};
    ASSERT_TRUE(KestroGetClientRect(window, &client));
    EXPECT_EQ(client.right - client.left, width);
    EXPECT_EQ(client.bottom - client.top, height);
}

// Runs act(step, window) once for each window the installer shows, once
// the window has stood still on the screen, in place and size, for settle_ms (the window
// manager has placed it, and pictures show it drawn); current gives the
// window shown now and its step (null between windows).
// With keyboard set, act waits too until the window has the keyboard (asked
// for, as a user clicks a window, while another keeps it), so that keys it
// presses reach the window.
inline void drive_windows(const std::function<HWND(int *)> &current, const std::function<void(int, HWND)> &act,
                          DWORD settle_ms = 500, bool keyboard = false) {
    struct State {
        HWND shown = nullptr;
        int step = -2;
        Stillness placed;
        SIZE client{-1, -1};  // the client size the stillness counts for
        bool acted = false;
        DWORD asked = 0;
    };
    auto state = std::make_shared<State>();
    idle_step() = [state, current, act, settle_ms, keyboard] {
        int step = -1;
        HWND w = current(&step);
        if (!w) return;
        if (w != state->shown || step != state->step) {
            *state = State{w, step, Stillness{}, SIZE{-1, -1}, false, 0};
            KestroSetTimer(w, 77, 100, nullptr);  // keeps idle time coming while the test waits
        }
        // Still in its size too: a window framed where it stands is sized a
        // moment later.
        RECT client{};
        KestroGetClientRect(w, &client);
        if (client.right != state->client.cx || client.bottom != state->client.cy) {
            state->client = SIZE{client.right, client.bottom};
            state->placed = Stillness{};
        }
        if (state->acted || !KestroIsWindowVisible(w) || !state->placed.still_for(w, KestroGetTickCount(), (int)settle_ms))
            return;
        auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(w));
        if (keyboard && !(top && top->IsActive())) {
            if (KestroGetTickCount() - state->asked > 500) {
                state->asked = KestroGetTickCount();
                KestroSetActiveWindow(w);
            }
            return;
        }
        state->acted = true;
        act(step, w);
    };
}

// Holds the install thread before its first file until the test has seen
// the progress page and releases it (20 s at most).
inline std::atomic<bool> Install_released{false};
inline void hold_install_until_released() {
    for (int i = 0; i < 2000 && !Install_released.load(); i++) usleep(10000);
}

class Installer_app : public ::testing::Environment {
public:
    explicit Installer_app(const char *name) : name_(name) {}
    void SetUp() override {
        take_display();
        Kestro_app_hooks hooks{};
        hooks.win_main = [](intptr_t, int, const char *) { return 1; };
        hooks.maintain = [] {
            if (idle_step()) idle_step()();
        };
        kestro_set_app_hooks(&hooks);
        ASSERT_EQ(start_app_on_display(name_.c_str()), 1);
    }
    void TearDown() override { kestro_app_stop(); }

private:
    std::string name_;
};
