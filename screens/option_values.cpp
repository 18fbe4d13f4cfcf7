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

float str2value(const char *text) {
    if (!text) return NA;
    while (*text && utf8_white_len(text, 0) > 0) text += utf8_white_len(text, 0);
    if (name_start_len(text) > 0) {
        Block_slot st = (Block_slot)GV.model;
        uint32_t offset = 0;
        const int type = st && *st ? var_type_off(st, text, nullptr, &offset, 0, 0) : 0;
        if (type < 1 || type > SYM_LAST_VALUE_TYPE || offset >= model_value_slots()) return NA;
        // Outside a run the working values are the current ones.
        const float *values = GV.sim_phase >= 4 ? GV.values : GV.mod_values;
        return values ? values[offset] : NA;
    }
    float v = NA;
    if (sscanf(text, "%g", &v) != 1) return NA;
    return v;
}

char *_option_file_name(const char *text, uint32_t mask, uint32_t mask2, uint32_t preselected,
                        uint32_t preselected2, int ending_type, int dialog_mode) {
    if (!text) return nullptr;
    size_t n = strlen(text);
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
        if (*initial == '!') {
            initial++;
            if (!mask && !mask2 && !preselected && !preselected2) mask = preselected = 8;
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

std::string confined_path(const char *name, Use_ending ending) {
    std::string name_used = name ? name : "";
    // The use's ending is part of the name checked; a link that leads to a
    // name the use would give another ending is followed to that name too.
    auto used = [&](const std::string &n) {
        return ending.rule ? ending.rule(n, ending.type) : std::string(_set_name_ending(n.c_str(), ending.type, ending.force));
    };
    for (int links = 0; links < 8; links++) {
        if (ending.type >= 0) name_used = used(name_used);
        const std::string path = path_inside(current_model_dir(), name_used.c_str());
        if (path.empty() || ending.type < 0 || path == used(path)) return path;
        name_used = path;
    }
    return std::string();
}

std::string kept_name(const std::string &path) { return name_below(current_model_dir(), path); }

int refuse_outside(const char *name) {
    v_error(8, fsid2str(MSG_OUTSIDE_FOLDER), name ? name : "");
    return 0;
}

Command_file command_file(const char *text, uint32_t mask, uint32_t mask2, uint32_t preselected,
                          uint32_t preselected2, int ending_type, int dialog_mode, Use_ending use) {
    Command_file f;
    const char *name = _option_file_name(text, mask, mask2, preselected, preselected2, ending_type, dialog_mode);
    if (!name) return f;
    if (option_asks_user(text)) {
        f.name = f.path = name;
        return f;
    }
    f.path = confined_path(name, use);
    if (f.path.empty()) {
        f.refused = true;
        refuse_outside(name);
    } else {
        f.name = kept_name(f.path);
    }
    return f;
}

bool confined_list(const char *list, std::string *paths, Use_ending ending, std::string *kept) {
    std::string out, out_kept;
    for (const char *p = list ? list : ""; *p;) {
        const char *comma = strchr(p, ',');
        std::string name(p, comma ? (size_t)(comma - p) : strlen(p));
        p = comma ? comma + 1 : p + name.size();
        while (!name.empty() && command_blank(name.c_str())) name.erase(0, 1);
        if (name.empty()) continue;
        const std::string full = confined_path(name.c_str(), ending);
        // A link's target may hold the list's separator: the name would
        // come apart into others when the list is read.
        if (full.empty() || full.find(',') != std::string::npos) {
            refuse_outside(name.c_str());
            return false;
        }
        out += (out.empty() ? "" : ",") + full;
        out_kept += (out_kept.empty() ? "" : ",") + kept_name(full);
    }
    if (paths) *paths = out;
    if (kept) *kept = out_kept;
    return true;
}
