// Filters, starting names and endings of the file-name dialog.
#include "dialogs/common/file_dialog.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"
#include "runtime/user_folders.h"

namespace {

constexpr int MSG_EXTRA_FILTER = 1930;  // "Files (" before the extra pattern

bool saving_mode(int mode) { return mode == FILE_SAVE || mode == FILE_SAVE_ASK || mode == FILE_SAVE_TYPED; }

File_filter filter_of(int text, uint32_t bit_a, uint32_t bit_b) {
    std::string t = fsid2str(text);
    size_t bar = t.find('|');
    return File_filter{t.substr(0, bar), bar == std::string::npos ? "" : t.substr(bar + 1), bit_a, bit_b};
}

}  // namespace

int file_filter_text(int index) {
    if (index < 0 || index >= FILE_FILTER_COUNT) return 0;
    if (index >= 32) return 120 + index - 32;  // the second mask
    return index == 0 ? 86 : 87 + index;       // 87 and 119 are not used
}

std::vector<File_filter> file_filters(uint32_t mask_a, uint32_t mask_b, uint32_t default_a, uint32_t default_b,
                                      const char *extra_pattern, int *initial) {
    std::vector<File_filter> out;
    *initial = 0;
    for (int bit = 0; bit < 32; bit++) {
        if (!(mask_a >> bit & 1)) continue;
        out.push_back(filter_of(file_filter_text(bit), 1u << bit, 0));
        if (default_a == 1u << bit && !*initial) *initial = (int)out.size();
    }
    for (int bit = 0; bit < 5; bit++) {
        if (!(mask_b >> bit & 1)) continue;
        out.push_back(filter_of(file_filter_text(32 + bit), 0, 1u << bit));
        if (default_b == 1u << bit && !*initial) *initial = (int)out.size();
    }
    if (extra_pattern && *extra_pattern) {
        out.push_back(File_filter{std::string(fsid2str(MSG_EXTRA_FILTER)) + extra_pattern + ")", extra_pattern, 0, 0});
        if (!*initial) *initial = (int)out.size();
    }
    if (!*initial) *initial = 1;
    return out;
}

void split_initial_name(const std::string &initial, std::string *folder, std::string *name, std::string *ending) {
    size_t slash = initial.rfind('/');
    *folder = slash == std::string::npos ? "" : initial.substr(0, slash + 1);
    *name = initial.substr(folder->size());
    ending->clear();
    size_t dot = name->rfind('.');
    if (dot != std::string::npos && dot > 0 && name->size() - dot >= 2 && name->size() - dot <= 5) {
        *ending = name->substr(dot + 1);
        name->resize(dot);
    }
}

std::string name_with_ending(const std::string &name, const File_filter *chosen, const std::string &default_ending) {
    size_t from = name.size() > 5 ? name.size() - 5 : 0;
    if (name.find('.', from) != std::string::npos) return name;
    std::string ending;
    if (chosen) {
        std::string first = chosen->patterns.substr(0, chosen->patterns.find(';'));
        if (!first.empty() && first[0] == '*') first.erase(0, 1);
        if (first.find_first_of("*?") == std::string::npos) ending = first;
    } else if (!default_ending.empty()) {
        ending = "." + default_ending;
    }
    return name + ending;
}

int forced_file_type(const File_filter &chosen, int mode) {
    if (!saving_mode(mode)) return -1;
    if (chosen.bit_a == FILTER_RUNS) return 0;  // a run is read back only from a .kdf file
    if (mode != FILE_SAVE_TYPED) return -1;
    if (chosen.bit_a == FILTER_MODELS_510) return 25;
    if (chosen.bit_a == FILTER_MODELS_40) return 30;
    return -1;
}

std::string saved_file_name(const std::string &typed, const File_filter *chosen, const std::string &default_ending,
                            int mode) {
    std::string name = name_with_ending(typed, chosen, default_ending);
    const int forced = chosen ? forced_file_type(*chosen, mode) : -1;
    return forced < 0 ? name : std::string(_set_name_ending(name.c_str(), forced, 1));
}

