// Writers of the modification level: the level as a changes file (the
// changes only, all its values, or the model's own values) and the game
// variables' current values. Files are written to a temporary name and
// renamed, so that a failed write leaves the user's file as it was.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/game.h"
#include "engine/input_lines.h"
#include "engine/run_inputs.h"
#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/vfile.h"
#include "runtime/pools.h"
#include "runtime/trust.h"

namespace {

// Numbers for fsid2str. The texts of MSG_TEMPLATE_OPEN, MSG_GAME_VARS_CREATE and MSG_CIN_CREATE
// serve as formats themselves and get the path as their one argument; the others are printed
// through "%s".
constexpr int MSG_NO_GAME = 1010;
constexpr int MSG_TEMPLATE_OPEN = 1011;
constexpr int MSG_GAME_VARS_CREATE = 1012;
constexpr int MSG_GAME_VARS_HEAD = 1013;
constexpr int MSG_NOTHING_PENDING = 1014;
constexpr int MSG_CIN_CREATE = 1015;
constexpr int MSG_LEVEL_STALE = 1016;
constexpr int MSG_LEVEL_STALE_NOTE = 1017;
constexpr uint32_t LEVEL_TEXT_TABLE_WORD = 7;  // the text-value block's table of pieces

bool constant_kind(uint8_t k) { return k == SYM_CONSTANT; }
bool game_kind(uint8_t k) { return k == SYM_GAME; }

// The points of lookup record k of a record array and its point words.
std::vector<std::pair<float, float>> lookup_points(const void *records, uint32_t bytes, Block_slot points, uint32_t k) {
    // An empty result stands for a missing array, a record outside it and a record with unusable
    // indexes alike; cin_mod_text skips such a lookup.
    std::vector<std::pair<float, float>> out;
    if (!records || !points || (uint64_t)(k + 1) * sizeof(Lookup_record) > bytes) return out;
    const Lookup_record *rec = (const Lookup_record *)records + k;
    const uint32_t words = block_header(points)->capacity;
    const float *p = (const float *)*points;
    // Negative numbers are refused before the casts, which would turn them into huge ones, and the
    // sums are made in 64 bits so they cannot wrap. With 15 words, x_index 10 and 5 points pass
    // (words 10 to 14), while x_index 11 is refused.
    if (rec->n_points <= 0 || rec->x_index < 0 || rec->y_index < 0 ||
        (uint64_t)rec->x_index + (uint64_t)rec->n_points > words || (uint64_t)rec->y_index + (uint64_t)rec->n_points > words)
        return out;
    for (int32_t i = 0; i < rec->n_points; i++) out.push_back({p[rec->x_index + i], p[rec->y_index + i]});
    return out;
}

// Goes through the table: slot 2 reads word 9, and if that holds 40 the text starts at word 40 of
// the block. Null comes back when the slot or the piece lies outside the block or the piece points
// into its header.
const char *text_of(Block_slot block, uint32_t slot) {
    if (!block || LEVEL_TEXT_TABLE_WORD + slot >= block_header(block)->capacity) return nullptr;
    const uint32_t piece = (*block)[LEVEL_TEXT_TABLE_WORD + slot];
    if (piece < BLOCK_HEADER_WORDS || piece >= block_header(block)->capacity) return nullptr;
    const char *p = (const char *)(*block + piece);
    // A text counts only if its closing zero lies inside the block, so callers can use strcmp and
    // %s on the result. With capacity 50 and piece 40, 40 bytes are searched.
    return memchr(p, 0, (size_t)(block_header(block)->capacity - piece) * 4) ? p : nullptr;
}


}  // namespace

namespace {

void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string *out, const char *format, ...) {
    char piece[512];
    va_list args;
    va_start(args, format);
    // The returned length leaves out the closing zero: 511 characters still fit in piece, 512 take
    // the second way with a string of 513. The arguments are started anew there because the first
    // pass has used them up.
    const int n = vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0) return;
    if ((size_t)n < sizeof piece) {
        out->append(piece, (size_t)n);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    va_start(args, format);
    vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    out->append(big.c_str(), (size_t)n);
}

// The lines of the changes file _hold_cin_mod writes (the level must be
// current unless mode is 2).
std::string cin_mod_text(Block_slot st, int mode) {
    std::string text;
    const Model_header *hd = model_header(st);
    const float *own = (const float *)st_words(hd->values);
    // Mode 2 reads the model's own arrays throughout, so it needs no level. Mode 0 keeps only what
    // differs from the model, and other modes write everything the level has.
    const float *level = mode == 2 ? own : GV.mod_values;
    for (const Model_element &c : model_elements(st, constant_kind)) {
        if (!level || !own) break;
        const float v = level[c.slot];
        // Compared bit by bit: -0 against 0 is a change, and a NaN with the same bits is not,
        // which == would judge the other way round.
        if (mode == 0 && memcmp(&v, &own[c.slot], 4) == 0) continue;
        appendf(&text, "%s = %g\n", c.name.c_str(), (double)v);
    }
    const void *own_lookups = st_words(hd->lookups);
    Block_slot own_points = st_block(hd->lookup_data);
    const void *lookups = mode == 2 ? own_lookups : GV.mod_lookups;
    Block_slot points = mode == 2 ? own_points : (Block_slot)GV.mod_lookup_data;
    const uint32_t own_bytes = own_lookups ? _handle_size(own_lookups) : 0;
    const uint32_t bytes = lookups ? _handle_size(lookups) : 0;
    for (uint32_t k = 0; k < hd->n_lookups; k++) {
        auto now = lookup_points(lookups, bytes, points, k);
        if (now.empty()) continue;
        // The points themselves are compared, not their indexes, so a lookup that merely lies
        // elsewhere in the block is unchanged. One differing point writes the whole lookup.
        if (mode == 0 && now == lookup_points(own_lookups, own_bytes, own_points, k)) continue;
        appendf(&text, "%s(\n", _off2tname(st, k));
        for (size_t i = 0; i < now.size(); i++) {
            appendf(&text, "%s(%g,%g)", i ? "," : "", (double)now[i].first, (double)now[i].second);
            // Breaks the line after every fourth point but never after the last: 9 points give
            // lines of 4, 4 and 1, and 8 points give two lines.
            if (i % 4 == 3 && i + 1 < now.size()) text += "\n";
        }
        text += ")\n";
    }
    Block_slot own_texts = st_block(hd->string_values);
    Block_slot texts = mode == 2 ? own_texts : (Block_slot)GV.mod_data_series;
    for (uint32_t k = 0; k < hd->n_string_slots; k++) {
        const char *now = text_of(texts, k), *was = text_of(own_texts, k);
        // A text the model has no readable counterpart for counts as changed.
        if (!now || (mode == 0 && was && strcmp(now, was) == 0)) continue;
        appendf(&text, "%s %s %s\n", _off2sname(st, k), ":IS:", now);
    }
    return text;
}

}  // namespace

