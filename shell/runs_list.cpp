// The runs list of each model. See runs_list.h.
//
// A reload never loses the entry it replaces: the new file is checked
// through a second name (a hard link beside it) while the old run stays
// open, and the old entry is replaced only when the new file is good.
#include "shell/runs_list.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"

// The hooks start out null, so each one is tested before it is called and the lists work with no
// window attached.
Run_list_views run_list_views = {};

namespace {

// Each list is a heap object of its own, so a pointer from model_runs stays good while other
// models are added, until forget_model_runs erases the list.
std::map<Block_slot, std::unique_ptr<Model_runs>> g_runs;

// The longest wait for the results lock, in milliseconds. Callers that do not get it give up and
// report failure or do nothing.
constexpr int RUNS_LOCK_MS = 500;
constexpr int MSG_RUN_STOPPED = 907;  // "Stopped"
constexpr int MSG_PAYOFF_NA = 4802;      // "Payoff NA"
constexpr float TIME_DEFAULT_END = 100.0f;

const char *or_default(const char *name, const char *def) { return name && *name ? name : def; }

// A kind of 0 is tested first because strchr would otherwise find it as the string's terminating
// NUL and accept it.
bool accepted_kind(int kind) { return kind && strchr("RrPpSsA", kind) != nullptr; }

bool simulation_kind(int kind) { return kind != 'A'; }

bool carries_values(uint8_t type) {
    return type == SYM_DATA || type == SYM_LEVEL || type == SYM_SERIES || type == SYM_AUX;
}

// The run's full path with the run ending, and its list name without the
// ending: relative to the run folder (or the current folder) for a file
// inside it, the file's own name for a file elsewhere.
void run_names(const Model_runs &runs, const char *file_name, std::string *path, std::string *name) {
    const char *with_ending = _set_name_ending(file_name, 0, 1);
    const char *full = _full_path(nullptr, with_ending ? with_ending : file_name);
    *path = full ? full : file_name;
    // Relative names are taken from the working folder (the model's) as
    // _full_path takes them, else from the current folder.
    std::string work(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir));
    // The base is the run folder, else the working folder, else the current one. The added slash
    // stops "/m/a" from matching a file in "/m/ab".
    std::string base = !runs.run_dir.empty() ? runs.run_dir : !work.empty() ? work : std::string(_get_cwd());
    if (!base.empty() && base.back() != '/') base += '/';
    // With the base "/m/", "/m/sub/x.kdf" is listed as "sub/x", while "/other/x.kdf" keeps only
    // "x".
    std::string rel = path->compare(0, base.size(), base) == 0 ? path->substr(base.size()) : *path;
    if (rel == *path) rel.erase(0, rel.rfind('/') + 1);
    // A dot counts as the start of an ending only after the last slash, so a dot in a folder's
    // name cuts nothing off.
    size_t slash = rel.rfind('/'), dot = rel.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) rel.erase(dot);
    *name = rel;
}

int find_run(const Model_runs &runs, const std::string &name) {
    for (size_t i = 0; i < runs.entries.size(); i++)
        if (runs.entries[i].name == name) return (int)i;
    return -1;
}

// True when a simulation run shares at least one variable with the model
// (a model without variables accepts any run).
bool run_of_model(Block_slot model, int handle) {
    // The slot stays locked through the whole walk, since each lookup reads the run's own symbol
    // table.
    RunSlot *slot = _lock_rh(handle);
    if (!slot) return false;
    bool model_has_vars = false, shared = false;
    Block_slot st = model;
    uint32_t end = block_header(st)->next_free;
    // The bound admits only symbol records that lie wholly inside the used part of the block. The
    // walk stops at the first shared name.
    for (uint32_t p = symbol_walk_first(); p + SYMBOL_WORDS <= end && !shared; p = symbol_walk_next(p)) {
        if (!sym_ok(st, p)) continue;
        Symbol_record *sym = symbol_at(st, p);
        if (!sym->name || !carries_values(sym->type)) continue;
        model_has_vars = true;
        std::string name = symbol_name(st, p);
        // The lookup is given a writable copy of the name, so the model's own symbol text is never
        // passed to it.
        if (_hfind(slot->symtab, &name[0])) shared = true;
    }
    _unlock_rh(slot);
    return shared || !model_has_vars;
}

