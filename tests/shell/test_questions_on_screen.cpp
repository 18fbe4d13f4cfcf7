// The program's questions as a user meets them on a loaded machine: the
// run file's replace question of Simulate and of Simulate live (asked from
// the simulation's thread), the runs page's delete question, leaving live
// simulation (Open), closing the diagram while live and Exit in the
// simulation set-up, a failed run's box, and a package's question whether
// its library replaces a file of its name (which, with questions answered
// automatically, is not asked: the file stays). Each is asked twenty times while every processor is
// kept busy; every time the box the window manager maps is at least the
// size of its text and buttons and stands on the screen, and Escape or its
// close box gives the safe answer (No, or Cancel where there is one).
#include <gtest/gtest.h>

#include <wx/eventfilter.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/runs_selection.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/vfile.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/resource_file.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/workbench.h"
#include "sketch/sketch_window.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_in_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

extern char **environ;

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("questions-home"));

constexpr int ROUNDS = 20;

// Every processor kept busy by a process of its own while it stands.
class Cpu_load {
public:
    Cpu_load() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; i++) {
            const char *argv[] = {"sh", "-c", "while :; do :; done", nullptr};
            pid_t pid;
            if (posix_spawnp(&pid, "sh", nullptr, nullptr, (char *const *)argv, environ) == 0) busy_.push_back(pid);
        }
    }
    ~Cpu_load() {
        for (pid_t pid : busy_) kill(pid, SIGKILL);
        for (pid_t pid : busy_) waitpid(pid, nullptr, 0);
    }
    Cpu_load(const Cpu_load &) = delete;
    Cpu_load &operator=(const Cpu_load &) = delete;

private:
    std::vector<pid_t> busy_;
};

// One question as the window manager showed it.
struct Seen_box {
    std::string text;
    int client_width = 0, client_height = 0;  // as mapped on the display
    int needed_width = 0, needed_height = 0;  // its controls' extent
    Frame_rect frame;
    bool on_screen = false;
};

// The captions of the boxes looked at: questions, and errors.
bool box_caption(const std::string &title) { return title == fsid2str(1924) || title == fsid2str(1927); }

// The question or message box up now; null when none is up.
HWND question_box() {
    HWND d = KestroTopDialog;
    if (!d || !KestroIsWindowVisible(d) || !KestroGetDlgItem(d, 515)) return nullptr;
    char title[128] = {};
    get_window_text(d, title, sizeof title);
    return box_caption(title) ? d : nullptr;
}

