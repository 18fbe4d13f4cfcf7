// The modification level made ready for interactive changes, and the
// change dialogs' reads and writes in it.
#include "dialogs/interactive_changes.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <numeric>

#include "dialogs/common/questions.h"
#include "engine/builtins.h"
#include "engine/run_inputs.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/eq_output.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"
#include "shell/run_plan.h"
#include "shell/sim_dispatch.h"

namespace {

Block_slot changes_model() { return (Block_slot)GV.model; }

// The number is checked against both the model's lookup count and the size of the level's own
// copy. A bad number, no model or no level gives null.
Lookup_record *level_record(int record) {
    Block_slot st = changes_model();
    if (!st || !*st || !GV.mod_lookups || record < 0) return nullptr;
    const uint32_t n = model_header(st)->n_lookups;
    if ((uint32_t)record >= n || (uint64_t)(record + 1) * sizeof(Lookup_record) > _handle_size(GV.mod_lookups))
        return nullptr;
    return (Lookup_record *)GV.mod_lookups + record;
}

uint32_t element_count(Block_slot st, const Symbol_record *r) {
    const Shape_record *shape = r->shape >= 5 ? shape_at(st, r->shape) : nullptr;
    return shape ? shape->count : 1;
}

// Asks wanted about the offset of each element, which is value_off plus the element's place:
// value_off 40 with three elements gives 40, 41 and 42. What an offset indexes depends on the
// symbol's type, so the range check is left to wanted.
template <class Wanted>
std::vector<Change_element> elements(Block_slot st, uint32_t symbol, Wanted wanted) {
    std::vector<Change_element> out;
    if (!st || !*st) return out;
    const Model_header *hd = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    if (!sorted) return out;
    uint32_t count = std::min(hd->n_symbols, (uint32_t)(_handle_size(sorted) / 4));
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t s = sorted[i];
        if (!st_valid_symbol(st, s) || (symbol && s != symbol)) continue;
        const uint32_t n = element_count(st, symbol_at(st, s));
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t offset = symbol_at(st, s)->value_off + k;
            if (wanted(symbol_at(st, s), offset)) out.push_back({_fullname(st, s, k), offset, s});
        }
    }
    return out;
}

}  // namespace

// The resume run is applied before the changes files, so the changes are read into the resumed
// state. When a changes file fails, the user is asked, and yes makes the result 2; with
// EV.app_mode set nothing is asked and the result stays as it was.
int ready_interactive_changes(int owner, int read_changes) {
    mark_all_kdf();
    // The set-up's messages go to its own error list; later messages go
    // where they went before, not into a list of a job that has ended.
    Model_run_setup &setup = current_run_setup();
    Run_setup line = run_setup_line(setup, false, false);
    Job_message_list job(_form_comline(&line).c_str());
    if (!_setup_mod_level()) return 0;
    // Counted from zero, so that a nonzero count after rd_chg comes from this set-up and not from
    // earlier work.
    GV.msg_count[5] = 0;
    int result = 1;
    {
        Level_in_use level;
        if (!setup.resume_run.empty()) {
            const double time = setup.resume_at_time ? (double)setup.resume_time : (double)NA;
            const int resumed = setup_resume(model_folder_file(setup.resume_run).c_str(), time);
            close_all_kdf(0);
            if (!resumed) {
                result = 0;
                v_error(8, fsid2str(MSG_PENDING_RESUME_FAILED), setup.resume_run.c_str());
            }
        }
        if (!setup.changes_files.empty() && read_changes) {
            const std::string files = model_folder_files(setup.changes_files);
            // rd_chg gets a writable copy ending in a zero byte. If it leaves current null, the
            // question names the whole stored list.
            std::vector<char> list(files.begin(), files.end());
            list.push_back(0);
            char *current = nullptr;
            const int ok = rd_chg(list.data(), &current, 1, 0.0);
            std::string failing = current ? current : setup.changes_files;
            if ((!ok || GV.msg_count[5]) && !EV.app_mode) {
                if (!ask_yes_or_no(fsid2str(MSG_PENDING_CHANGES_FAILED), failing.c_str())) {
                    result = 0;
                } else {
                    // The run set-up no longer names them, for later runs too.
                    setup.changes_files.clear();
                    result = 2;
                }
            }
        }
    }
    // The rebuild waits until the block above has ended and its Level_in_use is gone. The changes
    // files are empty by now, so the second pass skips them and cannot come out as 2 again.
    if (result == 2) return ready_interactive_changes(owner, read_changes);
    return result;
}