// Checks an open run for the list; reports why it is refused.
bool run_acceptable(Block_slot model, int handle, const std::string &name, int quiet) {
    int kind = kdf_type(handle);
    // The tests go from the run's time points to its kind and then to its variables, and only the
    // first failure is reported. A run of kind 'A' needs no variable in common with the model.
    if (time_cnt(handle) <= 0) {
        if (!quiet) v_error(8, fsid2str(2063), name.c_str());
        return false;
    }
    if (!accepted_kind(kind)) {
        if (!quiet) v_error(8, fsid2str(2064), kind, name.c_str());
        return false;
    }
    if (simulation_kind(kind) && !run_of_model(model, handle)) {
        if (!quiet) v_error(8, fsid2str(2060), name.c_str());
        return false;
    }
    return true;
}

// Opens path and checks it; the handle, or -1 (reported unless quiet).
int open_run_checked(Block_slot model, const std::string &path, const std::string &name, int quiet) {
    int h = kdf_open(path.c_str());
    if (h < 0) {
        if (!quiet) v_error(8, fsid2str(2062), name.c_str(), path.c_str());
        return -1;
    }
    if (!run_acceptable(model, h, name, quiet)) {
        // A refused run is closed here, so a result of -1 leaves the caller nothing to close.
        kdf_close(h);
        return -1;
    }
    return h;
}

// Checks the file at path while the run of that name stays open, through
// a hard link beside it. false when the new file is refused; true when it
// is good or cannot be checked that way.
bool reload_checks(Block_slot model, const std::string &path, const std::string &name, int quiet) {
    // Relies on path ending in the four characters run_names gave it: "/m/x.kdf" becomes
    // "/m/x.reload", the process id and ".kdf". The id keeps two running programs from using the
    // same link.
    std::string link_path = path.substr(0, path.size() - 4) + ".reload" + std::to_string(getpid()) + ".kdf";
    // A link left by an earlier process with the same id would make link() fail because the name
    // exists.
    unlink(link_path.c_str());
    if (link(path.c_str(), link_path.c_str()) != 0) return true;
    int h = kdf_open(link_path.c_str());
    bool ok = h >= 0 && run_acceptable(model, h, name, quiet);
    if (h < 0 && !quiet) v_error(8, fsid2str(2062), name.c_str(), path.c_str());
    if (h >= 0) kdf_close(h);
    unlink(link_path.c_str());
    return ok;
}

void remove_entry(Model_runs &runs, int i, bool close_run) {
    // Copied, because the erase below would invalidate a reference and the handle and serial are
    // still needed.
    Run_entry old = runs.entries[(size_t)i];
    runs.entries.erase(runs.entries.begin() + i);
    // The first selected entries of the list are the selected ones, so removing one in front of
    // that boundary moves it down by one.
    if (i < runs.selected) runs.selected--;
    if (!close_run) return;
    RunSlot *slot = _lock_rh(old.handle);
    // The slot may have passed to another run since this entry was made. Only a matching serial
    // shows that the handle is still this entry's to close.
    bool same = slot && slot->serial == old.serial;
    if (slot) _unlock_rh(slot);
    if (same) kdf_close(old.handle);
}

uint16_t slot_serial(int handle) {
    RunSlot *slot = _lock_rh(handle);
    uint16_t serial = slot ? slot->serial : 0;
    if (slot) _unlock_rh(slot);
    return serial;
}

bool model_has_time_base(Block_slot model, const char *name) {
    std::string copy = name;
    uint32_t sym = _hfind(model, &copy[0]);
    return sym && symbol_at(model, sym)->type == SYM_TIME_BASE;
}