bool measure(HWND box, Seen_box *seen) {
    char text[1024] = {};
    get_dlg_item_text(box, 515, text, sizeof text);
    seen->text = text;
    POINT origin{0, 0};
    KestroClientToScreen(box, &origin);
    for (HWND c = KestroGetWindow(box, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
        RECT r{};
        if (!KestroIsWindowVisible(c) || !KestroGetWindowRect(c, &r)) continue;
        seen->needed_width = std::max(seen->needed_width, (int)(r.right - origin.x));
        seen->needed_height = std::max(seen->needed_height, (int)(r.bottom - origin.y));
    }
    // The text's own size: its control is as wide and as tall as its
    // lines need.
    if (wxWindow *t = wx_of(KestroGetDlgItem(box, 515))) {
        const wxSize best = t->GetBestSize(), has = t->GetSize();
        if (has.GetHeight() < best.GetHeight()) seen->needed_height += best.GetHeight() - has.GetHeight();
    }
    for (const Managed_window &m : managed_windows(getpid())) {
        if (!m.viewable || !box_caption(m.title)) continue;
        seen->client_width = m.width;
        seen->client_height = m.height;
        seen->frame = outer_frame(m);
        const int screen_w = wxGetDisplaySize().GetWidth(), screen_h = wxGetDisplaySize().GetHeight();
        seen->on_screen = seen->frame.left >= 0 && seen->frame.top >= 0 && seen->frame.right <= screen_w &&
                          seen->frame.bottom <= screen_h;
        return true;
    }
    return false;
}

unsigned long box_x_window() {
    for (const Managed_window &m : managed_windows(getpid()))
        if (m.viewable && box_caption(m.title)) return m.id;
    return 0;
}

// Where the answers sent reach the program: the Escape key (the first
// event of a key press is the char hook of its top-level window) or the
// close request the window manager passes on. An Escape that comes when
// none is awaited is the late twin of one sent again: it is dropped, or it
// would send away the next box before that box is seen.
class Answer_arrival : public wxEventFilter {
public:
    Answer_arrival() { wxEvtHandler::AddFilter(this); }
    ~Answer_arrival() override { wxEvtHandler::RemoveFilter(this); }
    Answer_arrival(const Answer_arrival &) = delete;
    Answer_arrival &operator=(const Answer_arrival &) = delete;
    int FilterEvent(wxEvent &e) override {
        const wxEventType type = e.GetEventType();
        const bool escape = type == wxEVT_CHAR_HOOK && static_cast<wxKeyEvent &>(e).GetKeyCode() == WXK_ESCAPE;
        if (!escape && type != wxEVT_CLOSE_WINDOW) return Event_Skip;
        if (!awaited_) return escape ? Event_Processed : Event_Skip;
        auto *w = wxDynamicCast(e.GetEventObject(), wxWindow);
        awaited_ = false;
        arrived = true;
        in = w ? wxGetTopLevelParent(w) : nullptr;
        return Event_Skip;
    }
    void expect() {
        awaited_ = true;
        arrived = false;
        in = nullptr;
    }
    bool arrived = false;
    const wxWindow *in = nullptr;  // the top-level window it came to

private:
    bool awaited_ = false;
};

// Answers the questions the program asks while a road runs: each box is
// measured once the window manager has placed it and given it the
// keyboard, then sent away as a user does, with Escape or (by_close_box)
// with the frame's close box.
class Question_driver {
public:
    // shot: a screenshot of that name of the first box, before it is answered.
    explicit Question_driver(bool by_close_box, const char *shot = nullptr) : by_close_box_(by_close_box), shot_(shot) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) { tick(); });
        timer_.Start(40);
    }
    ~Question_driver() { timer_.Stop(); }
    std::vector<Seen_box> seen;
    // What the driver sees now, for a failure's message.
    std::string state() const {
        HWND box = question_box();
        auto *frame = box ? dynamic_cast<wxTopLevelWindow *>(wx_of(box)) : nullptr;
        std::string s = !box ? "no box is up" : box != answered_ ? "a box not yet answered is up" : "the box answered is still up";
        if (frame) s += frame->IsActive() ? " and active" : " and not active";
        if (answered_at_)
            s += !arrival_.arrived ? "; the last answer has not reached the program"
                 : arrival_.in == answered_frame_ ? "; the last answer reached its box"
                                                  : "; the last answer reached another window";
        return s + "; answers sent: " + std::to_string(sent_);
    }

private:
    void tick() {
        HWND box = question_box();
        if (!box) {
            answered_ = nullptr;
            return;
        }
        auto *frame = dynamic_cast<wxTopLevelWindow *>(wx_of(box));
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (box == answered_) {
            // The answer is sent again when it went to another window (the
            // keyboard moved on its way) or has not come at all (the
            // display dropped it); a late twin is dropped on arrival.
            const bool lost = arrival_.arrived ? arrival_.in != frame : now - answered_at_ > RETRY_MS;
            if (lost && frame && frame->IsActive()) {
                answered_at_ = now;
                answer();
            }
            return;
        }
        if (!placed_.still_for(box, now, 250) || !frame || !frame->IsActive()) return;
        Seen_box s;
        if (!measure(box, &s)) return;
        if (shot_ && seen.empty()) screenshot(shot_, 0);
        seen.push_back(s);
        answered_ = box;
        answered_frame_ = frame;  // compared with, never used: the box goes
        answered_at_ = now;
        answer();
    }
    void answer() {
        arrival_.expect();
        sent_++;
        if (by_close_box_) {
            ask_to_close(box_x_window());
        } else {
            wxUIActionSimulator().Char(WXK_ESCAPE);
        }
    }
    static constexpr long long RETRY_MS = 2000;
    long long answered_at_ = 0;
    int sent_ = 0;
    bool by_close_box_;
    const char *shot_;
    wxTimer timer_;
    Stillness placed_;
    Answer_arrival arrival_;
    HWND answered_ = nullptr;
    const wxWindow *answered_frame_ = nullptr;
};

