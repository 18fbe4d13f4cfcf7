// The model settings section read and written. The section runs from its
// marker line (recorded by the model file's header) to the end of the
// file; the writer replaces the file by one with the new section and puts
// the file's modification time back, so that saving the options does not
// make the model look edited.
#include "shell/model_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stddef.h>

#include <algorithm>
#include <memory>

#include "model/store/container.h"
#include "rundata/exchange/data_links.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "model/analysis/units_expr.h"
#include "model/store/symbol_types.h"
#include "engine/run_inputs.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "tools/text/var_names.h"

Settings_parts settings_parts = {};

namespace {

const char MARKER[9] = {':', 'L', '\x7F', '<', '%', '^', 'E', '!', '@'};
// Sections larger than this are not read (a damaged header).
constexpr off_t MAX_SECTION = 4 << 20;
constexpr int MAX_LOOKUP_POINTS = 100000;

std::map<Block_slot, std::unique_ptr<Model_settings>> g_settings;

bool is_text_code(int code) {
    switch (code) {
    case 4: case 5: case 9: case 10: case 11: case 12: case 13: case 14: case 17: case 18: case 20: case 21:
    case 28: case 29: case 35: case 36: return true;
    default: return false;
    }
}

bool is_na_float(float x) { return __builtin_bit_cast(uint32_t, x) == __builtin_bit_cast(uint32_t, NA); }

// A full name of a file named in the section: relative names from dir.
std::string in_dir(const std::string &name, const char *dir) {
    if (name.empty() || name[0] == '/' || !dir || !*dir) return name;
    std::string d = dir;
    if (d.back() != '/') d += '/';
    return d + name;
}

// The codes whose texts name files, with the ending the file's use gives
// a name (as the commands that set them do); lists are comma-separated.
struct File_setting {
    int code;
    Use_ending use;
    bool list;
};
const File_setting FILE_SETTINGS[] = {
    {1, {0, true}, false},  {8, {9, false}, false},   {9, {0, true}, false},   {10, {3, false}, true},
    {11, {15, false}, false}, {12, {16, false}, false}, {13, {0, true}, true},  {14, {0, true}, false},
    {17, {18, false}, false}, {18, {17, false}, false}, {20, {18, false}, false}, {28, {23, false}, false},
    {29, {23, false}, false},
};

// A file a setting names, held to the folder rule of the commands: the
// model's settings come from whoever made the model, and must not make
// the program read or write outside the model's folder. The name (or
// list) as kept below the folder in *kept, and in full in *full; false
// after message 243 when one leads out. The places checked are added to
// *held, for the acts that follow at once (a run loaded, graphs read).
bool setting_inside(const std::string &value, const File_setting &f, const char *dir, std::string *kept,
                    std::vector<Checked_place> *held, std::string *full = nullptr) {
    const std::string folder = dir ? dir : "";
    std::string refused = value;
    Checked_place place;
    bool inside = f.list ? list_inside_for(folder, value.c_str(), f.use, full, kept, &refused, held)
                         : !(place = path_inside_for(folder, value.c_str(), f.use)).empty();
    if (inside && !f.list) {
        *kept = name_below(folder, place.name());
        if (full) *full = place.name();
        held->push_back(std::move(place));
    }
    if (!inside) v_error(8, fsid2str(MSG_SETTING_OUTSIDE_FOLDER), refused.c_str());
    return inside;
}

// A setting's file name as the run set-up keeps it: a run name without
// its run file's ending.
std::string run_name_kept(std::string name) {
    const size_t dot = name.rfind('.'), slash = name.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && strcasecmp(name.c_str() + dot, ".kdf") == 0)
        name.erase(dot);
    return name;
}

// A name relative to dir when the file lies inside it.
std::string relative_to(const std::string &path, const char *dir) {
    if (!dir || !*dir) return path;
    std::string d = dir;
    if (d.back() != '/') d += '/';
    return path.compare(0, d.size(), d) == 0 ? path.substr(d.size()) : path;
}

