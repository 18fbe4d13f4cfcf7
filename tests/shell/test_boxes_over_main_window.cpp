// Dialogs and message boxes asked for without an owner, as a user meets
// them under a window manager: with the console clicked to the front at
// the screen's corner, the About box, the run options and a message box
// open centred over the main window, not over the console, and the
// program's windows stand in the order they stood while each is up and
// once it is answered.
#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "shell/console.h"
#include "shell/main_window.h"
#include "tests/support/framed_window.h"
#include "tests/support/menu_watch.h"
#include "tests/support/program_in_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "tests/support/xdotool.h"
#include "winapi/winapi_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("boxes-home"));

constexpr int WAIT_MS = 20000;

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The program's shown windows other than the box, bottom first.
std::vector<std::string> stacking_without(const std::string &box) {
    std::vector<std::string> titles;
    for (const std::string &t : stacked_titles(getpid()))
        if (t != box) titles.push_back(t);
    return titles;
}

bool same_rect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Watches for the program's modal box from a timer, which runs inside the
// box's own loop: once its frame has stood still it notes where, and the
// order of the other windows, and answers it with Escape.
class Box_watch {
public:
    explicit Box_watch(std::string shot) : shot_(std::move(shot)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) { tick(); });
        timer_.Start(50);
    }
    ~Box_watch() { timer_.Stop(); }
    bool answered = false;
    std::string caption;
    RECT frame{};
    std::vector<std::string> stacking;

private:
    void tick() {
        HWND box = KestroTopDialog;
        if (!box || !KestroIsWindowVisible(box) || answered) return;
        RECT r{};
        if (!KestroGetManagedFrameRect(box, &r)) return;
        if (box != box_ || !same_rect(r, frame)) {
            box_ = box;
            frame = r;
            still_since_ = now_ms();
            return;
        }
        if (now_ms() - still_since_ < 500) return;
        char title[128] = {};
        get_window_text(box, title, sizeof title);
        caption = title;
        stacking = stacking_without(caption);
        screenshot(shot_.c_str(), 0);
        answered = true;
        xdotool("key --clearmodifiers Escape");
    }
    wxTimer timer_;
    HWND box_ = nullptr;
    long long still_since_ = 0;
    std::string shot_;
};

// The console, clicked where it stands, comes to the front.
bool console_clicked_to_front() {
    HWND console = console_window();
    RECT r{};
    if (!console || !KestroGetManagedFrameRect(console, &r)) return false;
    wxUIActionSimulator sim;
    sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    kestro_app_pump(100);
    sim.MouseClick();
    return pump_until([&] {
        const std::vector<std::string> order = stacked_titles(getpid());
        return !order.empty() && order.back() == "Console";
    }, WAIT_MS);
}

TEST(Boxes_over_main_window, WithTheConsoleInFrontBoxesOpenCentredOverTheMainWindow) {
    require_window_manager();
    ASSERT_TRUE(xdotool_present()) << "xdotool is not installed";
    ASSERT_TRUE(main_window_fills_screen(WAIT_MS));
    // The console at the screen's corner, over the diagram.
    ASSERT_NE(open_console(1, 0, 0, 420, 220), nullptr);
    ASSERT_TRUE(pump_until([] { return console_window() && framed_where_placed(console_window()); }, WAIT_MS));
    const struct {
        const char *road;
        const char *menu, *item;  // the keys of the menu bar's menu and of its item
    } roads[] = {
        {"Help > About Kestro", "alt+h", "a"},
        {"Model > Simulate, keeping the runs' order (the run options)", "alt+m", "k"},
        {"Model > Game (a message box: the model has no game variable)", "alt+m", "g"},
    };
    int n = 0;
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        ASSERT_TRUE(console_clicked_to_front()) << ::testing::PrintToString(stacked_titles(getpid()));
        const std::vector<std::string> before = stacked_titles(getpid());
        Box_watch watch("box_over_main_" + std::to_string(n++));
        ASSERT_TRUE(choose_with_keys(main_window(), road.menu, road.item, WAIT_MS)) << "the menu did not open";
        ASSERT_TRUE(pump_until([&] { return watch.answered && !KestroTopDialog; }, WAIT_MS))
            << "no box, or it was not answered";
        RECT main{};
        ASSERT_TRUE(KestroGetManagedFrameRect(main_window(), &main));
        EXPECT_NEAR((watch.frame.left + watch.frame.right) / 2, (main.left + main.right) / 2, 3) << watch.caption;
        EXPECT_NEAR((watch.frame.top + watch.frame.bottom) / 2, (main.top + main.bottom) / 2, 3) << watch.caption;
        // No window came over another with the box, nor once it went.
        EXPECT_EQ(watch.stacking, before);
        kestro_app_pump(300);
        EXPECT_EQ(stacked_titles(getpid()), before);
    }
}

}  // namespace
