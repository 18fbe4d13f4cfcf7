// The current model. See model_activation.h.
#include "shell/model_activation.h"

#include <string.h>
#include <sys/stat.h>

#include <map>

#include "rundata/exchange/data_links.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/live_compare.h"
#include "shell/live_sim.h"
#include "shell/model_settings.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/window_calls.h"
#include "shell/workbench.h"
#include "tools/text/var_names.h"

namespace {

struct Model_role {
    Model_origin origin = ORIGIN_OFFLINE;
    uint32_t owner_key = 0;
    bool asked_new = false;  // made by New model: shown in a diagram though it has no file
    std::string dir, path;   // the folder and file it was made current with
    bool windowless = false; // made current by a command: no diagram opens for it
};
std::map<Block_slot, Model_role> g_roles;
std::string g_path, g_dir;

// The model application screens took over, as it stood when they started.
struct Set_aside {
    Block_slot model = nullptr;
    Model_role role;
    std::string work_dir;
    Model_runs runs;
};
Set_aside g_set_aside;

void deactivate(Block_slot current) {
    if (model_origin(current) == ORIGIN_SKETCH) return;
    free_model(current);
}

void make_current(Block_slot model, uint32_t key, Model_origin origin, const char *directory, const char *path) {
    Mutex_hold hold(&GV.results_mutex, -1);
    Block_slot current = (Block_slot)GV.model;
    if (current && current != model) deactivate(current);
    if (model) {
        GV.model = model;
        // A range with no element selected shows its first one in the tools.
        default_subscript_selection(model);
        if (directory) g_dir = directory;
        // The files its equations name are taken beside it.
        set_model_folder(g_dir.c_str());
        g_path = path ? path : "";
        g_roles[model] = Model_role{origin, key, false, g_dir, g_path};
        revalidate_model_runs(model);
    } else {
        Block_slot empty = _create_empty_model("", 1);
        GV.model = empty;
        Model_role role;
        role.origin = ORIGIN_EMPTY;
        g_roles[empty] = role;
        g_path.clear();
    }
    set_model_inputs((Block_slot)GV.model, g_path.c_str());
    _reset_workbench_vars();
}

}  // namespace

Model_origin model_origin(Block_slot model) {
    auto it = g_roles.find(model);
    return it == g_roles.end() ? ORIGIN_OFFLINE : it->second.origin;
}

Model_folder_first::Model_folder_first(const std::string &folder) { set_model_folder(folder.c_str()); }

Model_folder_first::~Model_folder_first() {
    std::string folder;
    run_on_window_thread([&folder] { folder = g_dir; });
    set_model_folder(folder.c_str());
}

void (*drop_model_windows)(Block_slot model) = nullptr;

void free_model(Block_slot model) {
    // Nothing may go on drawing the model once it is freed.
    if (drop_model_windows) drop_model_windows(model);
    forget_model_runs(model);
    forget_model_settings(model);
    forget_run_setup(model);
    forget_workbench(model);
    g_roles.erase(model);
    if (g_set_aside.model == model) g_set_aside = Set_aside();
    _free_st(model);
}

void _activate_model(Block_slot model, uint32_t key, Model_origin origin, const char *directory, const char *path) {
    // Live simulation and the set-up work on the current model: they end
    // before another model takes its place.
    if (GV.model && model != (Block_slot)GV.model) {
        live_end_for_model_change();
        _reset_autosim_runs(-1, COMPARE_DROP, 0);
    }
    // The windows read the current model on the UI thread: a model read on
    // the worker is handed over there, so the one it replaces is freed
    // where nothing is drawing it.
    run_on_window_thread([&] {
        const auto before = (Block_slot)GV.model;
        make_current(model, key, origin, directory, path);
        if ((Block_slot)GV.model == before) return;
        if (before && model_replaced) model_replaced(before);
        if (model_became_current) model_became_current();
        // The toolbar's fields show the run set-up of the model now current:
        // a name typed for the last one would otherwise be stored as its.
        if (active_toolbar()) get_set_tbrunname(1);
        if (subscripts_follow_model) subscripts_follow_model();
    });
    // The control panel's runs page shows the runs of the model now current.
    refresh_run_lists((Block_slot)GV.model, true);
}

int (*offer_model_changes)(Block_slot model) = nullptr;
void (*model_became_current)() = nullptr;
void (*subscripts_follow_model)() = nullptr;
void (*model_replaced)(Block_slot old_model) = nullptr;
int (*close_model_windows)(Block_slot model) = nullptr;