// Applies one changed-lookup line (codes 31 to 33).
void lookup_line(Model_settings *s, int code, const std::string &value, bool *skipping) {
    if (code == 31) {
        *skipping = false;
        if ((int)s->lookup_groups.size() >= SETTINGS_MAX_LOOKUP_GROUPS) {
            v_error(5, fsid2str(MSG_SETTINGS_GROUPS_FULL), value.c_str());
            *skipping = true;
            return;
        }
        int n = 0;
        size_t comma = value.find(',');
        if (sscanf(value.c_str(), "%d", &n) != 1 || n <= 0 || comma == std::string::npos) {
            v_error(5, "%s", fsid2str(MSG_SETTINGS_GROUP_COUNT));
            *skipping = true;
            return;
        }
        Lookup_group g;
        g.name = value.substr(comma + 1);
        g.capacity = std::min(1000, (n + 9) / 10 * 10);
        s->lookup_groups.push_back(g);
        return;
    }
    if (*skipping || s->lookup_groups.empty()) return;
    Lookup_group &g = s->lookup_groups.back();
    if (code == 32) {
        if ((int)g.lookups.size() >= g.capacity) {
            v_error(5, fsid2str(MSG_SETTINGS_GROUP_FULL), value.c_str());
            return;
        }
        int n = 0;
        size_t comma = value.find(',');
        if (sscanf(value.c_str(), "%d", &n) != 1 || n <= 0 || comma == std::string::npos) return;
        Changed_lookup l;
        l.name = value.substr(comma + 1);
        l.declared = std::min(n, MAX_LOOKUP_POINTS);
        g.lookups.push_back(l);
        return;
    }
    // 33: the points "(x,y)," of the last lookup.
    if (g.lookups.empty()) return;
    Changed_lookup &l = g.lookups.back();
    for (size_t at = value.find('('); at != std::string::npos; at = value.find('(', at + 1)) {
        if ((int)l.x.size() >= l.declared) break;
        float x, y;
        if (sscanf(value.c_str() + at + 1, "%g,%g", &x, &y) != 2 || is_na_float(x) || is_na_float(y)) continue;
        l.x.push_back(x);
        l.y.push_back(y);
    }
}

// The changed lookups become the model's own: each one the model has as a
// lookup takes its points; the others are dropped (and not written back).
void apply_changed_lookups(Block_slot model, Model_settings *s) {
    for (Lookup_group &g : s->lookup_groups) {
        std::vector<Changed_lookup> kept;
        for (Changed_lookup &l : g.lookups) {
            uint32_t record = 0;
            if (var_type_off(model, l.name.c_str(), nullptr, &record, 0, 2) != SYM_LOOKUP) continue;
            if (!l.x.empty()) put_model_lookup(model, (int)record, l.x, l.y);
            kept.push_back(std::move(l));
        }
        g.lookups = std::move(kept);
    }
}

std::string fmt_lg(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%lg", v);
    return buf;
}

void line(std::string *out, int code, const std::string &value) {
    *out += std::to_string(code) + ":" + value + "\n";
}

// The subscript elements selected for the output tools (flag 0x02), in
// symbol-index order.
std::vector<std::string> selected_elements(Block_slot model) {
    std::vector<uint32_t> found;
    const uint32_t *sorted = st_sorted(model);
    uint32_t n = model_header(model)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++) {
        uint32_t p = sorted[i];
        if (sym_ok(model, p) && symbol_at(model, p)->type == SYM_ELEMENT && element_selected(model, p)) found.push_back(p);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (uint32_t p : found) names.push_back(symbol_name(model, p));
    return names;
}

// What the section gives that lives elsewhere: the units equivalences
// replace the model's list, the option bytes go into the model record and
// the named subscript elements are selected.
void apply_collected(Block_slot model, Model_settings *s) {
    if (!s->units_equivs.empty()) {
        std::string list;
        for (const std::string &u : s->units_equivs) {
            std::vector<char> group((size_t)_str2uequiv(u.c_str(), nullptr) + 1, 0);
            int used = _str2uequiv(u.c_str(), group.data());
            list.append(group.data(), (size_t)used);
        }
        set_units_equivs(st_extension(model), list);
    }
    if (s->has_option_bytes[0]) model_header(model)->check_options = (uint8_t)s->option_bytes[0];
    if (s->has_option_bytes[1]) model_header(model)->write_options = (uint8_t)s->option_bytes[1];
    // A kept selection replaces the one the model came with.
    if (!s->subscripts.empty()) select_every_subscript(model, false);
    for (const std::string &name : s->subscripts) {
        std::vector<char> text(name.begin(), name.end());
        text.push_back(0);
        uint32_t p = _hfind(model, text.data());
        if (p && sym_ok(model, p) && symbol_at(model, p)->type == SYM_ELEMENT) set_element_selected(model, p, true);
    }
}

}  // namespace

Model_settings::Model_settings() : resume_time(NA) {}

Model_settings *model_settings(Block_slot model) {
    std::unique_ptr<Model_settings> &s = g_settings[model];
    if (!s) s.reset(new Model_settings());
    return s.get();
}

