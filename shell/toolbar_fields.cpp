// The toolbar's two edit fields, the run name and the data files: the keys
// typed in them that start runs and switch modes, the tip that warns in the
// set-up that a run file of the typed name exists, and the run file chosen
// with the file dialog.
#include <string.h>

#include <string>

#include "dialogs/common/file_dialog.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/vfile.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/tooltips.h"
#include "sketch/sketch_window.h"

namespace {

constexpr int MSG_CHOOSE_RUN = 2291, MSG_RUN_FILE_EXISTS = 2292;

// The drawing window of the current model's diagram, or null.
HWND current_sketch_area() {
    HWND first = nullptr;
    for (int i = 0; i < sketch_frame_count(); i++) {
        Sketch_frame *s = sketch_of(sketch_frame_at(i));
        if (!s || !s->area) continue;
        if (s->w.model == (Block_slot)GV.model) return s->area;
        if (!first) first = s->area;
    }
    return first;
}

std::string toolbar_field_text(HWND field) {
    char buffer[512] = {};
    if (field) get_window_text(field, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

std::string run_name_of_file(const std::string &path) {
    std::string full = path.empty() || path[0] == '/' ? path : std::string(_get_cwd()) + path;
    std::string name = full;
    if (!current_model_dir().empty()) name = _get_relative_directory(current_model_dir().c_str(), full.c_str());
    if (const char *ending = _get_name_ending(name.c_str())) name.resize(name.size() - strlen(ending) - 1);
    return name;
}

int initiate_toolbar_sim(int kind) {
    HWND bar = active_toolbar();
    if (!bar) return 0;
    int command = 0;
    switch (kind) {
    case 0:
        if (GV.sim_phase == 0 && !GV.game_state) command = TBC_SETUP;
        break;
    case 1:
        command = GV.game_state ? TBC_GAME_MOVE : TBC_RUN;
        break;
    case 3:
        command = live_thread_running() ? TBC_LEAVE : TBC_LIVE;
        break;
    default:
        break;
    }
    if (command) KestroPostMessage(bar, WM_COMMAND, (WPARAM)command, 0);
    return command != 0;
}

int tbed_first(HWND window, const WinMessage *m) {
    if (m->window != window || m->message != WM_KEYDOWN) return 0;
    switch (toolbar_field_key((int)m->wparam, KestroGetKeyState(VK_CONTROL) < 0)) {
    case TBK_RUN:
        if (GV.running)
            _do_inplace_sim(LIVE_FULL, nullptr, 0, -1);
        else
            initiate_toolbar_sim(1);
        return 1;
    case TBK_LIVE:
        initiate_toolbar_sim(3);
        return 1;
    case TBK_SETUP:
        initiate_toolbar_sim(0);
        return 0;  // the field gets the key too
    case TBK_TO_SKETCH:
        if (HWND area = current_sketch_area()) {
            KestroSendMessage(area, WM_KEYDOWN, m->wparam, m->lparam);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void run_name_notice(int code) {
    if (code == EN_KILLFOCUS) {
        vtooltip_clear(1);
        return;
    }
    if (code != EN_CHANGE || GV.sim_phase == 0 || GV.game_state) return;
    HWND field = toolbar_run_name_field();
    const std::string name = toolbar_field_text(field);
    const std::string file = name.empty() ? std::string() : run_file_of(name);
    if (!file.empty() && _v_access(file.c_str(), 0) > 0)
        _vtooltip_show(field, 0, fsid2str(MSG_RUN_FILE_EXISTS));
    else
        vtooltip_clear(0);
}

int choose_run_file() {
    HWND field = toolbar_run_name_field();
    if (!field) return 0;
    const std::string typed = toolbar_field_text(field);
    const int mode = GV.running && EV.app_mode ? FILE_SAVE_ASK : FILE_SAVE;
    const char *chosen = get_file_name(fsid2str(MSG_CHOOSE_RUN), typed.empty() ? "" : run_file_of(typed).c_str(),
                                       mode, FILTER_RUNS, 0, FILTER_RUNS, 0, nullptr, "kdf");
    if (!chosen) return 0;
    set_toolbar_field(field, run_name_of_file(chosen));
    return 1;
}

int choose_live_run() {
    if (!choose_run_file()) return 0;
    // The chosen name becomes the model's run name: the live runs write it.
    if (!get_set_tbrunname(0)) return 0;
    const std::string name = effective_run_name();
    return _do_inplace_sim(LIVE_CHANGED, name.c_str(), 0, -1);
}

int toolbar_slider_command(int command) {
    HWND area = current_sketch_area();
    if (!area) return 0;
    // The sliders belong to the window thread: the command goes over as a message.
    KestroPostMessage(area, SKETCH_SLIDER_COMMAND, (WPARAM)(command == TBC_SLIDER_RESET ? SLIDER_BACK : SLIDER_ALL), 0);
    return 1;
}