bool cin_changes_pending() {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.mod_values) return false;
    // Changes made before the model changed are pending until they are dropped.
    return !mod_level_is_current() || !cin_mod_text(st, 0).empty();
}

int _hold_cin_mod(const char *path, int mode) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !path) return 0;
    // The text of mode 2 comes from the model alone, so the level can go before the file is made;
    // it stays dropped even if the file cannot be created.
    if (mode == 2) _reset_mod_level();
    // With nothing pending no file is made: a file of that name keeps what
    // it holds.
    if (mode == 0 && !cin_changes_pending()) {
        v_error(6, "%s", fsid2str(MSG_NOTHING_PENDING));
        return 0;
    }
    Replacing_write out(path);
    if (!out.file()) {
        v_error(8, fsid2str(MSG_CIN_CREATE), path);
        return 0;
    }
    // Mode 0 without a level has already returned above, so this serves the other modes: the file
    // is made empty and counts as written.
    if (mode != 2 && !GV.mod_values) return out.commit() ? 1 : 0;
    // The values of a stale level can't be matched to the model's present names, so the file gets
    // a note in their place and the level is dropped. The result is 0 although a file was written.
    if (mode != 2 && !mod_level_is_current()) {
        fprintf(out.file(), "%s", fsid2str(MSG_LEVEL_STALE_NOTE));
        out.commit();
        _reset_mod_level();
        v_error(8, "%s", fsid2str(MSG_LEVEL_STALE));
        return 0;
    }
    // Written with fputs, since names and texts may hold a percent sign that a format would act
    // on.
    fputs(cin_mod_text(st, mode).c_str(), out.file());
    if (!out.commit()) {
        v_error(8, fsid2str(MSG_CIN_CREATE), path);
        return 0;
    }
    return 1;
}

// Without a template each game variable is written with its value from the level; with one, the
// template decides which names appear and in what order.
int _hold_game_vars(const char *path, const char *template_path) {
    // The game variables never take the place of the template they follow,
    // nor of another file the work reads.
    if (refuse_output_over_input(path ? path : "", {template_path ? template_path : ""})) return 0;
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.mod_values || !GV.game_state) {
        v_error(8, "%s", fsid2str(MSG_NO_GAME));
        return 0;
    }
    FILE *tmpl = nullptr;
    // The template is opened before the output is begun, so a template that can't be opened leaves
    // the output untouched.
    if (template_path && *template_path) {
        tmpl = _v_fopen(template_path, "r");
        if (!tmpl) {
            v_error(8, fsid2str(MSG_TEMPLATE_OPEN), template_path);
            return 0;
        }
    }
    Replacing_write out(path ? path : "");
    if (!out.file()) {
        if (tmpl) fclose(tmpl);
        v_error(8, fsid2str(MSG_GAME_VARS_CREATE), path ? path : "");
        return 0;
    }
    fprintf(out.file(), "%s %g\n", fsid2str(MSG_GAME_VARS_HEAD), (double)GV.mod_values[0]);
    if (!tmpl) {
        for (const Model_element &g : model_elements(st, game_kind))
            fprintf(out.file(), "%s = %g\n", g.name.c_str(), (double)GV.mod_values[g.slot]);
    } else {
        char line[4096];
        while (fgets(line, sizeof line, tmpl)) {
            const char *p = line;
            while (*p == ' ' || *p == '\t') p++;
            std::string name = input_take_name(p, false);
            // A line that yields no name is copied whole, leading blanks included, as line is
            // written and not p. From a line with a name only the name is kept; what follows it
            // gives way to the current value.
            if (name.empty()) {
                fputs(line, out.file());
                continue;
            }
            uint32_t off = 0;
            int type = var_type_off(st, name.c_str(), nullptr, &off, 0, 0);
            // Type 0 or a type from SYM_LOOKUP on gets :NA:, so off is used as a value slot only
            // for the types below that.
            if (!type || type >= SYM_LOOKUP)
                fprintf(out.file(), "%s=:NA:\n", name.c_str());
            else
                fprintf(out.file(), "%s=%g\n", name.c_str(), (double)GV.mod_values[off]);
        }
        fclose(tmpl);
    }
    if (!out.commit()) {
        v_error(8, fsid2str(MSG_GAME_VARS_CREATE), path ? path : "");
        return 0;
    }
    return 1;
}