const Model_settings *find_model_settings(Block_slot model) {
    auto at = g_settings.find(model);
    return at == g_settings.end() ? nullptr : at->second.get();
}

void forget_model_settings(Block_slot model) { g_settings.erase(model); }

void apply_settings_text(Block_slot model, const std::string &lines, const char *dir) {
    Model_settings *s = model_settings(model);
    Model_runs *runs = model_runs(model);
    bool skipping = false;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        std::string text = lines.substr(at, end - at);
        at = end + 1;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        int code;
        size_t colon = text.find(':');
        if (colon == std::string::npos || sscanf(text.c_str(), "%d:", &code) != 1) continue;
        if (code < 1 || code > SETTINGS_MAX_CODE) continue;
        std::string value = text.substr(colon + 1);
        // A file named outside the model's folder is dropped: neither used
        // nor written back.
        bool refused = false;
        std::vector<Checked_place> held;
        for (const File_setting &f : FILE_SETTINGS) {
            if (f.code != code || value.empty()) continue;
            std::string kept;
            refused = !setting_inside(value, f, dir, &kept, &held);
            value = code == 9 ? run_name_kept(kept) : kept;
        }
        if (refused) continue;
        if (is_text_code(code)) {
            s->texts[code] = value;
            if (code == 35) {
                if (Model_extension *ext = st_extension(model)) {
                    memset(ext->time_label, 0, sizeof ext->time_label);
                    memcpy(ext->time_label, value.data(), std::min(value.size(), sizeof ext->time_label));
                    ext->time_label_set = 1;
                }
            }
            continue;
        }
        switch (code) {
        case 1: {
            std::string run = in_dir(value, dir);
            _load_run(model, -2, run.c_str(), 1, 0);
            break;
        }
        case 8: {
            if (!settings_parts.read_graph_set) break;
            const char *named = _set_name_ending(value.c_str(), 9, 0);
            int slot = settings_parts.read_graph_set(named ? named : value.c_str(), dir);
            if (slot && slot <= 255) model_header(model)->tool_set_index = (uint8_t)slot;
            break;
        }
        case 6: s->subscripts.push_back(value); break;
        case 15: {
            int v[6] = {0, 0, 0, 0, 0, 0};
            sscanf(value.c_str(), "%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            for (int i = 0; i < 6; i++) s->switches[i] = (uint8_t)v[i];
            break;
        }
        case 19: {
            int a = 0, b = 0;
            sscanf(value.c_str(), "%d,%d", &a, &b);
            s->sketch_state[0] = (int16_t)a;
            s->sketch_state[1] = (int16_t)b;
            break;
        }
        case 22: s->units_equivs.push_back(value); break;
        case 23: {
            float t;
            if (sscanf(value.c_str(), "%g", &t) == 1) s->resume_time = t;
            break;
        }
        case 24: case 25: case 26: {
            float t;
            if (sscanf(value.c_str(), "%g", &t) != 1 || is_na_float(t)) break;
            (code == 24 ? runs->axis_start : code == 25 ? runs->axis_end : runs->axis_special) = t;
            break;
        }
        case 27: case 34:
            if (sscanf(value.c_str(), "%d", &s->option_bytes[code == 27 ? 0 : 1]) == 1)
                s->has_option_bytes[code == 27 ? 0 : 1] = true;
            break;
        case 30: {
            // The workbook read in place of another lies in the model's
            // folder too.
            const size_t eq = value.find('=');
            if (eq == std::string::npos) {
                s->aliases.push_back(value);
                break;
            }
            std::string kept, full;
            if (!setting_inside(value.substr(eq + 1), {30, {}, true}, dir, &kept, &held, &full)) break;
            s->aliases.push_back(value.substr(0, eq + 1) + kept);
            record_xls_redirect(value.substr(0, eq).c_str(), full.c_str());
            break;
        }
        case 31: case 32: case 33: lookup_line(s, code, value, &skipping); break;
        case 37: case 38: case 39: case 40: case 41: {
            double v;
            if (sscanf(value.c_str(), "%lg", &v) == 1) {
                s->date_basis[code - 37] = v;
                s->has_date_basis[code - 37] = true;
            }
            break;
        }
        default: break;  // 2, 3, 7, 16 and unknown codes
        }
    }
    apply_collected(model, s);
    apply_changed_lookups(model, s);
}

