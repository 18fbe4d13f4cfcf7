// The windows of simulation: the work-in-progress window around each run,
// the run texts it shows, and the overwrite question and the run file
// dialog asked on the display.
#include <stdio.h>

#include <atomic>

#include "dialogs/common/file_dialog.h"
#include "dialogs/common/progress.h"
#include "dialogs/common/questions.h"
#include "engine/engine.h"
#include "engine/run_results.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/window_calls.h"
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/tool_instance.h"

namespace {

constexpr int MSG_PROGRESS_TITLE = 2140;

// The windows made to follow every run open once it has saved two times.
std::atomic<bool> Followers_shown{false};

void run_starting(const char *run_name) {
    char title[600];
    snprintf(title, sizeof title, fsid2str(MSG_PROGRESS_TITLE), run_name ? run_name : "");
    progress_set_text("");
    Followers_shown = false;
    progress_open(main_window(), title);
}

void run_ended(int) {
    progress_close();
    get_set_tbrunname(1);
    if (tools_runs_changed) tools_runs_changed();
}

int enter_live() { return enter_livetune(0); }

void engine_text(int, const char *text) { progress_set_text(text); }

// Each saved time: the progress text, and the windows that follow the run.
void progress_and_following_graphs(const char *text) {
    progress_set_text(text);
    // Once two times are saved the graphs have a line to draw.
    if (show_run_followers && !Followers_shown && run_being_followed() && _get_sim_vals_so_far(0, nullptr, 0, 0) >= 2) {
        Followers_shown = true;
        run_on_window_thread(show_run_followers);
    }
    sim_wip_update(0);
    if (run_progress_follower) run_progress_follower();
}

// The file layer's replace question, put to the user where one can answer.
int ask_overwrite(const char *question) {
    return questions_reach_user() ? ask_yes_or_no_cancel("%s", question) : NOBODY_TO_ASK;
}

// Another name for a run file that cannot be written: the save dialog,
// which asks before it names a file that exists.
const char *choose_run_file(const char *title, const char *initial, const char *, const char *ending) {
    return get_file_name(title, initial, FILE_SAVE_ASK, FILTER_RUNS, 0, FILTER_RUNS, 0, nullptr, ending);
}

}  // namespace

void (*run_progress_follower)() = nullptr;

void install_simulation_windows() {
    Sim_dispatch_hooks hooks{};
    hooks.run_starting = run_starting;
    hooks.run_ended = run_ended;
    hooks.enter_live = enter_live;
    set_sim_dispatch_hooks(hooks);
    run_hooks.work_in_progress = engine_text;
    run_results_hooks.work_in_progress = progress_and_following_graphs;
    // The replace questions (a run file, a package's member) on the
    // display; a refused run name cancels the run (the file stays as it
    // was).
    vfile_ui_hooks.ask_yes_or_no_cancel = ask_overwrite;
    vfile_ui_hooks.get_file_name = choose_run_file;
    EV.macro_warning_new_over[3] = 1;  // the windows ask before a run file is replaced
}

namespace {

struct Ending {
    bool live_asked = false;
};

int simulations_over(void *arg) {
    Ending *e = (Ending *)arg;
    if (live_thread_running() && !e->live_asked) return 0;
    return !sim_dispatch_busy() && !live_thread_running() ? 1 : 0;
}

}  // namespace

int end_simulations(int wait_ms) {
    if (sim_dispatch_busy()) progress_request_stop();
    Ending ending;
    if (live_thread_running()) {
        ending.live_asked = true;
        if (!stop_simprep(0)) return 0;
    }
    // The run ends at its next save time; meanwhile the window calls it
    // makes are served.
    return on_ui_thread() ? kestro_wait_serving(simulations_over, &ending, wait_ms) : simulations_over(&ending);
}