// The run's span and step (entry times filled in).
void run_span(Block_slot model, int handle, Run_entry *e, bool *defaulted) {
    int n = time_cnt(handle);
    // At least one element is allocated, so the buffers have valid addresses even when the run
    // counts no time points.
    std::vector<float> values((size_t)std::max(n, 1)), times((size_t)std::max(n, 1));
    double first = 0, last = 0;
    float saveper = 0;
    *defaulted = false;
    if (kdf_type(handle) != 'A') {
        float v;
        int points = var_vals(or_default(GGV.time_name, "Time"), nullptr, handle, values.data(), times.data(), &first,
                              &last, nullptr);
        // A constant stored in the run wins over the first and last points, which stand in only
        // when it is missing.
        e->start = const_vals(or_default(GGV.initial_time_name, "INITIAL TIME"), handle, &v) ? v : (float)first;
        e->end = const_vals(or_default(GGV.final_time_name, "FINAL TIME"), handle, &v) ? v : (float)last;
        if (const_vals(or_default(GGV.saveper_name, "SAVEPER"), handle, &v)) saveper = v;
        // The saved span can only widen the nominal one: a start of 0 with a first point at 10
        // keeps 0.
        e->first_saved = points > 0 ? std::min(e->start, (float)first) : e->start;
        e->last_saved = points > 0 ? std::max(e->end, (float)last) : e->end;
    } else {
        char **bases = nullptr;
        int nb = time_base_cnt(handle, &bases);
        bool any = false;
        double lo = 0, hi = 0;
        for (int b = 0; b < nb; b++) {
            // A time base the model lacks is reported and skipped, so it has no influence on the
            // span.
            if (!model_has_time_base(model, bases[b])) {
                v_error(3, fsid2str(2067), bases[b], e->name.c_str());
                continue;
            }
            double mn = 0, mx = 0;
            if (var_vals("", bases[b], handle, values.data(), times.data(), &mn, &mx, nullptr) <= 0) continue;
            // The first base that has values sets both limits, and later ones only widen them.
            // Without the flag the initial zeros would count as times.
            lo = any ? std::min(lo, mn) : mn;
            hi = any ? std::max(hi, mx) : mx;
            any = true;
        }
        // With no values, or a span of no length, the entry gets 0 to 100 and the caller is told
        // that these are not the run's own times.
        if (!any || hi <= lo) {
            lo = 0;
            hi = TIME_DEFAULT_END;
            *defaulted = true;
        }
        e->start = e->first_saved = (float)lo;
        e->end = e->last_saved = (float)hi;
    }
    // The saving interval comes first, then the average spacing, then 1. A span of 0 to 50 with
    // 101 points gives 50 / 100 = 0.5.
    if (saveper > 0)
        e->step = saveper;
    else if (n >= 2 && e->end > e->start)
        e->step = (e->end - e->start) / (float)(n - 1);
    else
        e->step = 1.0f;
}

// The time range over all entries, and the axis clamped into it.
void recompute_range(Model_runs &runs, bool full) {
    // A full pass rebuilds the range from every entry. Otherwise the range stands, and only the
    // step and the axis limits are brought up to date.
    if (full) {
        runs.range_defaulted = 0;
        if (runs.entries.empty()) {
            runs.range_start = runs.range_first_saved = 0;
            runs.range_end = runs.range_last_saved = TIME_DEFAULT_END;
            runs.range_step = 1;
            runs.range_defaulted = 1;
        } else {
            const Run_entry &f = runs.entries[0];
            runs.range_start = f.start;
            runs.range_first_saved = f.first_saved;
            runs.range_end = f.end;
            runs.range_last_saved = f.last_saved;
            for (const Run_entry &e : runs.entries) {
                runs.range_start = std::min(runs.range_start, e.start);
                runs.range_first_saved = std::min(runs.range_first_saved, e.first_saved);
                runs.range_end = std::max(runs.range_end, e.end);
                runs.range_last_saved = std::max(runs.range_last_saved, e.last_saved);
            }
            if (runs.range_end <= runs.range_start) {
                runs.range_start = runs.range_first_saved = 0;
                runs.range_end = runs.range_last_saved = TIME_DEFAULT_END;
                runs.range_defaulted = 1;
            }
        }
    }
    // The step is the first entry's, so it can change when the list is merely put in another
    // order.
    runs.range_step = runs.entries.empty() ? 1.0f : runs.entries[0].step;
    double lo = runs.range_start, hi = runs.range_end;
    // The end must lie above lo and at most at hi, and the start from lo up to below hi. With a
    // range of 0 to 50, an axis of 20 to 80 becomes 20 to 50.
    if (runs.axis_end > hi || runs.axis_end <= lo) runs.axis_end = hi;
    if (runs.axis_special > hi || runs.axis_special <= lo) runs.axis_special = hi;
    if (runs.axis_start < lo || runs.axis_start >= hi) runs.axis_start = lo;
}

