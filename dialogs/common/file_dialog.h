// What the file-name dialog is built from and what becomes of its answer:
// the filter list chosen by two bit masks, the starting name, the ending
// added to a name typed without one, and several chosen files as a list.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The text numbers of the filters: bits 0..31 of the first mask, then bits
// 0..4 of the second.
constexpr int FILE_FILTER_COUNT = 37;
int file_filter_text(int index);

// The filters by the files they offer: bits of the first mask, then of the
// second (FILTER_B_). Every caller names the files it means by these, so
// that the filter offered is the one its text describes.
enum : uint32_t {
    FILTER_RUNS = 1u << 0, FILTER_MODELS = 1u << 1, FILTER_MODEL_TEXT = 1u << 2, FILTER_CHANGES = 1u << 3,
    FILTER_DAT = 1u << 4, FILTER_TAB = 1u << 5, FILTER_WK1 = 1u << 6, FILTER_XLS = 1u << 7, FILTER_FORMS = 1u << 8,
    FILTER_CUSTOM_GRAPHS = 1u << 9, FILTER_KALMAN = 1u << 10, FILTER_SCREEN_TEXT = 1u << 11, FILTER_TEXT = 1u << 12,
    FILTER_PICTURES = 1u << 13, FILTER_GTX = 1u << 14, FILTER_OPTIMIZE = 1u << 15, FILTER_PAYOFF = 1u << 16,
    FILTER_SENSITIVITY = 1u << 17, FILTER_SAVE_LISTS = 1u << 18, FILTER_SCREENS = 1u << 19,
    FILTER_TOOL_SETS = 1u << 20, FILTER_GRAPH_FILES = 1u << 21, FILTER_ALL = 1u << 22, FILTER_COMMANDS = 1u << 23,
    FILTER_DRIVERS = 1u << 24, FILTER_GAME = 1u << 25, FILTER_SKETCH_TOOLS = 1u << 26,
    FILTER_MODELS_510 = 1u << 27, FILTER_MODELS_3 = 1u << 28, FILTER_MODELS_40 = 1u << 29,
    FILTER_MODELS_4 = 1u << 30, FILTER_DATA_INPUT = 1u << 31,
};
enum : uint32_t {
    FILTER_B_REPORTS = 1u << 0, FILTER_B_PACKAGED_MODELS = 1u << 1, FILTER_B_PACKAGED_APPS = 1u << 2,
    FILTER_B_CSV = 1u << 3, FILTER_B_XLSX = 1u << 4,
};

struct File_filter {
    std::string description, patterns;  // patterns joined by ';'
    uint32_t bit_a, bit_b;               // the mask bit it stands for (0 for the extra one)
};

// The filters offered, mask A's first, then the extra pattern's; initial
// gets the 1-based index of the filter to select first.
std::vector<File_filter> file_filters(uint32_t mask_a, uint32_t mask_b, uint32_t default_a, uint32_t default_b,
                                      const char *extra_pattern, int *initial);

// A starting name split into its folder (with '/', empty when none) and
// its name; an ending of 1 to 4 characters is taken off the name and
// becomes the default ending.
void split_initial_name(const std::string &initial, std::string *folder, std::string *name, std::string *ending);

// The name with an ending added when none of its last five characters is a
// '.': the chosen filter's first pattern without its '*' (".tab"), or "."
// and the default ending when no filter was chosen.
std::string name_with_ending(const std::string &name, const File_filter *chosen, const std::string &default_ending);

// The file type whose ending a save in mode puts on the name whatever
// ending was typed (a run data file for the runs' filter; the two older
// model versions of a typed save), or -1 when the filter forces none.
int forced_file_type(const File_filter &chosen, int mode);
// The name a save in mode writes for the typed name: name_with_ending, then
// the forced type's ending in place of any other. The dialog asks its
// questions about this name, and the caller writes it as it is.
std::string saved_file_name(const std::string &typed, const File_filter *chosen, const std::string &default_ending,
                            int mode);

// Several chosen files as one text: the paths joined by ",".
std::string file_name_list(const std::vector<std::string> &paths);

// ------------------------------------------------------------ the dialog
enum File_dialog_mode {
    FILE_OPEN = 0, FILE_OPEN_TOO = 1, FILE_SAVE = 2, FILE_SAVE_ASK = 3, FILE_SAVE_TYPED = 4, FILE_OPEN_AS_CHOSEN = 5,
    FILE_OPEN_SEVERAL = 6,
};

struct File_dialog_request {
    std::string title;
    std::string folder;   // where the dialog starts ("" the current folder)
    std::string name;     // the name offered, without its ending
    std::vector<File_filter> filters;
    int initial_filter;   // 1-based
    int mode;
};
struct File_dialog_answer {
    std::vector<std::string> paths;  // one, or several in mode 6
    int filter = 0;                  // the filter chosen, 1-based; 0 none
};

// The chosen path (scratch memory, relative to the current folder where it
// lies below it), or null when the user cancels. Without windows the title
// is logged and the answer is a cancel.
char *get_file_name(const char *title, const char *initial, int mode, uint32_t mask_a, uint32_t mask_b,
                    uint32_t default_a, uint32_t default_b, const char *extra_pattern, const char *default_ending);
// The same in mode 3 for a file the work writes, which is first asked
// whether it is one of inputs (the files the work reads): such a name is
// refused with the message of refuse_output_over_input (runtime/trust.h)
// and null returned, without the question whether it may be replaced.
char *get_output_file_name(const char *title, const char *initial, uint32_t mask_a, uint32_t mask_b, uint32_t default_a,
                           uint32_t default_b, const char *extra_pattern, const char *default_ending,
                           const std::vector<std::string> &inputs);
// The paths chosen (0 when cancelled) into *out (scratch memory).
int get_multi_file_name(const char *title, uint32_t mask_a, uint32_t mask_b, uint32_t default_a, uint32_t default_b,
                        const char *extra_pattern, const char *default_ending, char ***out);
// One path, or several joined by ","; null when cancelled.
char *get_file_name_list(const char *title, int, int, uint32_t mask_a, uint32_t mask_b, uint32_t default_a,
                         uint32_t default_b, const char *extra_pattern, const char *default_ending);

// Printing writes PDF documents: where the next one goes, chosen by the
// user in the save dialog, offered as name.pdf in the documents folder and
// asking before a file is replaced. "" when the user cancels.
// 1944 (text) the dialog's title; 1945 (6, "%s") where the printout went.
constexpr int MSG_PRINT_TO_FILE = 1944, MSG_PRINTED_TO = 1945;
std::string ask_print_file(const char *name);
// The name a printout is offered under: name without the characters a file
// name cannot hold ('/' and control characters) and with a colon made a
// dash ("model: view" reads "model - view"), "Kestro" when none is left.
std::string print_file_stem(const char *name);