int _close_model(int) {
    if (!GV.model) return 1;
    // Refused while live simulation cannot be ended: its thread runs the model.
    if (!live_end_for_model_change()) return 0;
    const auto model = (Block_slot)GV.model;
    // A model a diagram owns goes with its windows: the owning one frees it
    // and an empty model takes its place.
    if (model_origin(model) == ORIGIN_SKETCH && close_model_windows) return close_model_windows(model);
    // Any other model is freed here, after its changes are offered for saving.
    if (model_origin(model) != ORIGIN_SKETCH && offer_model_changes && !offer_model_changes(model)) return 0;
    _activate_model(nullptr, 0, ORIGIN_EMPTY, nullptr, nullptr);
    return 1;
}

void release_current_model() {
    live_end_for_model_change();
    Mutex_hold hold(&GV.results_mutex, -1);
    if (GV.model) deactivate((Block_slot)GV.model);
    GV.model = nullptr;
    g_path.clear();
    set_model_inputs(nullptr, nullptr);
}

const std::string &current_model_path() { return g_path; }

std::vector<std::string> current_work_files() {
    std::vector<std::string> files;
    if (!g_path.empty()) files.push_back(g_path);
    const Model_runs *runs = GV.model ? find_model_runs((Block_slot)GV.model) : nullptr;
    if (runs)
        for (const Run_entry &e : runs->entries) files.push_back(e.path);
    return files;
}

void mark_new_model(Block_slot model) {
    run_on_window_thread([model] {
        auto it = g_roles.find(model);
        if (it != g_roles.end()) it->second.asked_new = true;
    });
}

void mark_windowless_model(Block_slot model) {
    run_on_window_thread([model] {
        auto it = g_roles.find(model);
        if (it != g_roles.end()) it->second.windowless = true;
    });
}

bool current_model_wants_diagram() {
    auto it = g_roles.find((Block_slot)GV.model);
    if (it != g_roles.end() && it->second.windowless) return false;
    if (!g_path.empty()) return true;
    return it != g_roles.end() && it->second.asked_new;
}
const std::string &current_model_dir() { return g_dir; }

namespace {

// Two names of one file: the same file on disk, or (for names that are not
// there) the same text.
bool same_file(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

}  // namespace

Block_slot open_model_of_file(const char *file) {
    if (!file || !*file) return nullptr;
    Block_slot found = nullptr;
    run_on_window_thread([&] {
        const auto current = (Block_slot)GV.model;
        if (current && !g_path.empty() && same_file(g_path, file)) {
            found = current;
            return;
        }
        for (const auto &r : g_roles)
            if (r.second.origin == ORIGIN_SKETCH && !r.second.path.empty() && same_file(r.second.path, file)) {
                found = r.first;
                return;
            }
    });
    return found;
}

void reactivate_open_model(Block_slot model) {
    Model_role role;
    bool known = false;
    run_on_window_thread([&] {
        auto it = g_roles.find(model);
        known = it != g_roles.end();
        if (known) role = it->second;
    });
    if (!known || model == (Block_slot)GV.model) return;
    _activate_model(model, role.owner_key, role.origin, role.dir.c_str(), role.path.empty() ? nullptr : role.path.c_str());
}

void set_aside_current_model() {
    run_on_window_thread([] {
        g_set_aside = Set_aside();
        const auto current = (Block_slot)GV.model;
        auto it = g_roles.find(current);
        // Only a model a diagram keeps outlives another model made current.
        if (!current || it == g_roles.end() || it->second.origin != ORIGIN_SKETCH) return;
        g_set_aside.model = current;
        g_set_aside.role = it->second;
        g_set_aside.work_dir.assign(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir));
        if (const Model_runs *runs = find_model_runs(current)) g_set_aside.runs = *runs;
    });
}

void give_back_set_aside_model() {
    run_on_window_thread([] {
        if (!g_set_aside.model) return;
        const Set_aside kept = g_set_aside;
        g_set_aside = Set_aside();
        // Live simulation and the set-up of the screens' model end with them.
        live_end_for_model_change();
        if (kept.model != (Block_slot)GV.model)
            _activate_model(kept.model, kept.role.owner_key, kept.role.origin, kept.role.dir.c_str(),
                            kept.role.path.empty() ? nullptr : kept.role.path.c_str());
        if (kept.model != (Block_slot)GV.model) return;
        if (kept.work_dir.size() < sizeof EV.work_dir) memcpy(EV.work_dir, kept.work_dir.c_str(), kept.work_dir.size() + 1);
        restore_model_runs(kept.model, kept.runs);
    });
}
