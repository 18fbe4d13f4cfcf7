// kestro itself under the window manager, as a user starts it: the main
// window and the diagram have frames with title bars, the diagram stays
// above the main window when that is activated, a start on a model that
// cannot be read leaves no splash behind once the warning is answered, and
// Ctrl+Q ends the process with status 0. What the window manager has is
// read from the X server; keys go in through xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/poll_until.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

extern char **environ;

namespace {

constexpr int START_LIMIT_MS = (int)(20000 * Slow_build_factor);
constexpr int END_LIMIT_MS = (int)(5000 * Slow_build_factor);
// The window manager places and sizes the program's windows soon after they
// appear, whatever the build.
constexpr int PLACE_LIMIT_MS = 5000;

bool have_xdotool() { return system("command -v xdotool >/dev/null 2>&1") == 0; }

// Each call is bounded: a window that never becomes active must not hang
// the test.
int xdotool(const std::string &args) { return system(("timeout 5 xdotool " + args + " >/dev/null 2>&1").c_str()); }

// The keys typed into the window as a user types them, once it has the
// keyboard (activated again while it has not): a key typed before the
// window has the keyboard goes elsewhere. False when it never had it.
bool type_into(unsigned long window, const std::string &keys) {
    for (int tries = 0; tries < 5; tries++) {
        xdotool("windowactivate --sync " + std::to_string(window));
        if (!poll_until([&] { return focus_within(window); }, 2000)) continue;
        xdotool("key --clearmodifiers " + keys);
        return true;
    }
    return false;
}

// The keys typed into the window, again while done does not come (the
// window may have lost the keyboard before they arrived); done's last
// answer.
bool type_until(unsigned long window, const std::string &keys, const std::function<bool()> &done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (type_into(window, keys) && poll_until(done, 3000)) return true;
    } while (std::chrono::steady_clock::now() < end);
    return done();
}