void expect_boxes_fit(const std::vector<Seen_box> &seen, size_t asked) {
    ASSERT_EQ(seen.size(), asked);
    for (const Seen_box &s : seen) {
        SCOPED_TRACE(s.text);
        EXPECT_FALSE(s.text.empty());
        EXPECT_GE(s.client_width, s.needed_width);
        EXPECT_GE(s.client_height, s.needed_height);
        EXPECT_GT(s.needed_width, 40);
        EXPECT_TRUE(s.on_screen) << s.frame.left << "," << s.frame.top << " " << s.frame.right << "," << s.frame.bottom;
    }
}

bool idle() { return !sim_dispatch_busy() && EV.work_count == 0 && wait_for_model_reads(0) && !KestroTopDialog; }

void use_run_name(const std::string &name) {
    current_run_setup().run_name = name;
    set_toolbar_field(toolbar_run_name_field(), name);
}

long long modified_ns(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// A run of the model under name, made without a question (its file is new).
void make_run(const std::string &name) {
    use_run_name(name);
    std::filesystem::remove(run_file_of(name));
    KestroPostMessage(main_window(), WM_COMMAND, 500, 0);
    ASSERT_TRUE(pump_until([&] { return idle() && std::filesystem::exists(run_file_of(name)); }, 30000));
}

void post_command(int command) { KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command, 0); }

// Live simulation under a run name of its own, its first run done.
void enter_live() {
    use_run_name("questions-live");
    std::filesystem::remove(run_file_of("questions-live"));
    post_command(542);
    ASSERT_TRUE(pump_until([] { return live_thread_running() && live_wait_idle(0) && idle(); }, 30000));
}

void leave_live() {
    ASSERT_TRUE(pump_until([] { return idle(); }, 30000));
    if (GV.sim_phase != 0) { ASSERT_EQ(stop_simprep(0), 1); }
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 0 && !live_thread_running() && idle(); }, 30000));
}

// The road run ROUNDS times, every other time the box sent away by its
// close box; after each the program is idle and check holds.
void ask_rounds(const std::function<void()> &road, const std::function<bool()> &check, const char *shot = nullptr) {
    Cpu_load load;
    for (bool close_box : {false, true}) {
        Question_driver driver(close_box, close_box ? nullptr : shot);
        for (int round = 0; round < ROUNDS / 2; round++) {
            SCOPED_TRACE(round);
            const size_t before = driver.seen.size();
            road();
            ASSERT_TRUE(pump_until([&] { return driver.seen.size() == before + 1 && idle(); }, 30000))
                << "no question, or it was not answered: " << driver.state();
            EXPECT_TRUE(check());
        }
        if (!close_box) screenshot("question-box", 0);
        expect_boxes_fit(driver.seen, ROUNDS / 2);
    }
}

TEST(Questions, SimulateAsksBeforeReplacingARunFileAndCancelKeepsIt) {
    make_run("questions-kept");
    const std::string file = run_file_of("questions-kept");
    const long long before = modified_ns(file);
    ask_rounds([] { post_command(500); }, [&] { return modified_ns(file) == before && !sim_dispatch_busy(); });
}

// Asked while a graph has the focus (the box's owner is then the graph's
// frame).
TEST(Questions, SimulateLiveAsksBeforeReplacingARunFileAndCancelStaysOut) {
    make_run("questions-kept-live");
    const std::string file = run_file_of("questions-kept-live");
    const long long before = modified_ns(file);
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND graph = graph_tool((Block_slot)GV.model);
    ASSERT_NE(graph, nullptr);
    HWND graph_frame = tool_window_wrapped(graph) ? KestroGetParent(graph) : graph;
    ask_rounds(
        [&] {
            EXPECT_TRUE(focus_given(graph_frame)) << "the graph has no focus";
            post_command(542);
        },
        [&] { return modified_ns(file) == before && GV.sim_phase == 0 && !live_thread_running(); });
    if (Tool_instance *t = tool_of_window(graph)) t->keep = 0;
    KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_CLOSE, 0);
}