std::string file_name_list(const std::vector<std::string> &paths) {
    std::string out;
    for (auto &p : paths) {
        if (!out.empty()) out += ',';
        out += p;
    }
    return out;
}

namespace {

bool is_folder(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string working_folder() { return std::string(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir)); }

// After every dialog the current folder is the working folder again; the
// first file chosen in a run of the program fixes it, and the program moves
// there as it does into a model's folder: a name given relative to the
// current folder is then the same name relative to the working folder,
// which the file layer takes relative names from.
void keep_working_folder(const std::string *chosen) {
    std::string work = working_folder();
    if (work.empty() && chosen) {
        std::string full = (*chosen)[0] == '/' ? *chosen : std::string(_get_cwd()) + *chosen;
        std::string folder = full.substr(0, full.rfind('/') + 1);
        if (folder.size() < sizeof EV.work_dir) memcpy(EV.work_dir, folder.c_str(), folder.size() + 1);
        work = working_folder();
    }
    if (!work.empty() && chdir(work.c_str()) != 0) {
        // A working folder that went away: the current folder stays.
    }
}

// A name relative to the current folder; a special file of that name gives
// way to a real one.
char *relative_result(const std::string &path) {
    char *rel = _get_relative_directory(_get_cwd(), path.c_str());
    if (_v_access(rel, 0) >= 2 && access(rel, F_OK) == 0) _v_delete_file(rel, -2);
    return rel;
}

// Runs the dialog until an answer is kept; false when cancelled. A name
// to write that is one of inputs (when given) or of the work's inputs is
// refused there, before it could be asked whether it may be replaced:
// false, the refusal told.
bool run_dialog(File_dialog_request &request, const char *default_ending, File_dialog_answer *answer, std::string *name,
                const std::vector<std::string> *inputs = nullptr) {
    const Dialog_hooks &hooks = dialog_hooks();
    while (true) {
        *answer = File_dialog_answer{};
        bool chosen = false;
        if (hooks.choose_file) {
            chosen = hooks.choose_file(request, answer) && !answer->paths.empty();
        } else {
            log_unshown(request.title.c_str(), "(no file can be chosen without a window)");
        }
        keep_working_folder(chosen ? &answer->paths[0] : nullptr);
        if (!chosen) return false;
        *name = answer->paths[0];
        if (request.mode == FILE_OPEN_AS_CHOSEN || request.mode == FILE_OPEN_SEVERAL) return true;
        const File_filter *filter =
            answer->filter >= 1 && answer->filter <= (int)request.filters.size() ? &request.filters[(size_t)answer->filter - 1] : nullptr;
        // The type the filter forces goes on before the questions, so that
        // the file asked about is the one written; a file the work reads is
        // never offered for replacing.
        *name = saved_file_name(*name, filter, default_ending ? default_ending : "", request.mode);
        if (saving_mode(request.mode) && refuse_output_over_input(*name, inputs ? *inputs : std::vector<std::string>{})) return false;
        if (request.mode != FILE_SAVE_ASK && request.mode != FILE_SAVE_TYPED) return true;
        if (_check_filename(name->c_str())) return true;
    }
}

File_dialog_request make_request(const char *title, const char *initial, int mode, uint32_t mask_a, uint32_t mask_b,
                                 uint32_t default_a, uint32_t default_b, const char *extra, std::string *ending) {
    File_dialog_request request;
    request.title = title ? title : "";
    request.mode = mode;
    request.filters = file_filters(mask_a, mask_b, default_a, default_b, extra, &request.initial_filter);
    std::string folder, name, typed_ending;
    split_initial_name(initial ? initial : "", &folder, &name, &typed_ending);
    if (!typed_ending.empty()) *ending = typed_ending;
    if (is_folder(folder)) request.folder = folder;
    // A name to save under is offered as it will be written, with its
    // ending: the toolkit's save dialog shows the name field as it stands.
    request.name = saving_mode(mode) && !typed_ending.empty() ? name + "." + typed_ending : name;
    if (request.folder.empty() && !working_folder().empty()) {
        if (chdir(working_folder().c_str()) == 0) request.folder = working_folder();
    }
    return request;
}

}  // namespace