// kestro started in its own folder with a home of its own; killed if it
// is still running at the end.
class Kestro_process {
public:
    Kestro_process(const std::string &home, const std::string &argument) {
        std::string program = std::string(KES_BUILD_DIR) + "/kestro";
        std::vector<std::string> env_text = {"HOME=" + home, "XDG_STATE_HOME=" + home + "/state",
                                             "XDG_CONFIG_HOME=" + home + "/config"};
        for (char **e = environ; *e; e++) {
            std::string v = *e;
            if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_STATE_HOME=", 0) != 0 && v.rfind("XDG_CONFIG_HOME=", 0) != 0)
                env_text.push_back(v);
        }
        std::vector<char *> env;
        for (auto &v : env_text) env.push_back(&v[0]);
        env.push_back(nullptr);
        std::string arg = argument;
        char *argv[] = {&program[0], &arg[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (home + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Kestro_process() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // True when the process ended within the time; *status its status.
    bool ended_within(int ms, int *status) {
        ended_ = ended_ || poll_until([&] { return waitpid(pid_, status, WNOHANG) == pid_; }, ms);
        return ended_;
    }
    // Control+Q typed into the window (again while the process goes on);
    // true when the process ended with it, *status its status.
    bool ended_by_ctrl_q(unsigned long window, int *status) {
        return type_until(window, "ctrl+q", [&] { return ended_within(0, status); }, END_LIMIT_MS);
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

bool starts_with(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// The program's managed window whose title starts so (viewable), or none.
bool find_window(pid_t pid, const std::function<bool(const std::string &)> &titled, Managed_window *out) {
    for (const Managed_window &m : managed_windows(pid))
        if (m.viewable && titled(m.title)) {
            *out = m;
            return true;
        }
    return false;
}

bool is_main_title(const std::string &t) { return starts_with(t, "Kestro - "); }
bool is_diagram_title(const std::string &t) { return starts_with(t, "kesread.kmf"); }

// The main window and the model's diagram as the window manager has them,
// both viewable.
bool main_and_diagram(pid_t pid, Managed_window *main, Managed_window *diagram) {
    return find_window(pid, is_main_title, main) && find_window(pid, is_diagram_title, diagram);
}

// A frame's box from the corner of the main window's client area.
Frame_rect from_main(const Managed_window &frame, const Managed_window &main) {
    const Frame_rect f = outer_frame(frame);
    return Frame_rect{f.left - main.x, f.top - main.y, f.right - main.x, f.bottom - main.y};
}

bool same_box(const Frame_rect &a, const Frame_rect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The main window as sized holds and the diagram stands still in it for
// half a second: the window manager places and sizes frames a moment after
// they are asked for.
bool frames_settled(pid_t pid, Managed_window *main, Managed_window *diagram, const std::function<bool()> &sized) {
    Frame_rect last{};
    bool seen = false;
    auto since = std::chrono::steady_clock::now();
    return poll_until([&] {
        if (!main_and_diagram(pid, main, diagram) || !sized()) return seen = false;
        const Frame_rect now = from_main(*diagram, *main);
        if (!seen || !same_box(now, last)) since = std::chrono::steady_clock::now();
        seen = true;
        last = now;
        return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(500);
    }, PLACE_LIMIT_MS);
}

int stacking_index(pid_t pid, unsigned long id) {
    std::vector<Managed_window> all = managed_windows(pid);
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].id == id) return (int)i;
    return -1;
}

class DesktopFrames : public ::testing::Test {
protected:
    void SetUp() override {
        take_display();
        if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
        home = make_temp_dir("kestro-frames");
        model = home + "/kesread.kmf";
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", model);
    }
    void TearDown() override {
        if (!home.empty()) std::filesystem::remove_all(home);
    }
    std::string home, model;
};

TEST_F(DesktopFrames, MainWindowAndDiagramHaveTitleBarsTheDiagramStaysAboveAndCtrlQEnds) {
    Kestro_process kestro(home, model);
    ASSERT_GT(kestro.pid(), 0);
    Managed_window main, diagram;
    ASSERT_TRUE(poll_until([&] { return main_and_diagram(kestro.pid(), &main, &diagram); },
                         START_LIMIT_MS))
        << "the main window and the diagram did not appear";
    for (const Managed_window *w : {&main, &diagram}) {
        SCOPED_TRACE(w->title);
        EXPECT_FALSE(w->decorated_off) << "the window asks for no frame";
        EXPECT_GE(w->frame_top, 10) << "no title bar";
        EXPECT_GT(w->frame_top, w->frame_bottom);
    }
    EXPECT_EQ(diagram.transient_for, main.id) << "the diagram is not owned by the main window";
    EXPECT_EQ(main.transient_for, 0u);
    // The main window takes the screen's work area, the diagram fills the
    // main window's area below the toolbar and beside the tools list, down
    // to its lower edge, once the window manager has placed them.
    const Frame_rect area = work_area();
    auto placed = [&] {
        if (!main_and_diagram(kestro.pid(), &main, &diagram)) return false;
        const Frame_rect m = outer_frame(main);
        return (m.right - m.left) * 10 >= (area.right - area.left) * 9 &&
               (m.bottom - m.top) * 10 >= (area.bottom - area.top) * 9 && diagram.y - diagram.frame_top >= main.y + 40 &&
               diagram.x - diagram.frame_left >= main.x + 80 &&
               diagram.x + diagram.width + diagram.frame_right <= main.x + main.width + 2 &&
               diagram.y + diagram.height + diagram.frame_bottom <= main.y + main.height + 2;
    };
    poll_until(placed, PLACE_LIMIT_MS);
    screenshot("main-window-first", 0);
    const Frame_rect outer = outer_frame(main);
    EXPECT_GE((outer.right - outer.left) * 10, (area.right - area.left) * 9) << "the main window leaves the screen unused";
    EXPECT_GE((outer.bottom - outer.top) * 10, (area.bottom - area.top) * 9) << "the main window leaves the screen unused";
    EXPECT_TRUE(area.contains(outer)) << "the main window is not whole on the screen";
    const int main_bottom = main.y + main.height, main_right = main.x + main.width;
    EXPECT_GE(diagram.y - diagram.frame_top, main.y + 40) << "over the menu bar or toolbar";
    EXPECT_GE(diagram.x - diagram.frame_left, main.x + 80) << "over the tools list";
    EXPECT_LE(diagram.x + diagram.width + diagram.frame_right, main_right + 2);
    EXPECT_LE(diagram.y + diagram.height + diagram.frame_bottom, main_bottom + 2);
    EXPECT_GE(diagram.y + diagram.height + diagram.frame_bottom, main_bottom - 30) << "a blank band below the diagram";
    EXPECT_GE(diagram.x + diagram.width + diagram.frame_right, main_right - 30) << "a blank band beside the diagram";

    // The main window activated: the diagram stays in front of it.
    xdotool("windowactivate --sync " + std::to_string(main.id));
    ASSERT_TRUE(poll_until([&] { return focus_within(main.id); }, PLACE_LIMIT_MS)) << "the main window was not activated";
    EXPECT_TRUE(poll_until([&] {
        return stacking_index(kestro.pid(), diagram.id) > stacking_index(kestro.pid(), main.id);
    }, PLACE_LIMIT_MS)) << "the diagram stands behind the main window";

    int status = -1;
    ASSERT_TRUE(kestro.ended_by_ctrl_q(diagram.id, &status)) << "Ctrl+Q left the process running";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The diagram belongs to the main window: moved with it, kept inside its
// area below the menu bar and toolbar when the main window is moved and
// made smaller. Clicks, keys and the moves print nothing on the terminal.
TEST_F(DesktopFrames, TheDiagramFollowsTheMainWindowAndStaysInsideItAndTheTerminalStaysQuiet) {
    Kestro_process kestro(home, model);
    ASSERT_GT(kestro.pid(), 0);
    Managed_window main, diagram;
    auto both = [&] { return main_and_diagram(kestro.pid(), &main, &diagram); };
    ASSERT_TRUE(poll_until(both, START_LIMIT_MS)) << "the main window and the diagram did not appear";
    ASSERT_TRUE(frames_settled(kestro.pid(), &main, &diagram, [] { return true; }))
        << "the main window and the diagram did not stand still";
    // Inside the main window's client area, below its menu bar and toolbar.
    auto inside_main = [&] {
        return diagram.y - diagram.frame_top >= main.y + 40 && diagram.x - diagram.frame_left >= main.x &&
               diagram.x + diagram.width + diagram.frame_right <= main.x + main.width + 2 &&
               diagram.y + diagram.height + diagram.frame_bottom <= main.y + main.height + 2;
    };
    EXPECT_TRUE(inside_main());
    const int dx = diagram.x - main.x, dy = diagram.y - main.y, main_x = main.x, main_width = main.width;
    // Clicks and keys in the diagram, as a user's first moves.
    const int cx = diagram.x + diagram.width / 2, cy = diagram.y + diagram.height / 2;
    xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1 click --repeat 2 1");
    EXPECT_TRUE(type_into(diagram.id, "ctrl+Tab")) << "the diagram did not take the keyboard";
    // The main window moved: the diagram moves along.
    xdotool("windowmove " + std::to_string(main.id) + " " + std::to_string(main.x - main.frame_left + 60) + " " +
            std::to_string(main.y - main.frame_top + 40));
    EXPECT_TRUE(poll_until([&] { return both() && diagram.x - main.x == dx && diagram.y - main.y == dy && main.x != main_x; },
                         END_LIMIT_MS))
        << "the diagram stayed at " << diagram.x << "," << diagram.y << " with the main window at " << main.x << ","
        << main.y;
    // Made smaller: the diagram moves in, and shrinks where it is larger,
    // so that it stays whole inside the main window, below the menu bar
    // and toolbar.
    xdotool("windowmove " + std::to_string(diagram.id) + " " + std::to_string(main.x + main.width - 100) + " " +
            std::to_string(main.y + main.height - 80));
    xdotool("windowsize " + std::to_string(main.id) + " " + std::to_string(main.width - 200) + " " +
            std::to_string(main.height - 150));
    auto corner_inside = [&] {
        return diagram.y - diagram.frame_top >= main.y + 40 && diagram.x - diagram.frame_left >= main.x &&
               diagram.x < main.x + main.width && diagram.y < main.y + main.height;
    };
    EXPECT_TRUE(poll_until([&] { return both() && main.width < main_width - 100 && corner_inside() && inside_main(); }, END_LIMIT_MS))
        << "the diagram stands outside the main window: " << diagram.x << "," << diagram.y << " in " << main.x << ","
        << main.y << " " << main.width << "x" << main.height;
    screenshot("diagram-follows-the-main-window", 0);
    int status = -1;
    ASSERT_TRUE(kestro.ended_by_ctrl_q(diagram.id, &status)) << "Ctrl+Q left the process running";
    EXPECT_EQ(slurp(home + "/out.txt"), "") << "the program wrote on the terminal";
}

std::string box_text(const Frame_rect &r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The main window resized through the window manager, as a user drags its
// frame or asks for a size with a desktop tool: the diagram stays inside it
// and never moves over the tools column at its left, and it stands exactly
// where it stood, at its size, once the main window is large again; where
// it stood and no smaller when the main window is maximised.
TEST_F(DesktopFrames, TheDiagramKeepsItsPlaceBesideTheToolsWhenTheWindowManagerResizesTheMainWindow) {
    Kestro_process kestro(home, model);
    ASSERT_GT(kestro.pid(), 0);
    Managed_window main, diagram;
    auto both = [&] { return main_and_diagram(kestro.pid(), &main, &diagram); };
    auto settled = [&](const std::function<bool()> &sized) { return frames_settled(kestro.pid(), &main, &diagram, sized); };
    ASSERT_TRUE(poll_until(both, START_LIMIT_MS)) << "the main window and the diagram did not appear";
    auto any_size = [] { return true; };
    ASSERT_TRUE(settled(any_size));
    const Frame_rect place = from_main(diagram, main);
    const int width = main.width, height = main.height;
    // Small (the menu bar may keep it wider than asked), as large as before,
    // or larger.
    auto is_small = [&] { return main.width <= 600 && main.height == 400; };
    auto as_before = [&] { return main.width == width && main.height == height; };
    auto at_least = [&] { return main.width >= width - 2 && main.height >= height - 2; };
    ASSERT_GE(place.left, 80) << "the diagram does not open beside the tools";
    auto resize_by_xdotool = [](unsigned long id, int w, int h) {
        xdotool("windowsize " + std::to_string(id) + " " + std::to_string(w) + " " + std::to_string(h));
    };
    auto resize_by_request = [](unsigned long id, int w, int h) { ask_to_resize(id, w, h); };
    auto maximise = [](unsigned long id, int, int) { ask_to_maximise(id, true); };
    const struct {
        const char *road;
        std::function<void(unsigned long, int, int)> shrink, grow;
        bool grown_to_size;  // grown to the size it had, else maximised
    } roads[] = {
        {"xdotool windowsize", resize_by_xdotool, resize_by_xdotool, true},
        {"a size asked of the window manager", resize_by_request, resize_by_request, true},
        {"maximised", resize_by_xdotool, maximise, false},
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        r.shrink(main.id, 500, 400);
        ASSERT_TRUE(settled(is_small)) << "the main window was not made small: " << main.width << "x" << main.height;
        const Frame_rect small = from_main(diagram, main);
        EXPECT_GE(small.left, place.left) << "the diagram moved over the tools: " << box_text(small);
        EXPECT_LE(small.right, main.width + 2) << box_text(small);
        EXPECT_LE(small.bottom, main.height + 2) << box_text(small);
        r.grow(main.id, width, height);
        ASSERT_TRUE(r.grown_to_size ? settled(as_before) : settled(at_least))
            << "the main window was not made large: " << main.width << "x" << main.height;
        const Frame_rect large = from_main(diagram, main);
        if (r.grown_to_size) {
            EXPECT_TRUE(same_box(large, place)) << box_text(large) << " for " << box_text(place);
        } else {
            // Where it was, and no smaller; larger only up to the size the
            // program gave it, which a main window with more room allows.
            EXPECT_EQ(large.left, place.left) << box_text(large);
            EXPECT_EQ(large.top, place.top) << box_text(large);
            EXPECT_GE(large.right, place.right) << box_text(large);
            EXPECT_GE(large.bottom, place.bottom) << box_text(large);
            EXPECT_LE(large.right, main.width + 2) << box_text(large);
            EXPECT_LE(large.bottom, main.height + 2) << box_text(large);
        }
        screenshot(("diagram-after-small-and-large-" + std::to_string(&r - roads)).c_str(), 0);
    }
    int status = -1;
    ASSERT_TRUE(kestro.ended_by_ctrl_q(diagram.id, &status)) << "Ctrl+Q left the process running";
    EXPECT_EQ(slurp(home + "/out.txt"), "") << "the program wrote on the terminal";
}

// Dialogs built from captioned templates (options dialogs and a message
// box) and the control panel open with a title bar from the main menu's
// keys, and the program goes on after each. Alt and a menu's letter open
// the menu from the diagram too, which has the keyboard after the start.
TEST_F(DesktopFrames, DialogsFromTemplatesHaveTitleBarsAndMenuKeysWorkFromTheDiagram) {
    Kestro_process kestro(home, model);
    ASSERT_GT(kestro.pid(), 0);
    Managed_window main, diagram;
    ASSERT_TRUE(poll_until([&] { return main_and_diagram(kestro.pid(), &main, &diagram); },
                         START_LIMIT_MS));
    const struct {
        const char *menu, *item, *title, *close;
        bool from_diagram;
    } cases[] = {
        {"alt+f", "p", "Print options", "Escape", true},
        {"alt+o", "a", "Appearance", "Escape", false},
        {"alt+h", "a", "About Kestro", "Return", true},
        {"alt+w", "c", "Control panel", "Escape", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.from_diagram ? " from the diagram" : " from the main window"));
        const unsigned long from = c.from_diagram ? diagram.id : main.id;
        ASSERT_TRUE(type_until(from, c.menu, [&] { return menu_shown(kestro.pid()); }, START_LIMIT_MS))
            << "the menu did not open";
        // The item's key goes to the open menu (again while it stays open).
        Managed_window dialog;
        auto is_dialog = [&](const std::string &t) { return t == c.title; };
        auto dialog_open = [&] { return find_window(kestro.pid(), is_dialog, &dialog); };
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_LIMIT_MS);
        while (!dialog_open() && menu_shown(kestro.pid()) && std::chrono::steady_clock::now() < end) {
            xdotool(std::string("key --clearmodifiers ") + c.item);
            poll_until([&] { return dialog_open() || !menu_shown(kestro.pid()); }, 3000);
        }
        ASSERT_TRUE(poll_until(dialog_open, START_LIMIT_MS)) << "the dialog did not open";
        EXPECT_FALSE(dialog.decorated_off) << "the dialog asks for no frame";
        EXPECT_GE(dialog.frame_top, 10) << "no title bar";
        EXPECT_TRUE(type_until(dialog.id, c.close, [&] { return !dialog_open(); }, START_LIMIT_MS))
            << "the dialog stayed";
    }
    int status = -1;
    ASSERT_TRUE(kestro.ended_by_ctrl_q(main.id, &status)) << "Ctrl+Q left the process running";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A model named on the command line that cannot be read: missing, or in a
// folder that is gone (told while the read still runs).
TEST_F(DesktopFrames, AnsweringTheWarningOfAMissingModelLeavesNoSplashAndCtrlQEnds) {
    const struct {
        const char *model, *box;
    } cases[] = {{"/missing.kmf", "Warning"}, {"/gone/missing.kmf", "Error"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        Kestro_process kestro(home, home + c.model);
        ASSERT_GT(kestro.pid(), 0);
        Managed_window warning;
        auto is_warning = [&](const std::string &t) { return t == c.box; };
        ASSERT_TRUE(poll_until([&] { return find_window(kestro.pid(), is_warning, &warning); }, START_LIMIT_MS));
        // The splash bears the program's name alone, unlike the main window
        // ("Kestro - ..."). It goes as the box comes: it stood over the menu
        // bar while the box waited for its answer.
        auto splash_shows = [&] {
            for (const Managed_window &m : managed_windows(kestro.pid()))
                if (m.viewable && m.title == "Kestro") return true;
            return false;
        };
        EXPECT_TRUE(poll_until([&] { return !splash_shows(); }, 3000)) << "the splash stayed while the box was up";
        screenshot((std::string("start-up-") + c.box).c_str(), 0);
        ASSERT_TRUE(type_until(warning.id, "Return", [&] { return !find_window(kestro.pid(), is_warning, &warning); },
                               START_LIMIT_MS))
            << "the box was not answered";
        EXPECT_TRUE(poll_until([&] { return !splash_shows(); }, 3000)) << "the splash stayed after the box was answered";
        Managed_window main;
        auto is_main = [](const std::string &t) { return starts_with(t, "Kestro - "); };
        ASSERT_TRUE(poll_until([&] { return find_window(kestro.pid(), is_main, &main); }, START_LIMIT_MS));
        int status = -1;
        ASSERT_TRUE(kestro.ended_by_ctrl_q(main.id, &status)) << "Ctrl+Q left the process running";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
