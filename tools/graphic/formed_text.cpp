// Formed text: variable references in a text replaced by their values
// from a run, at a time, in a format, or by a text the value chooses. The
// output is bounded: the larger of 512 characters and the text's length
// plus 49.
#include "tools/graphic/formed_text.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "rundata/rundata.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"

namespace {

bool is_separator(char c) { return c == '#' || c == '&' || c == '@' || c == '%' || c == '?'; }

std::string trimmed_text(const std::string &s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

struct Reference {
    std::string name, time_base, run, time, format;
    // The flags tell a part left out from one left empty: "&" with nothing after it sets has_run,
    // so value_text gives the missing-value text instead of using the first loaded run.
    bool has_run = false, has_time = false, has_format = false;
    std::vector<std::string> choices;  // "threshold=text"
};

// Cuts the body at each separator: "stock&*2@END%5.1f" gives name "stock", run "*2", time "END"
// and format "%5.1f". When a kind is repeated the last part wins, but "?" parts collect in order.
// No name, run or chosen text can contain a separator.
Reference parse_reference(const std::string &body) {
    Reference r;
    size_t i = 0;
    while (i < body.size() && !is_separator(body[i])) i++;
    r.name = trimmed_text(body.substr(0, i));
    while (i < body.size()) {
        char kind = body[i];
        size_t end = i + 1;
        while (end < body.size() && !is_separator(body[end])) end++;
        std::string part = body.substr(i + 1, end - i - 1);
        switch (kind) {
        case '#': r.time_base = trimmed_text(part); break;
        case '&': r.run = trimmed_text(part); r.has_run = true; break;
        case '@': r.time = trimmed_text(part); r.has_time = true; break;
        case '%': r.format = "%" + part; r.has_format = true; break;
        case '?': r.choices.push_back(part); break;
        }
        i = end;
    }
    return r;
}

// The text a value chooses: within half a per cent of a threshold (0 only
// exactly); null when no part matches or a part has no "=".
const std::string *chosen_text(const std::vector<std::string> &choices, float v, std::string *out) {
    // Parts are tried in order and the first match wins; a part without "=" ends the search, so
    // those after it are not tried.
    for (const std::string &c : choices) {
        size_t eq = c.find('=');
        if (eq == std::string::npos) return nullptr;
        // Parsing stops at the "=": "200=full" gives 200, which matches values strictly between
        // 199 and 201. For a negative threshold the factors change sides, because 1.005 * t is
        // then the lower end.
        double t = strtod(c.c_str(), nullptr);
        bool match = t > 0 ? (0.995 * t < v && v < 1.005 * t) : t < 0 ? (1.005 * t < v && v < 0.995 * t) : v == 0;
        if (match) {
            *out = c.substr(eq + 1);
            return out;
        }
    }
    return nullptr;
}

std::string value_text(Block_slot st, Reference &r, const Formed_context &ctx) {
    (void)st;
    const std::string none = ctx.app_mode ? " " : "--";
    // The run under way answers before a handle is sought, and is given just the name and the
    // format.
    if (!r.has_run && ctx.running) return ctx.running(r.name, r.has_format ? r.format.c_str() : nullptr);
    int handle = -1;
    int opened = -1;
    if (!r.has_run) {
        if (!ctx.runs.handles.empty()) handle = ctx.runs.handles[0];
    } else if (!r.run.empty() && r.run[0] == '*') {
        // "*2" is handles[1]; "*" alone, "*0" or a number past the loaded runs leaves handle
        // negative, which gives the missing-value text.
        int n = r.run.size() > 1 && r.run[1] >= '1' && r.run[1] <= '9' ? atoi(r.run.c_str() + 1) : 0;
        if (n >= 1 && (size_t)n <= ctx.runs.handles.size()) handle = ctx.runs.handles[(size_t)n - 1];
    } else if (!r.run.empty()) {
        const char *full = _set_name_ending(r.run.c_str(), 0, 1);
        const char *path = full ? full : r.run.c_str();
        // A run already open (a loaded run) is read where it is and stays
        // open; only a run opened for this text is closed after it.
        handle = kdf_fid(path);
        if (handle < 0) opened = handle = kdf_open(path);
    }
    if (handle < 0) return none;
    float time = NA;
    bool timed = false;
    // timed decides whether one_val gets a time or null. A keyword counts only with a known axis,
    // other text only if it starts with a number; without "@" the axis's current time is used.
    if (r.has_time) {
        if (strcasecmp(r.time.c_str(), "SPECIAL") == 0) time = (float)ctx.axis_current, timed = ctx.has_axis;
        else if (strcasecmp(r.time.c_str(), "END") == 0) time = (float)ctx.axis_end, timed = ctx.has_axis;
        else if (strcasecmp(r.time.c_str(), "START") == 0) time = (float)ctx.axis_start, timed = ctx.has_axis;
        else {
            char *end = nullptr;
            time = strtof(r.time.c_str(), &end);
            timed = end != r.time.c_str();
        }
    } else if (ctx.has_axis) {
        time = (float)ctx.axis_current;
        timed = true;
    }
    float v = NA, t = time;
    std::string out;
    int got = one_val(r.name.c_str(), r.time_base.empty() ? nullptr : r.time_base.c_str(), handle, &v,
                      timed ? &t : nullptr, -1);
    // Without a value, a string variable's text is tried, then the run's name; if both are null
    // the result is empty, not "--".
    if (got <= 0) {
        const char *s = stringvar_val(r.name.c_str(), handle);
        if (s) out = s;
        else if (const char *name = kdf_name(handle)) out = name;
    } else {
        std::string choice;
        if (chosen_text(r.choices, v, &choice)) out = choice;
        else out = _formatted_num(r.has_format ? r.format.c_str() : nullptr, 1, (double)v);
    }
    // out has its own copy of the text by now, so it outlives the run.
    if (opened >= 0) kdf_close(opened);
    return out;
}

}  // namespace

std::string expand_formed_vars(Block_slot st, const char *text, int *counter, const Custom_def *def,
                               const Formed_context &ctx) {
    if (!text || !*text) return std::string();
    if (!strchr(text, '\\')) return text;
    const size_t length = strlen(text);
    // A text of 100 characters may grow to 512, one of 600 to 649.
    const size_t room = std::max<size_t>(512, length + 49);
    std::string out;
    // Pieces past the limit are cut silently, but the loop goes on, so later unnamed references
    // still advance the shared counter.
    auto append = [&](const std::string &piece) {
        if (out.size() >= room) return;
        out.append(piece, 0, room - out.size());
    };
    size_t i = 0;
    while (i < length) {
        const char *bs = strchr(text + i, '\\');
        if (!bs) {
            append(std::string(text + i));
            break;
        }
        append(std::string(text + i, (size_t)(bs - (text + i))));
        size_t at = (size_t)(bs - text);
        if (text[at + 1] == '\\') {
            append("\\");
            i = at + 2;
            continue;
        }
        // The first "/" ends the reference, so a run named inside it cannot contain one.
        const char *slash = strchr(text + at + 1, '/');
        if (!slash) {
            append("\\");
            i = at + 1;
            continue;
        }
        Reference r = parse_reference(std::string(text + at + 1, (size_t)(slash - (text + at + 1))));
        // The counter advances even when the definition has no text left for it; the name then
        // stays empty.
        if (r.name.empty() && counter) {
            if (def && (size_t)*counter < def->var_texts.size()) r.name = def->var_texts[(size_t)*counter];
            (*counter)++;
        }
        append(value_text(st, r, ctx));
        i = (size_t)(slash - text) + 1;
    }
    return out;
}

std::string expand_formed_text(Block_slot st, const char *text, int *counter, const Custom_def *def,
                               const Tool_runs &runs) {
    // The defaults leave the axis unknown and running unset, so SPECIAL, START and END pass no
    // time to one_val.
    Formed_context ctx;
    ctx.runs = runs;
    return expand_formed_vars(st, text, counter, def, ctx);
}