bool have_interactive_level() {
    if (!GV.mod_values) ready_interactive_changes(0, 1);
    return GV.mod_values && GV.mod_lookups;
}

// The symbol's type alone does not decide: the element's own slot must be of kind SYM_CONSTANT
// too, so a symbol with several elements can be listed in part. Without a table of kinds slots is
// 0, and the offset test fails before kinds is read.
std::vector<Change_element> constant_elements(Block_slot st, uint32_t symbol) {
    const Model_header *hd = st && *st ? model_header(st) : nullptr;
    const uint8_t *kinds = hd ? (const uint8_t *)st_words(hd->slot_kinds) : nullptr;
    const uint32_t slots = hd ? std::min(hd->n_level_slots + hd->n_other_slots, kinds ? _handle_size(kinds) : 0u) : 0;
    return elements(st, symbol, [&](const Symbol_record *r, uint32_t offset) {
        const int t = r->type;
        const bool typed = t == SYM_CONSTANT || ((t == SYM_LEVEL || t == SYM_DATA || t == SYM_AUX) && (r->flags & 0x02));
        return typed && offset < slots && kinds[offset] == SYM_CONSTANT;
    });
}

std::vector<Change_element> game_elements(Block_slot st, uint32_t symbol) {
    const Model_header *hd = st && *st ? model_header(st) : nullptr;
    const uint8_t *kinds = hd ? (const uint8_t *)st_words(hd->slot_kinds) : nullptr;
    const uint32_t slots = hd ? std::min(hd->n_level_slots + hd->n_other_slots, kinds ? _handle_size(kinds) : 0u) : 0;
    return elements(st, symbol, [&](const Symbol_record *r, uint32_t offset) {
        return r->type == SYM_AUX && offset < slots && kinds[offset] == SYM_GAME;
    });
}

std::vector<Change_element> lookup_elements(Block_slot st, uint32_t symbol) {
    const uint32_t n = st && *st ? model_header(st)->n_lookups : 0;
    // For a lookup symbol the offset is a record number, so it is held against n_lookups and not
    // against the value slots. level_record takes the same number.
    return elements(st, symbol,
                    [&](const Symbol_record *r, uint32_t offset) { return r->type == SYM_LOOKUP && offset < n; });
}

std::string constant_entry(const std::string &name, float value) {
    char text[64];
    // %g keeps six significant digits: 0.1f becomes "=0.1", but 1234567 becomes "=1.23457e+06", so
    // the entry is not an exact copy of the value.
    snprintf(text, sizeof text, "=%g", (double)value);
    return name + text;
}

std::string symbol_comment(Block_slot st, uint32_t symbol) {
    if (!st || !*st || !st_valid_symbol(st, symbol)) return "";
    // An index in 4-byte words into the comments block, 0 for no comment. The text is read no
    // further than the block's end; returning c_str() drops what remains behind the new end once
    // the white space is compressed in place.
    const uint32_t word = symbol_at(st, symbol)->comment;
    Block_slot c = word ? st_block(model_header(st)->comments) : nullptr;
    if (!c || word >= block_header(c)->capacity) return "";
    const char *text = (const char *)(*c + word);
    std::string copy(text, strnlen(text, (size_t)(block_header(c)->capacity - word) * 4));
    compress_whitespace(&copy[0]);
    return copy.c_str();
}

