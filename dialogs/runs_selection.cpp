// The runs page's logic. See runs_selection.h.
#include "dialogs/runs_selection.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "dialogs/common/file_dialog.h"
#include "dialogs/common/questions.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "shell/runs_list.h"

namespace {

// Works out which runs the runs page can offer, and loads, shows, unloads, deletes and describes
// runs by name. A run's name is its file without ".kdf"; run_file turns it into the path that the
// file calls take. loaded_run_names and loaded_run_labels follow the order of the model's entries,
// and the positions given to do_set_runs count in that order. Deletion has two steps:
// plan_run_deletion sorts the chosen names without touching a file, then delete_run_files asks and
// deletes. The last functions serve the toolbar's data-file field.
constexpr int MSG_PAYOFF_NA_LINE = 4803;  // "Payoff NA" as a line of the run's description

// available_runs sorts and searches with this one order; binary_search gives wrong answers if the
// two ever differ.
bool less_nocase(const std::string &a, const std::string &b) { return str_nc_cmp(a.c_str(), b.c_str()) < 0; }

// A file called just ".kdf" is refused, since its run would have an empty name. The ending must be
// in lower case.
bool ends_kdf(const char *name, size_t n) { return n > 4 && strcmp(name + n - 4, ".kdf") == 0; }

// A run's file: names are relative to the working folder.
std::string run_file(const std::string &name) {
    const char *full = _full_path(nullptr, (name + ".kdf").c_str());
    return full ? full : name + ".kdf";
}

bool loaded_in_current(const std::string &name) { return kdf_fid(run_file(name).c_str()) >= 0; }

}  // namespace

std::vector<std::string> available_runs(const std::vector<std::string> &special, const std::string &folder,
                                        const std::vector<std::string> &loaded) {
    std::vector<std::string> names = special;
    // A folder that cannot be opened adds nothing, and the special runs are still offered.
    if (DIR *d = opendir(folder.empty() ? "." : folder.c_str())) {
        while (dirent *e = readdir(d)) {
            size_t n = strlen(e->d_name);
            if (ends_kdf(e->d_name, n)) names.emplace_back(e->d_name, n - 4);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end(), less_nocase);
    // binary_search needs a sorted list, while loaded comes in the model's order, so a copy is
    // sorted.
    std::vector<std::string> sorted_loaded = loaded;
    std::sort(sorted_loaded.begin(), sorted_loaded.end(), less_nocase);
    std::vector<std::string> out;
    for (const std::string &n : names)
        if (!std::binary_search(sorted_loaded.begin(), sorted_loaded.end(), n, less_nocase)) out.push_back(n);
    return out;
}

std::vector<std::string> special_runs() {
    std::vector<std::string> special;
    char **names = nullptr;
    const int n = _get_special_files(0, &names);
    for (int i = 0; i < n && names; i++)
        if (names[i]) special.push_back(names[i]);
    return special;
}

std::vector<std::string> available_runs_of(Block_slot model) {
    return available_runs(special_runs(), runs_folder(), loaded_run_names(model));
}

std::string runs_folder() {
    // strnlen keeps the read inside work_dir even when the text fills the whole array with no
    // final zero.
    std::string folder(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir));
    return folder.empty() ? std::string(_get_cwd()) : folder;
}

std::vector<std::string> loaded_run_names(Block_slot model) {
    std::vector<std::string> names;
    if (!model) return names;
    for (const Run_entry &e : model_runs(model)->entries) names.push_back(e.name);
    return names;
}

std::vector<std::string> loaded_run_labels(Block_slot model) {
    std::vector<std::string> labels;
    if (!model) return labels;
    for (const Run_entry &e : model_runs(model)->entries) labels.push_back(run_list_label(e));
    return labels;
}

// The result is in the order of loading, the reverse of chosen, and a run that fails to load is
// left out of it without stopping the rest.
std::vector<std::string> load_available_runs(Block_slot model, const std::vector<std::string> &chosen) {
    std::vector<std::string> loaded;
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        if (_load_run(model, -1, it->c_str(), 0, 0)) loaded.push_back(*it);
    return loaded;
}

// Positions outside the loaded list are skipped. The positions are turned into names before
// anything changes, so unloading one run cannot shift the meaning of the next position.
void do_set_runs(Block_slot model, const std::vector<int> &positions, int mode) {
    if (!model) return;
    std::vector<std::string> all = loaded_run_names(model), names;
    for (int p : positions)
        if (p >= 0 && p < (int)all.size()) names.push_back(all[(size_t)p]);
    std::vector<const char *> pointers;
    // The pointers are taken only once names is complete, because a growing vector moves its
    // strings and would leave them dangling.
    for (const std::string &n : names) pointers.push_back(n.c_str());
    _set_runs(model, mode, pointers.data(), (int)pointers.size());
}

// With three runs chosen and one of them loaded, loaded is 1, doomed holds two names and the
// question is MSG_DELETE_KEEP_LOADED. When every chosen run is loaded, question stays 0 and doomed
// is empty. The test for loaded is passed in, so the plan itself needs no run files.
Run_deletion plan_run_deletion(const std::vector<std::string> &chosen, bool (*is_loaded)(const std::string &)) {
    Run_deletion plan;
    for (const std::string &n : chosen) {
        if (is_loaded(n))
            plan.loaded++;
        else
            plan.doomed.push_back(n);
    }
    if (plan.doomed.empty()) return plan;
    const bool one = plan.doomed.size() == 1;
    if (plan.loaded)
        plan.question = one ? MSG_DELETE_ONE_KEEP_LOADED : MSG_DELETE_KEEP_LOADED;
    else
        plan.question = one ? MSG_DELETE_ONE : MSG_DELETE_SEVERAL;
    return plan;
}