// Widens the time axis for the run just added (range_before: the range
// before it came).
void widen_axis(Model_runs &runs, const Run_entry &e, int placement, float old_start, float old_end, bool was_unset) {
    // An axis already in use grows only on the side where the new run passes the old range. With a
    // range of 0 to 100 and an axis of 20 to 60, a run from 0 to 200 gives 20 to 200.
    if (runs.entries.size() > 1 || (placement == 0 && was_unset)) {
        if (e.start < old_start) runs.axis_start = e.start;
        if (e.end > old_end) {
            // Compared before axis_end changes: a special point resting on the end moves along
            // with it, and one placed elsewhere stays.
            if (runs.axis_special == runs.axis_end) runs.axis_special = e.end;
            runs.axis_end = e.end;
        }
        if (runs.range_defaulted) runs.axis_special = runs.axis_start;
    } else {
        runs.axis_start = runs.range_start;
        runs.axis_end = runs.range_end;
        runs.axis_special = runs.range_defaulted ? runs.range_start : runs.range_end;
    }
}

}  // namespace

// Makes an empty list on first use, so the result is never null. find_model_runs looks without
// making one.
Model_runs *model_runs(Block_slot model) {
    std::unique_ptr<Model_runs> &r = g_runs[model];
    if (!r) r.reset(new Model_runs());
    return r.get();
}

const Model_runs *find_model_runs(Block_slot model) {
    auto it = g_runs.find(model);
    return it == g_runs.end() ? nullptr : it->second.get();
}

// Entries go from the back, each closing its run if the slot is still its own. Pointers to this
// model's list are invalid afterwards.
void forget_model_runs(Block_slot model) {
    auto it = g_runs.find(model);
    if (it == g_runs.end()) return;
    Model_runs &runs = *it->second;
    while (!runs.entries.empty()) remove_entry(runs, (int)runs.entries.size() - 1, true);
    g_runs.erase(it);
}