char *get_file_name(const char *title, const char *initial, int mode, uint32_t mask_a, uint32_t mask_b,
                    uint32_t default_a, uint32_t default_b, const char *extra_pattern, const char *default_ending) {
    std::string ending = default_ending ? default_ending : "";
    File_dialog_request request =
        make_request(title, initial, mode, mask_a, mask_b, default_a, default_b, extra_pattern, &ending);
    File_dialog_answer answer;
    std::string name;
    if (!run_dialog(request, ending.c_str(), &answer, &name)) return nullptr;
    return relative_result(name);
}

char *get_output_file_name(const char *title, const char *initial, uint32_t mask_a, uint32_t mask_b, uint32_t default_a,
                           uint32_t default_b, const char *extra_pattern, const char *default_ending,
                           const std::vector<std::string> &inputs) {
    std::string ending = default_ending ? default_ending : "";
    File_dialog_request request =
        make_request(title, initial, FILE_SAVE_ASK, mask_a, mask_b, default_a, default_b, extra_pattern, &ending);
    File_dialog_answer answer;
    std::string name;
    if (!run_dialog(request, ending.c_str(), &answer, &name, &inputs)) return nullptr;
    return relative_result(name);
}

int get_multi_file_name(const char *title, uint32_t mask_a, uint32_t mask_b, uint32_t default_a, uint32_t default_b,
                        const char *extra_pattern, const char *default_ending, char ***out) {
    std::string ending = default_ending ? default_ending : "";
    File_dialog_request request =
        make_request(title, "", FILE_OPEN_SEVERAL, mask_a, mask_b, default_a, default_b, extra_pattern, &ending);
    File_dialog_answer answer;
    std::string name;
    *out = nullptr;
    if (!run_dialog(request, ending.c_str(), &answer, &name)) return 0;
    char **paths = (char **)_scr_alloc((uint32_t)(sizeof(char *) * answer.paths.size()));
    for (size_t i = 0; i < answer.paths.size(); i++) paths[i] = relative_result(answer.paths[i]);
    *out = paths;
    return (int)answer.paths.size();
}

char *get_file_name_list(const char *title, int, int, uint32_t mask_a, uint32_t mask_b, uint32_t default_a,
                         uint32_t default_b, const char *extra_pattern, const char *default_ending) {
    char **paths;
    int n = get_multi_file_name(title, mask_a, mask_b, default_a, default_b, extra_pattern, default_ending, &paths);
    if (n == 0) return nullptr;
    return _scr_alloc_strcpy(file_name_list(std::vector<std::string>(paths, paths + n)).c_str());
}

std::string print_file_stem(const char *name) {
    std::string stem;
    for (const char *p = name ? name : ""; *p; p++) {
        // A window title's "model: view" becomes "model - view": a colon
        // in a file name is refused by other systems' disks and shares.
        if (*p == ':') stem += p[1] == ' ' ? " -" : "-";
        else if (*p != '/' && (unsigned char)*p >= 32) stem += *p;
    }
    size_t start = stem.find_first_not_of(" .");
    stem = start == std::string::npos ? "" : stem.substr(start);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    return stem.empty() ? "Kestro" : stem;
}

std::string ask_print_file(const char *name) {
    std::string initial = documents_folder() + "/" + print_file_stem(name) + ".pdf";
    char *path = get_file_name(fsid2str(MSG_PRINT_TO_FILE), initial.c_str(), FILE_SAVE_ASK, 0, 0, 0, 0, "*.pdf", "pdf");
    // A printout never takes the place of a file the work reads.
    if (!path || !*path || refuse_output_over_input(path, {})) return "";
    // In full, so that the message says exactly where the printout went.
    return _full_path(_get_cwd(), path);
}