std::string settings_text(Block_slot model, const char *dir) {
    Model_settings *s = model_settings(model);
    if (model == (Block_slot)GV.model && settings_parts.current_run_setup)
        settings_from_run_setup(settings_parts.current_run_setup(), s);
    Model_runs *runs = model_runs(model);
    std::string out;
    auto text = [&](int code) {
        auto it = s->texts.find(code);
        if (it != s->texts.end() && !it->second.empty()) line(&out, code, it->second);
    };
    for (const Run_entry &e : runs->entries) {
        // The run's full path: relative names are taken from the run folder
        // (or the working folder) as the runs list takes them.
        const char *name = kdf_name(e.handle);
        std::string path = name && *name ? name : e.name;
        if (!path.empty() && path[0] != '/') {
            std::string work(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir));
            std::string base = !runs->run_dir.empty() ? runs->run_dir : !work.empty() ? work : std::string(_get_cwd());
            if (!base.empty() && base.back() != '/') base += '/';
            path = base + path;
        }
        const char *with_ending = _set_name_ending(path.c_str(), 0, 1);
        line(&out, 1, relative_to(with_ending ? with_ending : path, dir));
    }
    const std::string graph_set = settings_parts.graph_set_file ? settings_parts.graph_set_file(model) : std::string();
    if (!graph_set.empty()) line(&out, 8, relative_to(graph_set, dir));
    text(9);
    text(21);
    // The model's own equivalences (as the units dialog may have changed them).
    if (const char *groups = units_equivs_of(st_extension(model))) {
        for (const char *p = groups; *p;) line(&out, 22, _uequiv2str(p, &p));
    }
    for (const std::string &a : s->aliases) line(&out, 30, a);
    for (const Lookup_group &g : s->lookup_groups) {
        line(&out, 31, std::to_string(g.lookups.size()) + "," + g.name);
        for (const Changed_lookup &held : g.lookups) {
            // The points the model's lookup holds now.
            Changed_lookup l = held;
            uint32_t record = 0;
            std::vector<float> x, y;
            if (var_type_off(model, l.name.c_str(), nullptr, &record, 0, 2) == SYM_LOOKUP &&
                model_lookup_points(model, (int)record, &x, &y)) {
                l.x = x;
                l.y = y;
            }
            line(&out, 32, std::to_string(l.x.size()) + "," + l.name);
            std::string points;
            for (size_t i = 0; i < l.x.size(); i++) {
                char buf[80];
                snprintf(buf, sizeof buf, "(%g,%g),", (double)l.x[i], (double)l.y[i]);
                points += buf;
                if (i > 0 && i % 10 == 0) {
                    line(&out, 33, points);
                    points.clear();
                }
            }
            if (!points.empty()) line(&out, 33, points);
        }
    }
    for (int code : {10, 11, 12, 13, 28, 29, 14}) text(code);
    if (!is_na_float(s->resume_time)) {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", (double)s->resume_time);
        line(&out, 23, buf);
    }
    for (int code : {17, 18, 20}) text(code);
    char buf[128];
    snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d", s->switches[0], s->switches[1], s->switches[2], s->switches[3],
             s->switches[4], s->switches[5]);
    line(&out, 15, buf);
    snprintf(buf, sizeof buf, "%d,%d", s->sketch_state[0], s->sketch_state[1]);
    line(&out, 19, buf);
    line(&out, 27, std::to_string(model_header(model)->check_options) + ",");
    line(&out, 34, std::to_string(model_header(model)->write_options) + ",");
    text(4);
    text(5);
    auto label = s->texts.find(35);
    if (label != s->texts.end() && !label->second.empty()) {
        line(&out, 35, label->second);
        text(36);
        for (int i = 0; i < 5; i++)
            if (s->has_date_basis[i]) line(&out, 37 + i, fmt_lg(s->date_basis[i]));
    }
    line(&out, 24, fmt_lg(runs->axis_start));
    line(&out, 25, fmt_lg(runs->axis_end));
    line(&out, 26, fmt_lg(runs->axis_special));
    for (const std::string &sub : selected_elements(model)) line(&out, 6, sub);
    return out;
}