namespace {

int load_run_held(Block_slot model, int placement, const char *file_name, int quiet) {
    Mutex_hold hold(&GV.results_mutex, RUNS_LOCK_MS);
    if (!hold.held()) return 0;
    Model_runs &runs = *model_runs(model);
    runs.range_defaulted = 0;
    std::string trimmed = file_name;
    while (!trimmed.empty() && strchr(" \t\r\n", trimmed.back())) trimmed.pop_back();
    if (trimmed.empty()) return 0;
    std::string path, name;
    run_names(runs, trimmed.c_str(), &path, &name);

    int old = find_run(runs, name);
    // A placement of -1 only adds new runs: a name already listed is left alone and the result is
    // 0.
    if (old >= 0 && placement == -1) return 0;
    // The limit applies to new names only, since a reload gives up one entry before it takes
    // another.
    if (old < 0 && (int)runs.entries.size() >= MAX_LOADED_RUNS) {
        if (!quiet) v_error(8, fsid2str(2061), MAX_LOADED_RUNS);
        return 0;
    }
    if (old >= 0) {
        // The file is checked while the old run is still open, so a refusal at this point leaves
        // the list as it was.
        if (!reload_checks(model, path, name, quiet)) return 0;
        remove_entry(runs, old, true);
    }
    int h = open_run_checked(model, path, name, quiet);
    if (h < 0) return 0;
    if (!quiet) {
        v_error(0, fsid2str(2065), path.c_str(), name.c_str());
        RunSlot *slot = _lock_rh(h);
        if (slot) {
            // The header values are copied under the slot lock and reported after it is given
            // back.
            std::string stamp(slot->header.stamp, strnlen(slot->header.stamp, sizeof slot->header.stamp));
            float payoff = slot->header.payoff;
            int kind = slot->kind;
            _unlock_rh(slot);
            v_error(0, "%s", stamp.c_str());
            // A payoff of 0 is none; one that could not be computed is NA.
            if (kind != 'A' && value_is_na(payoff)) v_error(0, "%s", fsid2str(MSG_PAYOFF_NA));
            else if (kind != 'A' && payoff != 0) v_error(0, fsid2str(2066), (double)payoff);
        }
    }

    Run_entry e{};
    e.name = name;
    e.path = path;
    e.handle = (int16_t)h;
    e.serial = slot_serial(h);
    bool defaulted = false;
    run_span(model, h, &e, &defaulted);

    // A placement of 1 or more puts the run in front. Otherwise a reloaded run returns to its
    // former place, and a new one follows the option: 3 in a list of five gives index 2.
    size_t at = runs.entries.size();
    if (placement >= 1)
        at = 0;
    else if (old >= 0 && (size_t)old <= runs.entries.size())
        at = (size_t)old;
    // A new run goes where the option says (the second value of
    // raw_scaling_flag, a 1-based position; 0 at the end).
    else if (EV.raw_scaling_flag[1] > 0 && placement != -2)
        at = std::min((size_t)(EV.raw_scaling_flag[1] - 1), runs.entries.size());
    // Both must be taken before recompute_range, which replaces the range and forces the axis into
    // it, so an unset axis could no longer be recognised.
    float old_start = runs.range_start, old_end = runs.range_end;
    bool was_unset = runs.axis_end < runs.axis_start;
    runs.entries.insert(runs.entries.begin() + (long)at, e);
    // A load clears the selection, whatever place the run was given.
    runs.selected = 0;
    recompute_range(runs, true);
    // The full pass has just cleared this flag, so a span that run_span had to make up is marked
    // again before the axis is fitted.
    if (defaulted) runs.range_defaulted = 1;
    widen_axis(runs, e, placement, old_start, old_end, was_unset);
    return 1;
}

}  // namespace

void refresh_run_lists(Block_slot model, bool files_changed) {
    // Only the current model's lists are on show, so a change to another model's runs needs no
    // redraw.
    if (!model || model != (Block_slot)GV.model || !run_list_views.show) return;
    run_list_views.show(model, files_changed);
}

int _load_run(Block_slot model, int placement, const char *file_name, int quiet, int live) {
    if (!model || !file_name) return 0;
    // The lists are refreshed, and the live comparison reset, once the
    // results lock is given back.
    const auto compared_runs_changed = run_list_views.compared_runs_changed;
    // A failed load also resets the comparison, because a reload can have removed the old entry
    // before the new open failed.
    if (!load_run_held(model, placement, file_name, quiet)) {
        if (compared_runs_changed) compared_runs_changed(-1);
        return 0;
    }
    refresh_run_lists(model, true);
    // The runs the live simulation compares against changed, unless the
    // live simulation reloaded its own run in its place.
    const int place = find_listed_run(model, file_name);
    const bool own_place = GV.running && live && run_list_views.live_run_index &&
                           place == run_list_views.live_run_index();
    if (!own_place && compared_runs_changed) compared_runs_changed(live && GV.running ? place : -1);
    return 1;
}

void mark_run_stopped(Block_slot model, const char *file_name, float time) {
    if (!model || !file_name) return;
    Mutex_hold hold(&GV.results_mutex, RUNS_LOCK_MS);
    if (!hold.held()) return;
    Model_runs &runs = *model_runs(model);
    std::string path, name;
    run_names(runs, file_name, &path, &name);
    int i = find_run(runs, name);
    // The time is kept in the entry for run_list_label. A run that is not listed is passed over
    // silently.
    if (i >= 0) runs.entries[(size_t)i].stopped_at = time;
}

