// The request and the command line of a run, from the run set-up. See
// run_plan.h.
#include "shell/run_plan.h"

#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "shell/model_activation.h"
#include "shell/sim_dispatch.h"

namespace {

constexpr uint8_t RUN_KIND_LIVE = 5;

const char *text_or_null(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

// The run's name as the summary shows it: the file name without its folder
// and ending.
std::string shown_name(const std::string &run_file) {
    std::string name = _file_from_full(run_file.c_str());
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

constexpr int MSG_NAME_OUTSIDE_FOLDER = 243;

// A name of the run held to the folder rule when it lies in the model's
// folder: it becomes the name the rule resolved (under the folder's name
// as the model has it) and the plan keeps its place; false after message
// 243 when it leads out. Names elsewhere, which only the user can have
// chosen, stay as they are.
bool hold_name(std::string *name, Run_plan *plan) {
    if (name->empty()) return true;
    // The model's folder; with none (a model not read from a file) the
    // working folder, as for the commands.
    const std::string &dir = current_model_dir();
    const char *from = dir.empty() ? nullptr : dir.c_str();
    std::string prefix = parsed_name(from, "");
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (parsed_name(from, name->c_str()).compare(0, prefix.size(), prefix) != 0) return true;
    Checked_place place = path_inside(dir, name->c_str());
    if (place.empty()) {
        v_error(8, fsid2str(MSG_NAME_OUTSIDE_FOLDER), name->c_str());
        return false;
    }
    *name = place.name_as_given();
    plan->held.push_back(std::move(place));
    return true;
}

// The same for each name of a comma-separated list.
bool hold_names(std::string *list, Run_plan *plan) {
    std::string out;
    for (size_t at = 0; at < list->size();) {
        size_t comma = list->find(',', at);
        if (comma == std::string::npos) comma = list->size();
        std::string name = list->substr(at, comma - at);
        at = comma + 1;
        if (!hold_name(&name, plan)) return false;
        out += (out.empty() ? "" : ",") + name;
    }
    *list = out;
    return true;
}

}  // namespace

Run_setup run_setup_line(const Model_run_setup &setup, bool optimise, bool use_mod_level) {
    Run_setup line;
    line.run_name = text_or_null(setup.run_name);
    line.changes_in_place = use_mod_level;
    line.changes = text_or_null(setup.changes_files);
    line.optimise = optimise;
    line.optimise_control = text_or_null(setup.opt_control);
    line.payoff = text_or_null(setup.payoff);
    line.data = text_or_null(setup.data_name);
    line.post_process = text_or_null(setup.postprocess);
    line.pre_process = text_or_null(setup.preprocess);
    line.based_on = text_or_null(setup.resume_run);
    line.resume = setup.resume_at_time;
    line.kalman = setup.kalman;
    return line;
}

bool plan_run(const Model_run_setup &setup, const Sim_command_kind &kind, const std::string &run_file,
              bool use_mod_level, Run_plan *plan) {
    *plan = Run_plan{};
    plan->run_file = run_file;
    // The files the set-up names lie in the model's folder when relative.
    plan->data = model_folder_files(setup.data_name);
    // Changes files apply through the working values when the run starts
    // from them (they were loaded into them), else the run reads them.
    if (!use_mod_level) plan->changes = model_folder_files(setup.changes_files);
    plan->save_list = model_folder_file(setup.save_list);
    plan->payoff = model_folder_file(setup.payoff);
    if (kind.sensitivity) {
        plan->sens_control = model_folder_file(setup.sensitivity);
        plan->sens_save_list = model_folder_file(setup.sens_save_list);
    }
    if (kind.optimise) plan->opt_control = model_folder_file(setup.opt_control);
    if (setup.kalman) {
        const std::string &dir = current_model_dir();
        plan->kalman_file = dir.empty() ? std::string(KALMAN_SETTINGS_FILE)
                                        : dir + (dir.back() == '/' ? "" : "/") + KALMAN_SETTINGS_FILE;
    }
    for (std::string *name : {&plan->run_file, &plan->save_list, &plan->payoff, &plan->sens_control,
                              &plan->sens_save_list, &plan->opt_control, &plan->kalman_file})
        if (!hold_name(name, plan)) return false;
    if (!hold_names(&plan->data, plan) || !hold_names(&plan->changes, plan)) return false;

    RunRequest &rq = plan->request;
    rq.run_name = plan->run_file.c_str();
    plan->model_file = current_model_path();
    rq.model_file = text_or_null(plan->model_file);
    rq.integ_method = setup.method;
    rq.data_files = text_or_null(plan->data);
    rq.use_mod_level = use_mod_level ? 1 : 0;
    rq.changes_files = text_or_null(plan->changes);
    rq.save_list = text_or_null(plan->save_list);
    rq.payoff_file = text_or_null(plan->payoff);
    rq.sensitivity = kind.sensitivity ? 1 : 0;
    rq.sens_control = text_or_null(plan->sens_control);
    rq.sens_save_list = text_or_null(plan->sens_save_list);
    rq.optimise = kind.optimise ? 1 : 0;
    rq.opt_control = text_or_null(plan->opt_control);
    rq.kalman = setup.kalman ? 1 : 0;
    rq.kalman_control = text_or_null(plan->kalman_file);
    rq.stream_results = setup.minmem && kind.run_kind != RUN_KIND_LIVE ? 1 : 0;
    if (setup.report_steps > 0) {
        rq.step_report = 1;
        rq.step_report_count = (int8_t)(setup.report_steps < MAX_REPORT_STEPS ? setup.report_steps : MAX_REPORT_STEPS);
    }

    // The summary says what the request does.
    plan->command_line = run_command_line(setup, run_file, kind.optimise, use_mod_level);
    return true;
}

std::string run_command_line(const Model_run_setup &setup, const std::string &run_file, bool optimise,
                             bool use_mod_level) {
    const std::string name = shown_name(run_file);
    Run_setup line = run_setup_line(setup, optimise, use_mod_level);
    line.run_name = name.c_str();
    return _form_comline(&line);
}
