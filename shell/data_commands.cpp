// The main menu's file commands. See data_commands.h.
#include "shell/data_commands.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dialogs/common/file_dialog.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/common/questions.h"
#include "engine/game.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "rundata/exchange/exchange.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"

namespace {

constexpr int MSG_IMPORT_TITLE = 151, MSG_EXPORT_OUTPUT_TITLE = 1994, MSG_EXPORT_RUN_TITLE = 2144;
constexpr int MSG_GAME_RUN_TITLE = 2145, MSG_GAME_OUTPUT_TITLE = 2146;
constexpr int MSG_ADD_CHANGES_TITLE = 2148, MSG_READ_CHANGES_NOW = 2149, MSG_WRITE_CHANGES_TITLE = 2150;
constexpr int MSG_SENS_RUN_TITLE = 2152, MSG_NO_SENSITIVITY = 2153;
constexpr int MSG_NOTHING_PENDING = 1014;

// Filter bits of the file dialog (its first mask, then its second).
constexpr uint32_t RUN_FILES = 1u << 0, CHANGES_FILES = 1u << 3, DAT_FILES = 1u << 4, TAB_FILES = 1u << 5,
                   WK1_FILES = 1u << 6, XLS_FILES = 1u << 7, TEXT_FILES = 1u << 12, ALL_FILES = 1u << 22,
                   GAME_FILES = 1u << 25;
constexpr uint32_t CSV_FILES_B = 1u << 3;
// File-ending types: run data, changes file, tab table, game changes file.
constexpr int ENDING_RUN = 0, ENDING_TAB = 5;

struct Import_kind {
    uint32_t mask_a, mask_b;
    const char *ending;
};
Import_kind import_kind(int kind) {
    switch (kind) {
    case SOURCE_DAT: return {DAT_FILES | ALL_FILES, 0, "dat"};
    case SOURCE_TAB: return {TAB_FILES | TEXT_FILES | ALL_FILES, CSV_FILES_B, "tab"};
    case SOURCE_LOTUS: return {WK1_FILES | ALL_FILES, 0, "wk1"};
    case SOURCE_WORKBOOK: return {XLS_FILES | ALL_FILES, 0, "xls"};
    default: return {DAT_FILES | TAB_FILES | WK1_FILES | XLS_FILES | ALL_FILES, CSV_FILES_B, "dat"};
    }
}

struct Export_kind {
    uint32_t mask;
    int ending_type;
    const char *ending;
};
Export_kind export_kind(int format) {
    switch (format) {
    case EXPORT_DAT: return {DAT_FILES, 4, "dat"};
    case EXPORT_TAB: return {TAB_FILES, 5, "tab"};
    case EXPORT_WK1: return {WK1_FILES, 6, "wk1"};
    case EXPORT_XLS: return {XLS_FILES, 7, "xls"};
    case EXPORT_LIST: return {TEXT_FILES, 12, "txt"};
    default: return {DAT_FILES | TAB_FILES | WK1_FILES | XLS_FILES | TEXT_FILES, 5, "tab"};
    }
}

std::atomic<int> Pending{0};

// A file command's work on the worker thread: what to read and write.
struct File_job {
    int kind = 0;
    std::string input, output;
};

int run_file_job(int (*work)(const File_job &), File_job *job) {
    Pending++;
    struct Job {
        int (*work)(const File_job &);
        File_job *job;
    };
    Job *j = new Job{work, job};
    auto body = [](void *arg) -> int {
        Job *j = (Job *)arg;
        struct Done {
            Job *j;
            ~Done() {
                delete j->job;
                delete j;
                Pending--;
            }
        } done{j};
        return j->work(*j->job);
    };
    return _execute_in_new_thread(body, j, 0);
}

// The current run's file, offered first when it exists.
std::string current_run_file() {
    std::string path = run_file_of(effective_run_name());
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

std::string ask_run(int title, const std::string &offered) {
    const char *chosen =
        get_file_name(fsid2str(title), offered.c_str(), FILE_OPEN, RUN_FILES | ALL_FILES, 0, RUN_FILES, 0, nullptr, "kdf");
    return chosen ? std::string(chosen) : std::string();
}

std::string ask_output(int title, const std::string &offered, uint32_t mask_a, uint32_t mask_b, const char *ending) {
    const char *chosen = get_file_name(fsid2str(title), offered.c_str(), FILE_SAVE_ASK, mask_a, mask_b, mask_a & -mask_a,
                                       mask_a ? 0 : mask_b, nullptr, ending);
    return chosen ? std::string(chosen) : std::string();
}

int do_import(const File_job &job) {
    const std::string output = _set_name_ending(job.input.c_str(), ENDING_RUN, 1);
    const int r = convert_to_dataset(job.kind, {job.input, output});
    Block_slot st = (Block_slot)GV.model;
    if (r == 1 && st && *st) _load_run(st, 0, output.c_str(), 0, 0);
    return r;
}

int do_export(const File_job &job) {
    kdf2other(job.kind, {job.input, job.output});
    return 1;
}

int do_sens_export(const File_job &job) {
    unlink(job.output.c_str());
    _export_sens_data({job.input, job.output});
    if (access(job.output.c_str(), F_OK) != 0) v_error(6, fsid2str(MSG_NO_SENSITIVITY), job.input.c_str());
    return 1;
}

}  // namespace

int export_format_of(const std::string &output) {
    const char *ending = _get_name_ending(output.c_str());
    if (!ending || !*ending) return EXPORT_TAB;
    static const struct {
        const char *ending;
        int format;
    } endings[] = {{"dat", EXPORT_DAT}, {"tab", EXPORT_TAB}, {"wk1", EXPORT_WK1}, {"xls", EXPORT_XLS}, {"txt", EXPORT_LIST}};
    for (const auto &e : endings)
        if (strcasecmp(ending, e.ending) == 0) return e.format;
    return EXPORT_TAB;
}

int import_data_command(int kind) {
    const Import_kind k = import_kind(kind);
    const char *chosen = get_file_name(fsid2str(MSG_IMPORT_TITLE), "", FILE_OPEN, k.mask_a, k.mask_b, k.mask_a & -k.mask_a,
                                       0, nullptr, k.ending);
    if (!chosen || !*chosen) return 1;
    return run_file_job(do_import, new File_job{kind, chosen, std::string()});
}

int export_runs_command(int format) {
    const std::string run = ask_run(MSG_EXPORT_RUN_TITLE, current_run_file());
    if (run.empty()) return 1;
    const Export_kind k = export_kind(format);
    std::string offered = _set_name_ending(run.c_str(), k.ending_type, 1);
    std::string output = ask_output(MSG_EXPORT_OUTPUT_TITLE, offered, k.mask, 0, k.ending);
    if (output.empty()) return 1;
    return run_file_job(do_export, new File_job{format < 0 ? export_format_of(output) : format, run, output});
}

int export_sensitivity_command() {
    const std::string run = ask_run(MSG_SENS_RUN_TITLE, current_run_file());
    if (run.empty()) return 1;
    std::string offered = _set_name_ending(run.c_str(), ENDING_TAB, 1);
    std::string output = ask_output(MSG_EXPORT_OUTPUT_TITLE, offered, TAB_FILES, 0, "tab");
    if (output.empty()) return 1;
    return run_file_job(do_sens_export, new File_job{0, run, output});
}

int game_decisions_command() {
    const std::string run = ask_run(MSG_GAME_RUN_TITLE, current_run_file());
    if (run.empty()) return 1;
    std::string output = ask_output(MSG_GAME_OUTPUT_TITLE, "", GAME_FILES, 0, "gin");
    if (output.empty()) return 1;
    _write_game_decisions(run.c_str(), output.c_str());
    return 1;
}

int add_changes_file_command() {
    const char *chosen = get_file_name(fsid2str(MSG_ADD_CHANGES_TITLE), "", FILE_OPEN, CHANGES_FILES | ALL_FILES, 0,
                                       CHANGES_FILES, 0, nullptr, "cin");
    if (!chosen || !*chosen) return 1;
    const std::string name = chosen;
    const int answer = ask_yes_or_no_cancel(fsid2str(MSG_READ_CHANGES_NOW), name.c_str());
    if (answer < 0) return 1;
    // The file goes with every later run of the model, after those named before.
    Model_run_setup &setup = current_run_setup();
    setup.changes_files += (setup.changes_files.empty() ? "" : ",") + name;
    // Yes: the pending changes are made afresh with the file read into them.
    if (answer == 1) ready_interactive_changes(0, 1);
    if (GV.running) _do_inplace_sim(LIVE_CHANGED, nullptr, 0, -1);
    return 1;
}

int write_changes_file_command() {
    // The pending changes are those of the working values, made with the
    // changes files named for the next run when there are none yet. Nothing
    // pending is said before a file is asked for.
    if (!have_interactive_level() || !cin_changes_pending()) {
        v_error(6, "%s", fsid2str(MSG_NOTHING_PENDING));
        return 1;
    }
    const char *chosen = get_file_name(fsid2str(MSG_WRITE_CHANGES_TITLE), "", FILE_SAVE_ASK, CHANGES_FILES, 0,
                                       CHANGES_FILES, 0, nullptr, "cin");
    if (!chosen || !*chosen) return 1;
    const std::string name = _set_name_ending(chosen, 3, 0);
    _hold_cin_mod(name.c_str(), 0);
    return 1;
}

bool data_commands_idle(int wait_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (Pending.load() != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
