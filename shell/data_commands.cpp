// The main menu's file commands. See data_commands.h.
#include "shell/data_commands.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/common/questions.h"
#include "engine/game.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "rundata/exchange/exchange.h"
#include "rundata/rundata.h"
#include "model/text/eq_output.h"
#include "model/text/model_text_writer.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"

namespace {

constexpr int MSG_IMPORT_TITLE = 151, MSG_EXPORT_OUTPUT_TITLE = 1994, MSG_EXPORT_RUN_TITLE = 2144;
constexpr int MSG_GAME_RUN_TITLE = 2145, MSG_GAME_OUTPUT_TITLE = 2146;
constexpr int MSG_ADD_CHANGES_TITLE = 2148, MSG_READ_CHANGES_NOW = 2149, MSG_WRITE_CHANGES_TITLE = 2150;
constexpr int MSG_SENS_RUN_TITLE = 2152, MSG_NO_SENSITIVITY = 2153, MSG_REPLACE_EXPORT = 1996;
constexpr int MSG_NOTHING_PENDING = 1014, MSG_WRITE_TEXT_TITLE = 2162;
// The titles of an import's and an export's messages: the file's name.
constexpr int MSG_IMPORT_JOB = 4762, MSG_EXPORT_JOB = 4763;

struct Import_kind {
    uint32_t mask_a, mask_b;
    const char *ending;
};
Import_kind import_kind(int kind) {
    switch (kind) {
    case SOURCE_DAT: return {FILTER_DAT | FILTER_ALL, 0, "dat"};
    case SOURCE_TAB: return {FILTER_TAB | FILTER_TEXT | FILTER_ALL, FILTER_B_CSV, "tab"};
    case SOURCE_LOTUS: return {FILTER_WK1 | FILTER_ALL, 0, "wk1"};
    case SOURCE_WORKBOOK: return {FILTER_XLS | FILTER_ALL, 0, "xls"};
    default: return {FILTER_DAT | FILTER_TAB | FILTER_WK1 | FILTER_XLS | FILTER_ALL, FILTER_B_CSV, "dat"};
    }
}

struct Export_kind {
    uint32_t mask;
    int ending_type;
    const char *ending;
};
Export_kind export_kind(int format) {
    switch (format) {
    case EXPORT_DAT: return {FILTER_DAT, 4, "dat"};
    case EXPORT_TAB: return {FILTER_TAB, 5, "tab"};
    case EXPORT_WK1: return {FILTER_WK1, 6, "wk1"};
    case EXPORT_XLS: return {FILTER_XLS, 7, "xls"};
    case EXPORT_LIST: return {FILTER_TEXT, 12, "txt"};
    default: return {FILTER_DAT | FILTER_TAB | FILTER_WK1 | FILTER_XLS | FILTER_TEXT, 5, "tab"};
    }
}

std::atomic<int> Pending{0};

// "!" in a data list's extra columns: the run the model simulates now.
const bool current_run_registered = (exchange_current_run = [] { return current_run_setup().run_name; }, true);

// A file command's work on the worker thread: the kind or format and the
// arguments its library function takes (the names resolved).
struct File_job {
    File_job(int kind, std::vector<std::string> args) : kind(kind), args(std::move(args)) {}
    int kind;
    std::vector<std::string> args;
    // The places a command checked for the names, kept until the job is
    // done (the job acts on them on its own thread).
    std::vector<Checked_place> held;
};

int run_file_job(int (*work)(const File_job &), File_job *job) {
    for (const std::string &arg : job->args)
        if (!arg.empty()) job->held.push_back(Checked_place::held_for(parsed_name(nullptr, arg.c_str())));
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

std::string ask_run(const char *title, const std::string &offered) {
    const char *chosen =
        get_file_name(title, offered.c_str(), FILE_OPEN, FILTER_RUNS | FILTER_ALL, 0, FILTER_RUNS, 0, nullptr, "kdf");
    return chosen ? std::string(chosen) : std::string();
}
std::string ask_run(int title, const std::string &offered) { return ask_run(fsid2str(title), offered); }

// The output of a command that reads inputs: a name that is one of them
// is refused before any question of replacing it.
std::string ask_output(const char *title, const std::string &offered, uint32_t mask_a, uint32_t mask_b,
                       const char *ending, const std::vector<std::string> &inputs) {
    const char *chosen = get_output_file_name(title, offered.c_str(), mask_a, mask_b, mask_a & -mask_a,
                                              mask_a ? 0 : mask_b, nullptr, ending, inputs);
    return chosen ? std::string(chosen) : std::string();
}
std::string ask_output(int title, const std::string &offered, uint32_t mask_a, uint32_t mask_b, const char *ending,
                       const std::vector<std::string> &inputs) {
    return ask_output(fsid2str(title), offered, mask_a, mask_b, ending, inputs);
}

// The option texts of the command that started the request (a command
// string's MENU>...|options), copied; empty when the menu started it. The
// count is cleared, so that the arguments serve this request only.
std::vector<std::string> take_request_args() {
    std::vector<std::string> args;
    for (int i = 0; EV.open_args && i < EV.open_arg_count; i++) args.push_back(EV.open_args[i] ? EV.open_args[i] : "");
    EV.open_arg_count = 0;
    return args;
}

// The title of a "?title" argument, or the text of the number.
std::string title_of(const std::string &arg, int fallback) {
    return arg.size() > 1 ? arg.substr(1) : std::string(fsid2str(fallback));
}

// The run an export argument names: "?title" asks with the open dialog,
// "!" is the model's current run; "" when none (the export ends quietly).
std::string run_argument(const std::string &arg, int title) {
    if (!arg.empty() && arg[0] == '?') return ask_run(title_of(arg, title).c_str(), current_run_file());
    if (arg == "!") {
        const std::string &name = current_run_setup().run_name;
        return name.empty() ? std::string() : run_file_of(name);
    }
    return arg;
}

// The files an export reads: the run (as the export opens it) and, from a
// command, the data list its third argument names.
std::vector<std::string> export_inputs(const std::string &run, const std::vector<std::string> &args) {
    std::vector<std::string> inputs = {_set_name_ending(run.c_str(), 0, 1)};
    if (args.size() > 2 && !args[2].empty()) inputs.push_back(args[2]);
    return inputs;
}

// The output of an export given no name: the run's name with the format's
// ending, unless that file exists and the user says No (then the save
// dialog chooses another) or Cancel (""; the export ends). A name that is
// one of the export's inputs is refused first, and nothing asked.
std::string checkout_export_name(const std::string &run, const Export_kind &k, const std::vector<std::string> &inputs) {
    const std::string name = _set_name_ending(run.c_str(), k.ending_type, 1);
    if (refuse_output_over_input(name, inputs)) return std::string();
    if (access(name.c_str(), F_OK) != 0) return name;
    const int answer = ask_yes_or_no_cancel(fsid2str(MSG_REPLACE_EXPORT), name.c_str());
    if (answer > 0) return name;
    if (answer < 0) return std::string();
    return ask_output(MSG_EXPORT_OUTPUT_TITLE, name, k.mask, 0, k.ending, inputs);
}

// The output an export argument names: "?title" asks with the save dialog,
// none or "" goes through the question above, "!" and names are the
// export's own; "" when the user cancels.
std::string output_argument(const std::vector<std::string> &args, const std::string &run, const Export_kind &k) {
    const std::string arg = args.size() > 1 ? args[1] : std::string();
    const std::vector<std::string> inputs = export_inputs(run, args);
    if (!arg.empty() && arg[0] == '?')
        return ask_output(title_of(arg, MSG_EXPORT_OUTPUT_TITLE).c_str(), "", k.mask, 0, k.ending, inputs);
    if (arg.empty()) return checkout_export_name(run, k, inputs);
    return arg;
}

// A file job's messages go to a list of their own, titled with what the
// job does and the file it reads.
std::string job_title(int text, const std::string &file) {
    const std::string name = file.substr(file.rfind('/') + 1);
    char title[600];
    snprintf(title, sizeof title, fsid2str(text), name.c_str());
    return title;
}

int do_import(const File_job &job) {
    Job_message_list messages(job_title(MSG_IMPORT_JOB, job.args[0]).c_str());
    // The output name was agreed to before the job started.
    const int r = convert_to_dataset(job.kind, job.args);
    const std::string output = dataset_output_name(job.args[0], job.args.size() > 1 ? job.args[1] : std::string());
    Block_slot st = (Block_slot)GV.model;
    if (r == 1 && st && *st) _load_run(st, 0, output.c_str(), 0, 0);
    return r;
}

int do_export(const File_job &job) {
    Job_message_list messages(job_title(MSG_EXPORT_JOB, job.args[0]).c_str());
    kdf2other(job.kind, job.args);
    return 1;
}

int do_sens_export(const File_job &job) {
    Job_message_list messages(job_title(MSG_EXPORT_JOB, job.args[0]).c_str());
    // Another run writes nothing: the output, if any, stays as it was.
    if (_export_sens_data(job.args) == 2) v_error(6, fsid2str(MSG_NO_SENSITIVITY), job.args[0].c_str());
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
    // A command gives input, output, then the kind's fields (code page,
    // format file, sheet); "?title" asks for a name under that title.
    std::vector<std::string> fields = take_request_args();
    if (fields.size() < 2) fields.resize(2);
    const Import_kind k = import_kind(kind);
    std::string &input = fields[0], &output = fields[1];
    if (input.empty() || input[0] == '?') {
        const char *chosen = get_file_name(title_of(input, MSG_IMPORT_TITLE).c_str(), "", FILE_OPEN, k.mask_a, k.mask_b,
                                           k.mask_a & -k.mask_a, 0, nullptr, k.ending);
        if (!chosen || !*chosen) return 1;
        input = chosen;
    }
    if (!output.empty() && output[0] == '?') {
        output = ask_output(title_of(output, MSG_IMPORT_TITLE).c_str(), "", FILTER_RUNS, 0, "kdf", {input});
        if (output.empty()) return 1;
    } else if (output.empty()) {
        // The dataset takes the input's name: a run or dataset of that name
        // is replaced only as the user agrees (another name may be chosen),
        // and never when it is the input itself (nothing asked then).
        std::string named = dataset_output_name(input, "");
        if (refuse_output_over_input(_set_name_ending(named.c_str(), 0, 1), {input})) return 1;
        const char *checked = named.c_str();
        if (_validate_run_name(&checked, 0) < 0) return 1;
        output = _set_name_ending(checked, 0, 1);  // the run file's ending
    }
    return run_file_job(do_import, new File_job{kind, fields});
}

namespace {

// The run and the output of an export: from the menu both chosen in
// dialogs; from a command its arguments (run, output, then the rest the
// export takes), "?" and "!" forms resolved. False when the user cancels.
bool export_names(std::vector<std::string> *args, int run_title, const Export_kind &k) {
    if (args->empty()) {
        const std::string run = ask_run(run_title, current_run_file());
        if (run.empty()) return false;
        std::string output = ask_output(MSG_EXPORT_OUTPUT_TITLE, _set_name_ending(run.c_str(), k.ending_type, 1), k.mask,
                                        0, k.ending, export_inputs(run, {}));
        if (output.empty()) return false;
        *args = {run, output};
        return true;
    }
    (*args)[0] = run_argument((*args)[0], run_title);
    if ((*args)[0].empty()) return false;
    const std::string output = output_argument(*args, (*args)[0], k);
    if (output.empty()) return false;
    if (args->size() < 2) args->resize(2);
    (*args)[1] = output;
    return true;
}

}  // namespace

int export_runs_command(int format) {
    std::vector<std::string> args = take_request_args();
    if (!export_names(&args, MSG_EXPORT_RUN_TITLE, export_kind(format))) return 1;
    if (format < 0) format = export_format_of(args[1]);
    return run_file_job(do_export, new File_job{format, args});
}

int export_sensitivity_command() {
    std::vector<std::string> args = take_request_args();
    if (!export_names(&args, MSG_SENS_RUN_TITLE, export_kind(EXPORT_TAB))) return 1;
    return run_file_job(do_sens_export, new File_job{0, args});
}

int game_decisions_command() {
    const std::string run = ask_run(MSG_GAME_RUN_TITLE, current_run_file());
    if (run.empty()) return 1;
    // Offered under a name of its own, which no file has yet.
    std::string output = ask_output(MSG_GAME_OUTPUT_TITLE, unused_file_name(run, "gin"), FILTER_GAME, 0, "gin",
                                    {_set_name_ending(run.c_str(), 0, 1)});
    if (output.empty()) return 1;
    _write_game_decisions(run.c_str(), output.c_str());
    return 1;
}

int add_changes_file_command() {
    const char *chosen = get_file_name(fsid2str(MSG_ADD_CHANGES_TITLE), "", FILE_OPEN, FILTER_CHANGES | FILTER_ALL, 0,
                                       FILTER_CHANGES, 0, nullptr, "cin");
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
    // The changes never take the place of the model they are made for.
    const char *chosen = get_output_file_name(fsid2str(MSG_WRITE_CHANGES_TITLE), "", FILTER_CHANGES, 0, FILTER_CHANGES, 0,
                                              nullptr, "cin", current_work_files());
    if (!chosen || !*chosen) return 1;
    // Written under the name the dialog asked about, as it stands.
    _hold_cin_mod(chosen, 0);
    return 1;
}

int write_model_text_command() {
    Block_slot st = (Block_slot)GV.model;
    if (!st) return 1;
    // The text never takes the place of the model it is made from.
    const char *chosen = get_output_file_name(fsid2str(MSG_WRITE_TEXT_TITLE), "", FILTER_MODEL_TEXT | FILTER_ALL, 0,
                                              FILTER_MODEL_TEXT, 0, nullptr, "kmt", current_work_files());
    if (!chosen || !*chosen) return 1;
    _output_model(st, chosen, TEXT_ORDER_GROUPS, 0);  // a failure is reported there
    return 1;
}

void install_exchange_questions() {
    exchange_ui_hooks.choose_file = [](const char *prompt) {
        const char *chosen = get_file_name(prompt, "", FILE_OPEN, FILTER_ALL | FILTER_XLS | FILTER_TAB, FILTER_B_CSV,
                                           FILTER_XLS, 0, nullptr, nullptr);
        return chosen ? std::string(chosen) : std::string();
    };
    exchange_ui_hooks.choose_from_list = [](const char *prompt, const std::vector<std::string> &items) {
        std::vector<const char *> texts;
        for (const std::string &t : items) texts.push_back(t.c_str());
        return _get_one_from_list(prompt, texts.data(), (int)texts.size(), 0);
    };
}

bool data_commands_idle(int wait_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (Pending.load() != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