int delete_run_files(const std::vector<std::string> &chosen) {
    // Nothing chosen ends quietly here; past this point an empty plan means that every chosen run
    // is loaded.
    if (chosen.empty()) return 0;
    Run_deletion plan = plan_run_deletion(chosen, loaded_in_current);
    if (!plan.question) {
        v_error(8, "%s", fsid2str(1039));
        return 0;
    }
    // The files are named as the folder shows them.
    const std::string file = plan.doomed.back() + ".kdf";
    const int chosen_count = (int)chosen.size(), others = (int)plan.doomed.size() - 1;
    int yes = 0;
    // Each question has its own list of arguments, which must match the placeholders of its
    // message in number, type and order.
    switch (plan.question) {
    case MSG_DELETE_ONE: yes = ask_yes_or_no(fsid2str(MSG_DELETE_ONE), file.c_str()); break;
    case MSG_DELETE_SEVERAL: yes = ask_yes_or_no(fsid2str(MSG_DELETE_SEVERAL), file.c_str(), others); break;
    case MSG_DELETE_ONE_KEEP_LOADED:
        yes = ask_yes_or_no(fsid2str(MSG_DELETE_ONE_KEEP_LOADED), plan.loaded, chosen_count, file.c_str());
        break;
    default:
        yes = ask_yes_or_no(fsid2str(MSG_DELETE_KEEP_LOADED), plan.loaded, chosen_count, (int)plan.doomed.size());
        break;
    }
    if (!yes) return 0;
    // A run kept in the open package is dropped from it with no file on
    // disk to remove: it counts as deleted once its name opens nothing.
    int deleted = 0;
    for (const std::string &n : plan.doomed) {
        const std::string file = run_file(n);
        if (_v_delete_file(file.c_str(), 1) > 0 || _v_access(file.c_str(), 0) == 0) deleted++;
    }
    return deleted;
}

// The run is read through the handle it already has if it is open, else it is opened for the
// reading and closed again. Only a handle opened here is closed, so a loaded run stays open.
std::string run_description(const std::string &name) {
    std::string file = run_file(name);
    int handle = kdf_fid(file.c_str());
    const bool opened_here = handle < 0;
    if (opened_here) handle = kdf_open(file.c_str());
    RunSlot *slot = handle >= 0 ? _lock_rh(handle) : nullptr;
    if (!slot) {
        if (opened_here && handle >= 0) kdf_close(handle);
        v_error(8, fsid2str(1043), name.c_str());
        return std::string();
    }
    // Everything needed is copied out while the slot is locked, as the slot is not read again
    // after _unlock_rh.
    std::string stamp(slot->header.stamp, strnlen(slot->header.stamp, sizeof slot->header.stamp));
    int kind = slot->kind;
    float payoff = slot->header.payoff;
    _unlock_rh(slot);
    if (opened_here) kdf_close(handle);
    char line[600];
    std::string text;
    snprintf(line, sizeof line, fsid2str(1044), name.c_str());
    text += line;
    snprintf(line, sizeof line, fsid2str(1045), stamp.c_str());
    text += line;
    // A payoff of 0 is none; one that could not be computed is NA.
    if (kind != 'A' && value_is_na(payoff)) {
        text += fsid2str(MSG_PAYOFF_NA_LINE);
    } else if (kind != 'A' && payoff != 0) {
        snprintf(line, sizeof line, fsid2str(1048), (double)payoff);
        text += line;
    }
    // The last line's newline goes, so the text does not end in an empty line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// " ,a,,b," becomes "a,b": the leading blank and comma are skipped, the second of two commas is
// not copied, and the last one is removed. As runs of commas are already single, removing one at
// the end is enough.
std::string tidy_data_field(const std::string &text) {
    std::string out;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) i++;
    for (; i < text.size(); i++) {
        if (text[i] == ',' && !out.empty() && out.back() == ',') continue;
        out += text[i];
    }
    if (!out.empty() && out.back() == ',') out.pop_back();
    return out;
}

int get_datafile_adds(HWND edit, int) {
    if (!edit) return 0;
    const char *chosen = get_file_name_list(fsid2str(1029), 0, 0, FILTER_RUNS, 0, FILTER_RUNS, 0, nullptr, "kdf");
    if (chosen) {
        // Each name as the run will find it: relative to the runs' folder.
        std::string names;
        const std::string list = chosen;
        // When no comma is left, end is the list's size and start passes it, which ends the loop.
        // Empty parts between commas add no name.
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            std::string one = list.substr(start, end - start);
            if (!one.empty() && one[0] != '/') one = std::string(_get_cwd()) + one;
            if (!one.empty()) names += std::string(names.empty() ? "" : ",") + _get_relative_directory(runs_folder().c_str(), one.c_str());
            start = end + 1;
        }
        // Commas on both sides keep the names apart from the text around the caret; the surplus
        // ones go in the tidying below. Adding "b" at the end of "a" gives "a,b," and then "a,b".
        std::string added = std::string(",") + _set_name_ending(names.c_str(), 22, 1) + ",";
        KestroSendMessage(edit, EM_REPLACESEL, 0, (LPARAM)added.c_str());
    }
    // The field is tidied even when the file dialog was cancelled.
    char text[512] = {};
    get_window_text(edit, text, sizeof text);
    const std::string tidy = tidy_data_field(text);
    // The text is written back only if it changed, which leaves the caret of a tidy field alone.
    if (tidy != text) vwx_set_window_text(edit, tidy.c_str());
    return chosen ? 1 : 0;
}
