// Shared pieces of the analyses' control-file readers (control_text.h).
#include "analysis/control_text.h"

#include <stdlib.h>

#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"

std::string trim_text(const char *from, const char *to) {
    while (from < to && (*from == ' ' || *from == '\t')) from++;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\n' || to[-1] == '\r')) to--;
    return std::string(from, (size_t)(to - from));
}

bool reads_as_number(const std::string &text, float *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    double v = strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    // The number must use up the whole text: "12 " passes, while "12 x" stops at the x and fails.
    // out is written only on success.
    if (!end || *end || end == text.c_str()) return false;
    *out = (float)v;
    return true;
}

int line_column(const char *p) {
    const char *start = GV.line_start ? GV.line_start : GV.line_buf;
    // A pointer before the line, or 100000 characters or more past its start, is taken as lying
    // outside it.
    return p && p >= start && p - start < 100000 ? (int)(p - start) : 0;
}

std::vector<std::string> expand_element_names(const std::string &text) {
    float number;
    // Numbers are tested first, so that they are never split up as variable names.
    if (reads_as_number(text, &number)) return {text};
    std::string copy = text;
    Vname_parts parts;
    if (!_splitup_vname(&copy[0], &parts, 0, 0) || !parts.base || parts.n_subs <= 0) return {text};
    char **names = nullptr;
    int n = kdf_expand_var_name((Block_slot)GV.model, &parts, &names, 0);
    // A name that cannot be expanded is returned as it stands, so the list is never empty here.
    if (n <= 0 || !names) return {text};
    return std::vector<std::string>(names, names + n);
}

bool constant_slot(const std::string &name, uint32_t *slot) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st) return false;
    const Model_header *hd = model_header(st);
    // The slot is read only after the type test has succeeded, and it must lie within the level
    // and other slots together.
    return var_type_off(st, name.c_str(), nullptr, slot, 0, 0) == SYM_CONSTANT &&
           *slot < hd->n_level_slots + hd->n_other_slots;
}