namespace {

int read_settings_section(Block_slot model, const char *dir, const char *file, int mode) {
    // Settings are kept by the model's slot, which a later model may reuse
    // once a sketch has freed its model: an entry of another extension is
    // that earlier model's and starts afresh.
    Model_extension *owner = st_extension(model);
    Model_settings *s = model_settings(model);
    if (s->set_up && s->extension != owner) {
        forget_model_settings(model);
        s = model_settings(model);
    }
    if (s->set_up) {
        v_error(10, "RMS3321");
        return 0;
    }
    s->set_up = true;
    s->extension = owner;
    if (mode == 0) return 1;
    Model_extension *ext = st_extension(model);
    uint32_t position = ext ? ext->hdr_extra_pos : 0;
    std::string path = in_dir(file && *file ? file : "kmt.tmp", dir);
    if (!position) return 1;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat info;
    std::string section;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= (off_t)position &&
        info.st_size - (off_t)position <= MAX_SECTION) {
        section.resize((size_t)(info.st_size - (off_t)position));
        ssize_t got = pread(fd, &section[0], section.size(), position);
        if (got != (ssize_t)section.size()) section.clear();
    }
    close(fd);
    if (section.size() < sizeof MARKER || memcmp(section.data(), MARKER, sizeof MARKER) != 0) return 1;
    size_t first = section.find('\n');
    if (first == std::string::npos) return 1;
    apply_settings_text(model, section.substr(first + 1), dir);
    return 1;
}

}  // namespace

int _read_model_settings(Block_slot model, const char *dir, const char *file, int mode) {
    if (!model) return 0;
    int result = read_settings_section(model, dir, file, mode);
    // A range none of whose elements the settings select shows its first.
    if (result) default_subscript_selection(model);
    return result;
}

int _write_model_settings(Block_slot model, const char *file) {
    Model_extension *ext = model ? st_extension(model) : nullptr;
    if (!ext || !ext->hdr_extra_pos) return 0;
    std::string path = file && *file ? file : "kmt.tmp";
    std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    // Only a section the file already has is rewritten: the writer never
    // adds one. The model before it is copied into a new file that takes
    // the old one's place (as any file is replaced) with its modification
    // time, so that saving the options does not make the model look edited.
    const off_t end = (off_t)ext->hdr_extra_pos + (off_t)sizeof MARKER;
    std::string bytes;
    struct stat before;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && before.st_size >= end;
    if (ok) {
        bytes.resize((size_t)end);
        ok = pread(fd, &bytes[0], bytes.size(), 0) == (ssize_t)bytes.size() &&
             memcmp(&bytes[(size_t)ext->hdr_extra_pos], MARKER, sizeof MARKER) == 0;
    }
    if (fd >= 0) close(fd);
    Replaced_file target;
    if (!ok || !replacement_target(path, &target)) return 0;
    bytes += "\n" + settings_text(model, dir.empty() ? nullptr : dir.c_str());
    std::string temp;
    fd = open_beside(target, &temp);
    if (fd < 0) return 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        ok = w > 0 || (w < 0 && errno == EINTR);
        if (w > 0) done += (size_t)w;
    }
    // A file that was not empty keeps its modification time.
    if (ok && before.st_size > 0) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_NOW;
        times[1] = before.st_mtim;
        futimens(fd, times);
    }
    if (close(fd) != 0) ok = false;
    if (!ok || !put_in_place(temp, target)) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}

namespace {

// The texts of the run set-up by their codes.
struct Setup_text {
    int code;
    std::string Model_run_setup::*field;
};
const Setup_text SETUP_TEXTS[] = {
    {9, &Model_run_setup::run_name},      {21, &Model_run_setup::run_comment},
    {10, &Model_run_setup::changes_files}, {11, &Model_run_setup::opt_control},
    {12, &Model_run_setup::payoff},        {13, &Model_run_setup::data_name},
    {28, &Model_run_setup::postprocess},   {29, &Model_run_setup::preprocess},
    {14, &Model_run_setup::resume_run},    {17, &Model_run_setup::save_list},
    {18, &Model_run_setup::sensitivity},   {20, &Model_run_setup::sens_save_list},
};

}  // namespace

void run_setup_from_settings(const Model_settings &s, Model_run_setup *r) {
    for (const Setup_text &t : SETUP_TEXTS) {
        auto it = s.texts.find(t.code);
        if (it != s.texts.end()) r->*t.field = it->second;
    }
    if (!is_na_float(s.resume_time)) {
        r->resume_time = s.resume_time;
        r->resume_at_time = true;
    }
    // Switches: A, RESUME, KALMAN, the integration method, B, MINMEM.
    r->kalman = s.switches[2] != 0;
    r->method = (uint8_t)s.switches[3];
    r->minmem = s.switches[5] != 0;
}

void settings_from_run_setup(const Model_run_setup &r, Model_settings *s) {
    for (const Setup_text &t : SETUP_TEXTS) s->texts[t.code] = r.*t.field;
    s->resume_time = r.resume_at_time ? r.resume_time : NA;
    s->switches[1] = !r.resume_run.empty();
    s->switches[2] = r.kalman;
    s->switches[3] = r.method;
    s->switches[5] = r.minmem;
}
