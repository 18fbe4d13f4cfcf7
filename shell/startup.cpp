// Start-up and shutdown without windows. See startup.h.
#include "shell/startup.h"

#include <unistd.h>

#include "dialogs/global_options.h"
#include "model/model.h"
#include "rundata/exchange/data_links.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/private_folder.h"
#include "runtime/recovery.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/log_file.h"
#include "shell/main_menu.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/recent_models.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/start_model.h"

namespace {

int g_app_started = 0, g_app_ended = 0;
Tool_set g_toolset;
constexpr int WORKER_STOP_MS = 5000;

// Settings named on the command line, else the user's. On the first start
// the user has no settings file yet (and the program's folder may hold no
// default to copy): an empty one is made quietly and the defaults hold.
// Only a file that exists, or was named, and still cannot be read is
// reported; then the default settings of the program's folder stand in.
void read_settings(const char **command_line) {
    if (_read_ini_file(nullptr, command_line, 1) == 1) return;
    char path[512] = {};
    get_ini_filename(path);
    if (!SS.ini_path && path[0] && access(path, F_OK) != 0 && _close_ini_file(1) &&
        _read_ini_file(nullptr, nullptr, 1) == 1)
        return;
    v_error(8, fsid2str(1941), path);
    _close_ini_file(0);
    _read_ini_file((program_dir() + DEFAULT_INI_NAME).c_str(), nullptr, 1);
}

}  // namespace

Tool_set *workbench_toolset() { return &g_toolset; }
bool app_started() { return g_app_started != 0; }

int realmain_start(const char *command_line, const Startup_hooks &hooks) {
    if (res_load_default_file(program_dir() + res_default_file_name()) != 1) {
        v_error(8, "%s", "Reinstall Kestro");
        return -2;
    }
    name_log_after_settings(command_line);
    _open_errfile(2);
    if (!GV.err_file) return 0;
    _open_errfile(0);
    // A program of the user's killed outright left its private folder.
    remove_leftover_private_folders();
    setup_model_strings();
    assign_toklist();
    // Models read their data-definition functions' cells while analysed.
    register_data_link_hooks();
    const char *rest = command_line ? command_line : "";
    read_settings(&rest);
    read_options_at_start();
    vr_get_resource_file(-1, nullptr);
    if (hooks.register_classes) {
        int c = hooks.register_classes();
        if (c < 0) {
            v_error(8, fsid2str(2154), -c);
            return 0;
        }
    }
    Start_model first = choose_start_model(rest, std::string());
    g_model_open_flag = first.open_flag;
    int result = 1;
    int fatal = run_with_top_recovery([&] {
        _activate_model(nullptr, 0, ORIGIN_EMPTY, nullptr, nullptr);
        busy_count_add(1);
        if (hooks.open_main_window && !hooks.open_main_window()) result = 0;
        if (result && hooks.reopen_windows) hooks.reopen_windows();
        recent_models_load(recent_models());
        show_recent_models(*recent_models());
        _close_ini_file(1);
        _read_toolset(&g_toolset, "", 0);
        if (result) window_groups_at_start();
        busy_count_add(-1);
        if (!result) return;
        // A model the user named is reported when it cannot be read; the
        // default one is tried quietly.
        const char *after = nullptr;
        int verbosity = command_line_name(rest, &after).empty() ? -1 : 0;
        if (!first.name.empty())
            _read_model(1, verbosity, first.name.c_str(), nullptr);
        else if (first.open_flag <= OPEN_FLAG_START)
            _read_model(0, -1, "", nullptr);
    });
    if (fatal) {
        v_error(5, "%s", fsid2str(2155));
        _close_ini_file(1);
        return -1;
    }
    return result;
}

int shell_start(const char *command_line, const Startup_hooks &hooks) {
    if (g_app_ended) return 0;
    int r = realmain_start(command_line, hooks);
    if (r >= 0) {
        g_app_started = 1;
        return r;
    }
    g_app_ended = 1;
    g_app_started = 0;
    return 0;
}

int (*close_custom_graph_sets)(int ask) = nullptr;

int maintain_stop(int wait_ms) {
    // A read on the worker uses the model and the lists: wait for it.
    if (!wait_for_model_reads(wait_ms)) return 0;
    const char *none = nullptr;
    if (_read_ini_file(nullptr, &none, 1) == 1 || SS.ini_file) write_global_opts(1);
    if (close_custom_graph_sets && !close_custom_graph_sets(1)) return 0;
    _kestro_intern_shutdown();
    return 1;
}

int _kestro_intern_shutdown() {
    if (!g_app_started) return 1;
    g_app_started = 0;
    stop_worker_thread(WORKER_STOP_MS);
    _clear_workbench(&g_toolset);
    release_current_model();
    return 1;
}
