// Model reading. See model_reading.h.
#include "shell/model_reading.h"

#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/work_in_progress.h"
#include "engine/plugin.h"
#include "model/analysis/analysis.h"
#include "model/store/container.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/model_settings.h"
#include "shell/recent_models.h"
#include "shell/run_as_model.h"
#include "shell/runs_list.h"
#include "shell/window_calls.h"
#include "sketch/sketch_window.h"

int g_model_open_flag = 0;
int g_screen_file_pending = 0;
int g_screen_file_type = 0;
std::string g_screen_file_path;
std::function<void(int)> g_post_main_command;

namespace {

constexpr int READ_LOCK_MS = 5000;
constexpr int TYPE_RUN = 0, TYPE_MODEL = 1, READ_TYPE_SCREEN_TEXT = 11, READ_TYPE_SCREEN_BINARY = 19, TYPE_MODEL_V3 = 28,
              TYPE_PACKAGE = 34, TYPE_APP_PACKAGE = 35;
constexpr int COMMAND_READ_SCREEN = 527, COMMAND_EXIT = 526;
constexpr int MSG_READING = 801;

struct Read_request {
    int read;
    int verbosity;
    std::string name;
    std::string password;
    bool has_password;
    Checked_place held;  // the place a command checked, kept until the read is done
};

std::atomic<int> g_reads{0};

// The work count held for the length of a read, released on every way out;
// the progress window (with its Stop button) shows meanwhile.
struct Work_hold {
    explicit Work_hold(const std::string &name) {
        work_count_add(1);
        GV.stop_request = 0;
        work_in_progress(-1, fsid2str(MSG_READING), name.c_str());
    }
    ~Work_hold() {
        work_in_progress(WIP_DONE, nullptr);
        work_count_add(-1);
    }
};

// The user pressed Stop: the model read so far is dropped.
bool stopped(Block_slot st) {
    if (!GV.stop_request) return false;
    GV.stop_request = 0;
    if (st) _free_st(st);
    return true;
}

Block_slot new_empty_model(const std::string &dir) {
    _activate_model(nullptr, 0, ORIGIN_EMPTY, dir.empty() ? nullptr : dir.c_str(), nullptr);
    return (Block_slot)GV.model;
}

void split(const std::string &full, std::string *dir, std::string *base) {
    size_t slash = full.rfind('/');
    *dir = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    *base = slash == std::string::npos ? full : full.substr(slash + 1);
}

// A run data file opened as a model: the model made from its table shows
// without a name, with the run loaded.
Block_slot read_run_as_model(const std::string &full, const std::string &dir, int verbosity) {
    Work_hold work(full);
    Block_slot st = model_from_run(full.c_str());
    if (stopped(st)) return nullptr;
    if (!st) {
        if (verbosity >= 0) v_error(7, fsid2str(2082), full.c_str(), fsid2str(model_read_failure(full.c_str())));
        return nullptr;
    }
    _change_working_directory(dir.c_str(), 0);
    run_on_window_thread([&] {
        _activate_model(st, 0, ORIGIN_OFFLINE, dir.c_str(), nullptr);
        _read_model_settings(st, "", "", 0);
        Model_runs *runs = model_runs(st);
        if (runs->run_dir.empty()) runs->run_dir = dir;
        _load_run(st, 0, full.c_str(), 1, 0);
    });
    return st;
}

}  // namespace

