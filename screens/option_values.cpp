// Option values and file-name options of command strings.
#include "screens/option_values.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>


#include "dialogs/common/file_dialog.h"
#include "model/model.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/errors.h"
#include "runtime/utf8.h"
#include "screens/command_parse.h"
#include "screens/dispatcher.h"
#include "shell/model_activation.h"
#include "shell/sim_dispatch.h"

uint32_t model_value_slots() {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st) return 0;
    const Model_header *hd = model_header(st);
    return hd->n_level_slots + hd->n_other_slots;
}

// Leading white space is skipped first, because name_start_len looks at the very start of the
// text. Text that starts like a name is then only ever looked up as a variable, never tried as a
// number.
float str2value(const char *text) {
    if (!text) return NA;
    while (*text && utf8_white_len(text, 0) > 0) text += utf8_white_len(text, 0);
    if (name_start_len(text) > 0) {
        Block_slot st = (Block_slot)GV.model;
        uint32_t offset = 0;
        const int type = st && *st ? var_type_off(st, text, nullptr, &offset, 0, 0) : 0;
        // Without a model type stays 0 and the result is NA. The offset test keeps the read below
        // inside the value array: with 10 level and 40 other slots, 49 is the last offset
        // accepted.
        if (type < 1 || type > SYM_LAST_VALUE_TYPE || offset >= model_value_slots()) return NA;
        // Outside a run the working values are the current ones.
        const float *values = GV.sim_phase >= 4 ? GV.values : GV.mod_values;
        return values ? values[offset] : NA;
    }
    float v = NA;
    // Only the front of the text has to be a number, so "12abc" gives 12.
    if (sscanf(text, "%g", &v) != 1) return NA;
    return v;
}

char *_option_file_name(const char *text, uint32_t mask, uint32_t mask2, uint32_t preselected,
                        uint32_t preselected2, int ending_type, int dialog_mode) {
    if (!text) return nullptr;
    size_t n = strlen(text);
    // The copy needs n - 1 bytes: n - 2 characters between the quotes plus the end mark. A single
    // quote character (n = 1) is not a pair and stays in the name.
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        char *copy = (char *)_scr_alloc((uint32_t)n - 1);
        memcpy(copy, text + 1, n - 2);
        copy[n - 2] = 0;
        text = copy;
    }
    char *name = nullptr;
    switch (text[0]) {
    case '?': {
        const char *initial = text + 1;
        // "?!" asks for a run file: the run filter applies only when the caller passed no mask and
        // no preselection of its own, and the "!" is kept out of the initial name.
        if (*initial == '!') {
            initial++;
            if (!mask && !mask2 && !preselected && !preselected2) mask = preselected = FILTER_RUNS;
        }
        name = get_file_name("", initial, dialog_mode, mask, mask2, preselected, preselected2, nullptr, nullptr);
        break;
    }
    case '!': {
        const std::string &run = current_run_setup().run_name;
        name = run.empty() ? nullptr : _set_name_ending(run.c_str(), ending_type, 1);
        break;
    }
    case '@':
        name = _scr_alloc_strcpy(text + 1);
        break;
    default:
        name = file2native(text);
        break;
    }
    return name && *name ? name : nullptr;
}

bool option_asks_user(const char *text) {
    if (text && text[0] == '"') text++;
    return text && text[0] == '?';
}

Checked_place confined_path(const char *name, Use_ending ending) {
    return path_inside_for(current_model_dir(), name, ending);
}

std::string kept_name(const std::string &path) { return name_below(current_model_dir(), path); }

int refuse_outside(const char *name) {
    v_error(8, fsid2str(MSG_OUTSIDE_FOLDER), name ? name : "");
    return 0;
}

// Three outcomes have to be told apart by the caller: no name at all (both strings empty, refused
// false), a refused name (refused true, message already given), and a usable one (path set). A
// dialog answer leaves held as it was constructed, since no place was checked for it.
Command_file command_file(const char *text, uint32_t mask, uint32_t mask2, uint32_t preselected,
                          uint32_t preselected2, int ending_type, int dialog_mode, Use_ending use) {
    Command_file f;
    const char *name = _option_file_name(text, mask, mask2, preselected, preselected2, ending_type, dialog_mode);
    if (!name) return f;
    if (option_asks_user(text)) {
        f.name = f.path = name;
        return f;
    }
    f.held = confined_path(name, use);
    f.path = f.held.name();
    if (f.path.empty()) {
        f.refused = true;
        refuse_outside(name);
    } else {
        f.name = kept_name(f.path);
    }
    return f;
}

bool confined_list(const char *list, std::string *paths, Use_ending ending, std::string *kept,
                   std::vector<Checked_place> *held) {
    std::string refused;
    // When this fails, refused holds the name for the message.
    if (list_inside_for(current_model_dir(), list, ending, paths, kept, &refused, held)) return true;
    refuse_outside(refused.c_str());
    return false;
}