int find_listed_run(Block_slot model, const char *file_name) {
    if (!model || !file_name) return -1;
    Mutex_hold hold(&GV.results_mutex, RUNS_LOCK_MS);
    // The result -1 covers a lock that was not obtained as well as a run that is not listed.
    if (!hold.held()) return -1;
    Model_runs &runs = *model_runs(model);
    std::string path, name;
    run_names(runs, file_name, &path, &name);
    return find_run(runs, name);
}

std::string run_list_label(const Run_entry &e) {
    // NA means that no stop was recorded, and the plain name is shown. A run "base" stopped at
    // 12.5 reads "base (Stopped 12.5)".
    if (e.stopped_at == NA) return e.name;
    char time[32];
    snprintf(time, sizeof time, "%g", (double)e.stopped_at);
    return e.name + " (" + fsid2str(MSG_RUN_STOPPED) + " " + time + ")";
}

// Negative modes remove the named runs, 1 puts them first in the given order, 2 switches their
// selection, and above 2 a missing name ends the call with 0. Mode 0 changes no entry but rebuilds
// the range.
int _set_runs(Block_slot model, int mode, const char *const *names, int count) {
    if (!model) return 0;
    Model_runs &runs = *model_runs(model);
    for (int n = 0; n < count && names; n++) {
        std::string name = names[n];
        int i = find_run(runs, name);
        if (i < 0) {
            if (mode > 2) return 0;
            if (mode > -5) v_error(10, "Lost the run %s", name.c_str());
            continue;
        }
        if (mode < 0) {
            remove_entry(runs, i, true);
        } else if (mode == 1) {
            Run_entry e = runs.entries[(size_t)i];
            runs.entries.erase(runs.entries.begin() + i);
            // The limit is taken after the erase, when the list is one shorter. Naming c and a in
            // the list a, b, c gives c, a, b with two selected.
            runs.entries.insert(runs.entries.begin() + std::min(n, (int)runs.entries.size()), e);
        } else if (mode == 2) {
            Run_entry e = runs.entries[(size_t)i];
            runs.entries.erase(runs.entries.begin() + i);
            // An unselected run moves to the end of the selected group. With a, b, c and one
            // selected, naming c gives a, c, b with two selected.
            if (i >= runs.selected) {
                runs.entries.insert(runs.entries.begin() + runs.selected, e);
                runs.selected++;
            } else {
                // Lowered before the insert, so the run lands just behind those still selected and
                // becomes the first unselected one.
                runs.selected--;
                runs.entries.insert(runs.entries.begin() + runs.selected, e);
            }
        }
    }
    if (mode == 1) runs.selected = std::min(count, (int)runs.entries.size());
    // Reordering and selecting leave the overall span unchanged, so only removals and mode 0 need
    // the full pass.
    recompute_range(runs, mode <= 0);
    refresh_run_lists(model, mode < 0);
    if (count > 0 && names && GV.running && run_list_views.compared_runs_changed)
        run_list_views.compared_runs_changed(-1);
    return 1;
}

int reopen_listed_run(Block_slot model, int place) {
    Model_runs &runs = *model_runs(model);
    if (place < 0 || place >= (int)runs.entries.size()) return -1;
    Run_entry &e = runs.entries[(size_t)place];
    RunSlot *slot = _lock_rh(e.handle);
    // A matching serial and a kind other than 0 show that the slot still holds this run, so its
    // handle can be returned without opening the file.
    bool same = slot && slot->serial == e.serial && slot->kind != 0;
    if (slot) _unlock_rh(slot);
    if (same) return e.handle;
    // Reopened from where it was loaded; an entry with no path (not made
    // by a load) is found by its name in the run folder.
    std::string with_ending = e.name + ".kdf";
    const std::string &base = runs.run_dir;
    int h = kdf_open(!e.path.empty() ? e.path.c_str()
                     : base.empty()  ? with_ending.c_str()
                                     : _full_path(base.c_str(), with_ending.c_str()));
    if (h < 0) return -1;
    // Handle and serial are replaced together, as later checks compare the pair. A failed open
    // returns earlier and leaves the entry unchanged.
    e.handle = (int16_t)h;
    e.serial = slot_serial(h);
    return h;
}