std::string entry_symbol_name(const std::string &entry) {
    // "stock[north]=5" gives "stock" and "rate =0.1" gives "rate"; an entry with neither sign is
    // taken whole.
    size_t cut = entry.find('[');
    if (cut == std::string::npos) cut = entry.find('=');
    std::string name = entry.substr(0, cut);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

bool level_value(uint32_t offset, float *value) {
    if (!GV.mod_values || (uint64_t)(offset + 1) * 4 > _handle_size(GV.mod_values)) return false;
    *value = GV.mod_values[offset];
    return true;
}

bool set_level_value(uint32_t offset, float value) { return mod_level_set(offset, value); }

bool level_lookup_points(int record, std::vector<float> *x, std::vector<float> *y) {
    // Cleared first, so a false result leaves both lists empty. True does not promise points: a
    // record with n_points 0 can pass the checks.
    x->clear(), y->clear();
    const Lookup_record *r = level_record(record);
    Block_slot data = (Block_slot)GV.mod_lookup_data;
    if (!r || !data || r->n_points < 0 || r->x_index < 0 || r->y_index < 0) return false;
    const uint64_t words = block_header(data)->capacity, n = (uint64_t)r->n_points;
    if ((uint64_t)r->x_index + n > words || (uint64_t)r->y_index + n > words) return false;
    const float *points = (const float *)*data;
    x->assign(points + r->x_index, points + r->x_index + n);
    y->assign(points + r->y_index, points + r->y_index + n);
    return true;
}

// The length of the columns is known only from n_points, unless the caller knows of more through
// columns. With 5 points and columns 8, 7 points can fit; with columns 0 they cannot. An index of
// 0 counts as having no column.
bool level_lookup_fits(int record, int n, int columns) {
    const Lookup_record *r = level_record(record);
    Block_slot data = (Block_slot)GV.mod_lookup_data;
    if (!r || !data) return false;
    const uint64_t words = block_header(data)->capacity;
    return std::max(r->n_points, columns) >= n && r->x_index > 0 && r->y_index > 0 &&
           (uint64_t)r->x_index + (uint64_t)n <= words && (uint64_t)r->y_index + (uint64_t)n <= words;
}

bool write_level_lookup(int record, const std::vector<float> &x, const std::vector<float> &y, int room,
                        int *columns) {
    Mod_level_hold hold;  // a live re-run may be copying the level
    Lookup_record *r = level_record(record);
    Block_slot data = (Block_slot)GV.mod_lookup_data;
    const size_t n = std::min(x.size(), y.size());
    if (!r || !data || !n) return false;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Places are sorted, not values, so x and y stay paired: x of 3, 1, 2 gives the order 1, 2, 0.
    // The sort is stable, so points with equal x keep the order they came in.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
    const bool fits = level_lookup_fits(record, (int)n, columns ? *columns : 0);
    // Room for growth is taken at once: 7 points with room 20 get columns of 20 entries, and
    // *columns becomes 20, so a later write of 15 points fits. With more points than room, the
    // number of points sets the length.
    if (!fits) {
        // New columns at the block's end: the block may move, the record stays.
        const uint32_t entries = (uint32_t)std::max<size_t>(n, (size_t)std::max(room, 0));
        const uint32_t nx = _hblk_alloc_raw(data, entries * 4, 0);
        const uint32_t ny = _hblk_alloc_raw(data, entries * 4, 0);
        r = level_record(record);
        r->x_index = (int32_t)nx;
        r->y_index = (int32_t)ny;
        if (columns) *columns = (int)entries;
    }
    // Taken after the allocations, since a pointer from before them could point to where the block
    // used to be.
    float *points = (float *)*data;
    for (size_t i = 0; i < n; i++) {
        points[r->x_index + i] = x[order[i]];
        points[r->y_index + i] = y[order[i]];
    }
    r->n_points = (int32_t)n;
    r->seg = -2;  // the segment found for the old points is no longer theirs
    return true;
}