int model_read_failure(const char *path) {
    struct stat info {};
    if (stat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? MSG_NO_SUCH_FILE : MSG_CANNOT_OPEN;
    if (!S_ISREG(info.st_mode)) return MSG_NOT_A_MODEL_FILE;
    int fd = _open_kmf_file(path, nullptr, KMF_PROBE, -1);
    if (fd == -1) return MSG_CANNOT_OPEN;
    if (fd == -2) return MSG_NOT_A_MODEL_FILE;
    _v_close(fd);
    return MSG_DAMAGED_FILE;
}

bool model_file_reads(const char *name) {
    if (!name || !*name) return false;
    const char *full_c = _full_path(nullptr, name);
    const std::string full = full_c ? full_c : name;
    const char *ending = _get_name_ending(full.c_str());
    const int type = ending && *ending ? _name_ending_is_type(ending, -1) : TYPE_MODEL;
    if (type != TYPE_MODEL && type != TYPE_MODEL_V3) return true;
    Block_slot st = _read_st(full.c_str(), READ_ST_MODEL);
    if (st) {
        _free_st(st);
        return true;
    }
    v_error(7, fsid2str(2082), full.c_str(), fsid2str(model_read_failure(full.c_str())));
    return false;
}

int _change_working_directory(const char *directory, int test_only) {
    std::string dir = directory ? directory : "";
    if (dir.empty()) return 0;
    if (dir.back() != '/') dir += '/';
    if (dir == EV.work_dir) return 1;
    if (access(dir.c_str(), X_OK) != 0) {
        v_error(8, fsid2str(2069), dir.c_str());
        return 0;
    }
    if (!test_only && dir.size() < sizeof EV.work_dir) memcpy(EV.work_dir, dir.c_str(), dir.size() + 1);
    return 1;
}

namespace {

// Brings the diagram that shows the model of file (the same file on disk)
// to the front, its model current; false when no diagram shows it.
bool front_diagram_of_file(const std::string &file) {
    const char *full = _full_path(nullptr, file.c_str());
    Block_slot model = open_model_of_file(full ? full : file.c_str());
    if (!model) return false;
    HWND found = nullptr;
    run_on_window_thread([&] {
        for (int k = 0; k < sketch_frame_count() && !found; k++) {
            const Sketch_frame *s = sketch_of(sketch_frame_at(k));
            if (s && !s->hosted && s->w.model == model) found = s->frame;
        }
        if (!found) return;
        KestroShowWindow(found, SW_SHOW);
        KestroSetForegroundWindow(found);
    });
    if (found) reactivate_open_model(model);
    return found != nullptr;
}

}  // namespace

Block_slot execute_read_model(int read, int verbosity, const char *name_in, const char *password) {
    // Reading and analysing a model changes the engine's arrays: live
    // simulation of the current model ends first.
    live_end_for_model_change();
    g_screen_file_pending = 0;
    std::string name = name_in ? name_in : "";
    // What the user opened, as the recent list names it: a package by its
    // own file, not by the model it holds.
    std::string opened;
    int package = 0, access_level = 0;
    if (read && !name.empty()) {
        int type = _get_file_type(name.c_str(), -1);
        if (type == TYPE_PACKAGE || type == TYPE_APP_PACKAGE) {
            const char *full_package = _full_path(nullptr, name.c_str());
            opened = full_package ? full_package : name;
            char *inside = _open_file_package(name.c_str(), password, &access_level, nullptr);
            if (!inside) return nullptr;
            name = inside;
            package = type == TYPE_PACKAGE ? 1 : 2;
        }
    }
    // A model a diagram shows already comes to the front: a second copy
    // read from its file would go its own way, and its changes with it.
    if (read && !name.empty() && front_diagram_of_file(name)) return nullptr;
    // Every model starts from the base settings; a package read them again
    // itself and may have brought its own.
    if (!package && base_settings_reload) run_on_window_thread(base_settings_reload);
    if (!read) {
        Block_slot st = new_empty_model(std::string());
        // The user's New model: its diagram opens, empty.
        if (verbosity >= 1) mark_new_model(st);
        return st;
    }
    if (name.empty()) return nullptr;
    const char *full_c = _full_path(nullptr, name.c_str());
    std::string full = full_c ? full_c : name, dir, base;
    split(full, &dir, &base);
    if (base.empty() || !_change_working_directory(dir.c_str(), 1)) return nullptr;
    if (base == "()") {
        _change_working_directory(dir.c_str(), 0);
        return new_empty_model(dir);
    }
    const char *ending = _get_name_ending(base.c_str());
    int type = ending && *ending ? _name_ending_is_type(ending, -1) : TYPE_MODEL;
    if (package == 1 && type != READ_TYPE_SCREEN_TEXT && type != READ_TYPE_SCREEN_BINARY) type = TYPE_MODEL;
    if (type == READ_TYPE_SCREEN_TEXT || type == READ_TYPE_SCREEN_BINARY) {
        g_screen_file_type = type;
        g_screen_file_path = full;
        _change_working_directory(dir.c_str(), 0);
        Block_slot st = new_empty_model(dir);
        g_screen_file_pending = 1;
        return st;
    }
    // A run data file becomes a model of its own; an unknown ending is not
    // taken for a run file of another name.
    if (type == TYPE_RUN && ending && *ending && !package) return read_run_as_model(full, dir, verbosity);
    if (type != TYPE_MODEL && type != TYPE_MODEL_V3) {
        if (ending && strcasecmp(ending, "kmt") == 0) v_error(8, fsid2str(MSG_MODEL_TEXT), full.c_str());
        else v_error(8, fsid2str(2073), ending ? ending : "", full.c_str());
        return nullptr;
    }
    // A package brought its own library; a model file may have one beside it.
    if (!package) setup_library_beside_model(full.c_str());
    Model_folder_first folder(dir);
    Work_hold work(full);
    GV.msg_count[5] = 0;
    Block_slot st = _read_st(full.c_str(), READ_ST_MODEL);
    if (stopped(st)) return nullptr;
    if (!st) {
        if (verbosity >= 0) v_error(7, fsid2str(2082), full.c_str(), fsid2str(model_read_failure(full.c_str())));
        return nullptr;
    }
    if (package) mark_from_package(st, access_level);
    Model_header *hd = model_header(st);
    if (hd->funcversion && hd->funcversion != (uint16_t)EV.ext_funcversion) v_error(8, "%s", fsid2str(2630));
    if (hd->settings_rec && (!hd->analysis_state || hd->view_count <= 0)) {
        _free_st(st);
        v_error(8, fsid2str(2078), full.c_str());
        return nullptr;
    }
    // Tools need the ranges and shapes that analysis gives; the files its
    // data-definition functions name are found in the model's folder.
    _change_working_directory(dir.c_str(), 0);
    _analyze_eq(st, 1, 1);
    if (stopped(st)) return nullptr;
    model_header(st)->stored_mark = 1;
    bool unnamed = type == TYPE_MODEL_V3;
    // The windows take the model, its settings and the recent list on their
    // own thread.
    run_on_window_thread([&] {
        _activate_model(st, 0, ORIGIN_OFFLINE, dir.c_str(), unnamed ? nullptr : full.c_str());
        _read_model_settings(st, dir.c_str(), full.c_str(), 1);
        if (!unnamed) {
            add_oldmodel_string(recent_models(), (opened.empty() ? full : opened).c_str(), false);
            show_recent_models(*recent_models());
        }
    });
    return st;
}

Block_slot _activate_offline_model(int mode, const char *file_name, const char *password) {
    if (!file_name || !*file_name) return nullptr;
    const char *full_c = _full_path(nullptr, file_name);
    std::string full = full_c ? full_c : file_name, dir, base;
    split(full, &dir, &base);
    if (dir.empty()) return nullptr;
    int type = _get_file_type(full.c_str(), -1);
    const bool package = type == TYPE_PACKAGE || type == TYPE_APP_PACKAGE;
    int access_level = 0;
    if (package) {
        char *inside = _open_file_package(full.c_str(), password, &access_level, nullptr);
        if (!inside) return nullptr;
        full = inside;
        split(full, &dir, &base);
    } else if (!_change_working_directory(dir.c_str(), 1)) {
        return nullptr;
    }
    if (access(full.c_str(), R_OK) != 0) {
        v_error(8, fsid2str(2084), full.c_str());
        return nullptr;
    }
    Model_folder_first folder(dir);
    Work_hold work(full);
    Block_slot st = _read_st(full.c_str(), READ_ST_MODEL);
    if (st && package) mark_from_package(st, access_level);
    if (!st) {
        if (!EV.app_mode) return nullptr;
        v_error(8, fsid2str(2086), full.c_str());
        return new_empty_model(dir);
    }
    if (!model_header(st)->analysis_state) {
        v_error(8, fsid2str(2087), full.c_str());
        _free_st(st);
        return new_empty_model(dir);
    }
    _analyze_eq(st, 1, 1);
    Model_origin origin = mode <= 0 ? ORIGIN_OFFLINE : ORIGIN_OWN_GRAPHS;
    _change_working_directory(dir.c_str(), 0);
    run_on_window_thread([&] {
        _activate_model(st, 0, origin, dir.c_str(), base.empty() ? nullptr : full.c_str());
        mark_windowless_model(st);
        _read_model_settings(st, dir.c_str(), full.c_str(), 1);
    });
    return st;
}

int read_model_caller(void *arg) {
    std::unique_ptr<Read_request> req((Read_request *)arg);
    Block_slot r = nullptr;
    {
        Mutex_hold hold(&GV.model_read_mutex, READ_LOCK_MS);
        if (!hold.held()) {
            g_reads--;
            return 0;
        }
        g_screen_file_pending = 0;
        // A fatal message ends this read, not the program.
        run_with_top_recovery([&] {
            r = execute_read_model(req->read, req->verbosity, req->name.c_str(),
                                   req->has_password ? req->password.c_str() : nullptr);
        });
    }
    if (g_screen_file_pending && g_post_main_command) g_post_main_command(COMMAND_READ_SCREEN);
    int result = r ? 1 : 0;
    if (g_model_open_flag >= 1 && g_model_open_flag <= 15) {
        if (g_model_open_flag == 8) {
            if (g_post_main_command) g_post_main_command(COMMAND_EXIT);
        } else if (g_screen_file_pending) {
            g_model_open_flag = OPEN_FLAG_SCREENS;
        } else {
            g_model_open_flag = 0;
            if (!r) {
                execute_read_model(0, 0, "", nullptr);
                result = 0;
            }
        }
    }
    g_reads--;
    return result;
}

int _read_model(int read, int verbosity, const char *name, const char *password) {
    Read_request *req = new Read_request{read, verbosity, name ? name : "", password ? password : "", password != nullptr,
                                         Checked_place::held_for(parsed_name(nullptr, name ? name : ""))};
    g_reads++;
    return _execute_in_new_thread(read_model_caller, req, 0);
}

bool wait_for_model_reads(int ms) {
    for (int waited = 0; g_reads.load() > 0; waited += 5) {
        if (waited >= ms) return false;
        usleep(5000);
    }
    return true;
}

namespace {

struct Password_question {
    const char *prompt;
    char *answer;  // scratch memory of the UI thread
};

intptr_t ask_password_on_ui(intptr_t argument) {
    auto *q = (Password_question *)argument;
    q->answer = _get_user_password(q->prompt, "");
    return 0;
}

// The reader's copy of the typed password; the reader wipes it once it
// has compared it.
char *ask_password(const char *prompt) {
    thread_local char typed[1024];
    Password_question q{prompt, nullptr};
    ui_call(ask_password_on_ui, (intptr_t)&q);
    if (!q.answer) return nullptr;
    const size_t n = strnlen(q.answer, sizeof typed - 1);
    memcpy(typed, q.answer, n);
    typed[n] = 0;
    explicit_bzero(q.answer, strlen(q.answer));
    return typed;
}

}  // namespace

void (*base_settings_reload)() = nullptr;

void install_password_prompt() { password_entry_hook = ask_password; }