// The runs page's Delete, for a run that is not loaded.
TEST(Questions, DeletingARunFileAsksAndNoKeepsIt) {
    make_run("questions-doomed");
    const std::string file = run_file_of("questions-doomed");
    const char *loaded[] = {"questions-doomed"};
    _set_runs((Block_slot)GV.model, -1, loaded, 1);
    ask_rounds([] { delete_run_files({"questions-doomed"}); }, [&] { return std::filesystem::exists(file); });
}

TEST(Questions, OpenInLiveSimulationAsksToLeaveAndNoStays) {
    enter_live();
    ask_rounds([] { post_command(524); }, [] { return GV.sim_phase == 3 && live_thread_running(); });
    leave_live();
}

TEST(Questions, ClosingTheDiagramInLiveSimulationAsksAndNoKeepsIt) {
    ASSERT_TRUE(pump_until([] { return sketch_frame_count() == 1; }, 10000));
    const HWND diagram = sketch_frame_at(0);
    enter_live();
    ask_rounds([&] { KestroPostMessage(diagram, WM_SYSCOMMAND, SC_CLOSE, 0); },
               [&] { return KestroIsWindow(diagram) && GV.sim_phase == 3; });
    leave_live();
}

// A run's failure is told in a box of its own.
TEST(Questions, AFailedRunIsToldInABoxOfItsSize) {
    ask_rounds([] { v_error(8, "%s", fsid2str(2136)); }, [] { return SS.error_box_open.load() == 0; });
}

TEST(Questions, ExitInTheSetUpAsksToLeaveItAndNoStays) {
    ASSERT_EQ(start_simprep(0), 1);
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 2 && idle(); }, 10000));
    ask_rounds([] { post_command(526); }, [] { return GV.sim_phase == 2 && KestroIsWindow(main_window()); });
    ASSERT_EQ(stop_simprep(0), 1);
}

// A package whose library member has other bytes than the file of its name
// beside the package: opening it asks whether the package's copy replaces
// the file, and No (Escape, the close box) keeps the file, which is loaded.
// With questions answered automatically nobody is asked: the file stays
// and the package's copy is loaded from a private copy.
TEST(Questions, OpeningAPackageAsksBeforeItsLibraryReplacesAFileAndNoKeepsIt) {
    const Scratch_folder folder("questions-package");
    const std::string &dir = folder.path, pkg = dir + "/lib.kpm", beside = dir + "/ext.so";
    ASSERT_FALSE(dir.empty());
    const std::string library = slurp(std::string(KES_BUILD_DIR) + "/test_plugins/ext_good.so");
    Package_options o;
    o.flags = PACKAGE_LOAD_LIBRARY;
    ASSERT_EQ(write_file_package(pkg.c_str(),
                                 {{"a.txt", 0, "x"},
                                  {"lib.kmf", 0, slurp(std::string(KES_BUILD_DIR) + "/kesread.kmf")},
                                  {"ext.so", PACKAGE_MEMBER_LIBRARY, library}},
                                 o),
              "");
    // The user's own library of that name: loadable, other bytes.
    const std::string own = library + "the user's own build\n";
    spit(beside, own);
    chmod(beside.c_str(), 0755);
    const auto unchanged = [&] {
        return slurp(beside) == own && !std::filesystem::exists(beside + ".bak") && EV.ext_lib != nullptr;
    };
    ask_rounds([&] { _read_model(1, 0, pkg.c_str(), nullptr); }, unchanged, "package-replace-question");

    GGV.auto_answer = 1;
    Question_driver driver(false);
    _read_model(1, 0, pkg.c_str(), nullptr);
    EXPECT_TRUE(pump_until([] { return idle(); }, 30000));
    GGV.auto_answer = 0;
    EXPECT_TRUE(driver.seen.empty()) << driver.seen[0].text;
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(folder_listing(dir).size(), 2u);  // the package and the library, nothing else
    // The package's model and its diagram close before its folder goes, and
    // the model the other tests work on (its diagram brought forward) is
    // current again.
    EXPECT_EQ(sketch_frame_count(), 2);
    EXPECT_EQ(_close_model(1), 1);
    _read_model(1, 0, (std::string(getenv("HOME")) + "/kesread.kmf").c_str(), nullptr);
    EXPECT_TRUE(pump_until([] {
        return idle() && sketch_frame_count() == 1 && current_model_path() == std::string(getenv("HOME")) + "/kesread.kmf";
    }, 30000)) << current_model_path();
}

}  // namespace