int revalidate_model_runs(Block_slot model) {
    Model_runs &runs = *model_runs(model);
    for (size_t i = 0; i < runs.entries.size();) {
        if (reopen_listed_run(model, (int)i) >= 0) {
            i++;
            continue;
        }
        // Nothing is closed here, because the slot no longer belongs to this entry. The index
        // stays put, as the next entry has moved into its place.
        runs.entries.erase(runs.entries.begin() + (long)i);
        if ((int)i < runs.selected) runs.selected--;
    }
    return (int)runs.entries.size();
}

void restore_model_runs(Block_slot model, const Model_runs &before) {
    if (!model) return;
    {
        // The inner block gives the lock back before the lists are redrawn at the end.
        Mutex_hold hold(&GV.results_mutex, RUNS_LOCK_MS);
        if (!hold.held()) return;
        Model_runs &runs = *model_runs(model);
        // The runs loaded since are closed; those listed before keep their
        // slot when it is still theirs.
        for (int i = (int)runs.entries.size() - 1; i >= 0; i--) {
            const Run_entry &e = runs.entries[(size_t)i];
            bool kept = false;
            // Handle and serial must both match, since a handle number alone may have been used
            // again for another run.
            for (const Run_entry &b : before.entries) kept |= b.handle == e.handle && b.serial == e.serial;
            remove_entry(runs, i, !kept);
        }
        // The saved state comes back whole, with its order, selection and axis. Entries whose runs
        // were closed meanwhile are then reopened or dropped, and the range is rebuilt from those
        // left.
        runs = before;
        revalidate_model_runs(model);
        recompute_range(runs, true);
    }
    refresh_run_lists(model, true);
}

// The two outputs run in parallel, one name and one kind character for each entry, and both are
// cleared first.
int _bld_run_str(Block_slot model, std::vector<std::string> *names, std::string *kinds, int quiet) {
    names->clear();
    kinds->clear();
    Model_runs &runs = *model_runs(model);
    for (const Run_entry &e : runs.entries) {
        names->push_back(e.name);
        kinds->push_back((char)kdf_type(e.handle));
    }
    if (runs.entries.empty() && !quiet && !EV.app_mode) v_error(7, "%s", fsid2str(2068));
    return (int)runs.entries.size();
}

// Handles are appended while names are cleared and later cut to the handle count, so handles
// should come in empty for the two to match.
int listed_run_handles(Block_slot model, std::vector<int> *handles, std::vector<std::string> *names, bool quiet) {
    std::string kinds;
    if (_bld_run_str(model, names, &kinds, quiet ? 1 : 0) <= 0) return 0;
    Model_runs *runs = model_runs(model);
    // A run whose file was written again since it was listed (the live
    // runs rewrite theirs) is opened again.
    for (size_t k = 0; k < names->size() && k < runs->entries.size(); k++) {
        const int h = reopen_listed_run(model, (int)k);
        // When reopening fails the listed handle is passed on, so every name keeps a handle at the
        // same index.
        handles->push_back(h >= 0 ? h : runs->entries[k].handle);
    }
    names->resize(handles->size());
    return (int)handles->size();
}

void runs_list_tool_input(Block_slot model, bool quiet, Tool_input *in) {
    listed_run_handles(model, &in->runs, &in->run_names, quiet);
    const Model_runs *runs = model_runs(model);
    // An axis that is unset or has no length leaves the caller's values in place. The special
    // point is passed on only when it lies within the axis, ends included.
    if (runs->axis_end > runs->axis_start) {
        in->axis_start = runs->axis_start;
        in->axis_end = runs->axis_end;
        if (runs->axis_special >= runs->axis_start && runs->axis_special <= runs->axis_end)
            in->axis_current = runs->axis_special;
    }
}
