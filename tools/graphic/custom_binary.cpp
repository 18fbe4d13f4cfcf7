// The binary custom graph file (read only): the container header, the
// 28-byte set record, the index of definition word indexes and two stored
// blocks, the definitions with their items and texts and the report lines.
// Every word index, link, count and text is checked against its block
// before use; a definition that does not fit is left out.
#include <string.h>

#include <set>
#include <string>

#include "model/model.h"
#include "model/store/container.h"
#include "runtime/errors.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_internal.h"

namespace {

// Turns the bytes of a binary set file into the definitions of a set. read_binary_custom_set goes
// through the file in order (header, set record, index, two blocks) and takes a slot only once all
// of them have been read. def_from then decodes each indexed definition through a Block_view, and
// walk follows its linked items. Texts are copied out as they are read, so the blocks are needed
// only until the last definition is built.
constexpr uint32_t SET_RECORD_BYTES = 28;
// def_from checks this size once, so its reads of single fields at fixed offsets need no check of
// their own.
constexpr uint32_t DEF_BYTES = 120;
constexpr uint16_t SET_FORMAT_TAG = 3100;

// Bounds-checked reads inside a stored block.
struct Block_view {
    const uint8_t *base = nullptr;
    uint32_t words = 0;  // words in use

    // Indexes count 4-byte words from the start of the block, and one that points into the block
    // header is refused. The test w < words comes first so that words - w cannot wrap. With 100
    // words in use, index 70 leaves 120 bytes and a definition just fits; index 71 leaves 116 and
    // fails.
    bool fits(uint32_t w, uint32_t bytes) const {
        return w >= BLOCK_HEADER_WORDS && w < words && bytes <= (uint64_t)(words - w) * 4;
    }
    // Does no check itself: the caller must have passed fits for a range that covers offset plus
    // the size of T. The copy by memcpy allows any offset, aligned for T or not.
    template <typename T>
    T at(uint32_t w, uint32_t offset) const {
        T v{};
        memcpy(&v, base + (size_t)w * 4 + offset, sizeof v);
        return v;
    }
    // The NUL-terminated text at w; "" for 0 or a text that leaves the block.
    std::string text(uint32_t w) const {
        if (!w || !fits(w, 1)) return std::string();
        const char *p = (const char *)base + (size_t)w * 4;
        size_t room = (size_t)(words - w) * 4;
        size_t n = strnlen(p, room);
        // No NUL was found before the end of the words in use, so the text counts as leaving the
        // block.
        if (n == room) return std::string();
        return std::string(p, n);
    }
};

// A null or empty slot gives a view of 0 words, in which fits refuses every index. The view keeps
// the raw address of the block, so it must not be used after the block is cleared.
Block_view view_of(Block_slot slot) {
    Block_view v;
    if (slot && *slot) {
        v.base = (const uint8_t *)*slot;
        v.words = block_header(slot)->next_free;
        uint32_t cap = block_header(slot)->capacity;
        // The capacity limits the count of words in use, since every later bounds check relies on
        // it.
        if (v.words > cap) v.words = cap;
    }
    return v;
}

// The items of a linked list starting at w: each fits, no loop, at most
// count (and no more than the block can hold).
template <typename F>
void walk(const Block_view &b, uint32_t w, uint32_t bytes, uint32_t next_offset, F each) {
    std::set<uint32_t> seen;
    // The insert fails for an index already seen, so links A, B, A end after B. The size tested by
    // fits also has to cover the link at next_offset.
    while (w && b.fits(w, bytes) && seen.insert(w).second) {
        each(w);
        w = b.at<uint32_t>(w, next_offset);
    }
}

// On false, d may be partly filled, so the caller passes a fresh one and drops it. The second
// block, lines, serves only the text lines of reports; all else comes from b.
bool def_from(const Block_view &b, const Block_view &lines, uint32_t w, Custom_def *d) {
    if (!b.fits(w, DEF_BYTES)) return false;
    d->name = b.text(b.at<uint32_t>(w, 0));
    d->title = b.text(b.at<uint32_t>(w, 4));
    d->x = b.at<int16_t>(w, 14);
    d->y = b.at<int16_t>(w, 16);
    d->width_px = b.at<int16_t>(w, 18);
    d->height_px = b.at<int16_t>(w, 20);
    // The kind decides how the bytes behind the common part are read: offset 28 is x_min in a
    // graph, bar_time in a bar graph, print_every in a table and the index of the line array in a
    // report.
    uint8_t kind = b.at<uint8_t>(w, 24);
    d->wip = b.at<uint8_t>(w, 25);
    switch (kind) {
    case CUSTOM_GRAPH: {
        d->kind = CUSTOM_GRAPH;
        d->x_min = b.at<float>(w, 28);
        d->x_max = b.at<float>(w, 32);
        d->width = b.at<float>(w, 36);
        d->height = b.at<float>(w, 40);
        d->stamp = b.text(b.at<uint32_t>(w, 44));
        d->stamp_label = b.text(b.at<uint32_t>(w, 48));
        d->x_axis = b.text(b.at<uint32_t>(w, 52));
        d->x_label = b.text(b.at<uint32_t>(w, 56));
        d->y_label = b.text(b.at<uint32_t>(w, 60));
        d->x_div_label = b.text(b.at<uint32_t>(w, 68));
        d->y_div = b.at<int16_t>(w, 72);
        d->x_div = b.at<int16_t>(w, 74);
        d->max_points = b.at<int16_t>(w, 78);
        d->cumulative = b.at<uint8_t>(w, 80);
        d->stack = b.at<uint8_t>(w, 81);
        d->portrait = b.at<uint8_t>(w, 82);
        d->label_intervals = b.at<uint8_t>(w, 83);
        d->point_style = b.at<uint8_t>(w, 84);
        d->no_legend = b.at<uint8_t>(w, 85);
        d->soft_bounds = b.at<uint8_t>(w, 86);
        d->graph_style = b.at<uint8_t>(w, 87);
        walk(b, b.at<uint32_t>(w, 64), 48, 28, [&](uint32_t v) {
            Custom_graph_var g;
            g.y_min = b.at<float>(v, 0);
            g.y_max = b.at<float>(v, 4);
            g.name = b.text(b.at<uint32_t>(v, 8));
            g.label = b.text(b.at<uint32_t>(v, 12));
            g.units = b.text(b.at<uint32_t>(v, 16));
            g.run = b.text(b.at<uint32_t>(v, 20));
            g.run_label = b.text(b.at<uint32_t>(v, 24));
            // Read ahead of its place in the item because it tells what the word at 32 is: a
            // colour for LINE_KIND_COLOUR, otherwise the index of a text.
            g.line_kind = b.at<uint8_t>(v, 46);
            if (g.line_kind == LINE_KIND_COLOUR) g.colour = (int32_t)b.at<uint32_t>(v, 32);
            else g.band_text = b.text(b.at<uint32_t>(v, 32));
            g.mean_text = b.text(b.at<uint32_t>(v, 36));
            g.run_pos = b.at<uint8_t>(v, 40);
            g.scale = b.at<uint8_t>(v, 41);
            g.plain = b.at<uint8_t>(v, 42);
            g.line = b.at<int8_t>(v, 43);
            g.shape = b.at<uint8_t>(v, 44);
            g.shape_size = b.at<uint8_t>(v, 45);
            g.mean = b.at<uint8_t>(v, 47);
            // An item without a readable name is skipped while the walk goes on; if no variable is
            // left, the whole definition is refused.
            if (!g.name.empty()) d->vars.push_back(g);
        });
        return !d->vars.empty();
    }
    case CUSTOM_BAR: {
        d->kind = CUSTOM_BAR;
        d->no_legend = b.at<uint8_t>(w, 26);
        d->bar_time = b.at<float>(w, 28);
        d->y_min = b.at<float>(w, 32);
        d->y_max = b.at<float>(w, 36);
        d->width = b.at<float>(w, 40);
        d->height = b.at<float>(w, 44);
        d->subtitle = b.text(b.at<uint32_t>(w, 48));
        d->osubtitle = b.text(b.at<uint32_t>(w, 52));
        d->x_label = b.text(b.at<uint32_t>(w, 56));
        d->y_div = b.at<int16_t>(w, 72);
        d->horizontal = b.at<uint8_t>(w, 80);
        d->order = b.at<int8_t>(w, 81);
        d->soft_bounds = b.at<uint8_t>(w, 82);
        d->by_time = b.at<uint8_t>(w, 83);
        // One reader serves all three lists, whose items share a 28-byte layout with the link at
        // 20.
        auto item = [&](uint32_t v) {
            Custom_bar_item i;
            i.time = b.at<float>(v, 0);
            i.run = b.text(b.at<uint32_t>(v, 4));
            i.run_label = b.text(b.at<uint32_t>(v, 8));
            // The word at 8 is the AS-RUN text of a variable item but the label of a run item. It
            // goes into both fields here, and the one that does not apply is cleared afterwards:
            // as_run for runs, run_label for variables.
            i.as_run = i.run_label;
            i.name = b.text(b.at<uint32_t>(v, 12));
            i.label = b.text(b.at<uint32_t>(v, 16));
            i.run_pos = b.at<uint8_t>(v, 24);
            i.group = b.at<uint8_t>(v, 25);
            return i;
        };
        walk(b, b.at<uint32_t>(w, 60), 28, 20, [&](uint32_t v) { d->bar_vars.push_back(item(v)); });
        walk(b, b.at<uint32_t>(w, 64), 28, 20, [&](uint32_t v) { d->bar_ovars.push_back(item(v)); });
        walk(b, b.at<uint32_t>(w, 68), 28, 20, [&](uint32_t v) {
            Custom_bar_item r = item(v);
            r.as_run.clear();
            r.name.clear();
            d->bar_runs.push_back(r);
        });
        for (Custom_bar_item &i : d->bar_vars) i.run_label.clear();
        for (Custom_bar_item &i : d->bar_ovars) i.run_label.clear();
        // Only VAR items count here: a bar graph with nothing but OVAR or run items is refused.
        return !d->bar_vars.empty();
    }
    case CUSTOM_TABLE: {
        d->kind = CUSTOM_TABLE;
        d->print_every = b.at<float>(w, 28);
        d->x_min = b.at<float>(w, 32);
        d->x_max = b.at<float>(w, 36);
        d->special_time = b.at<float>(w, 40);
        memcpy(&d->font, b.base + (size_t)w * 4 + 60, sizeof d->font);
        // The font is copied as raw bytes, so its face name may lack a NUL.
        d->font.face[sizeof d->font.face - 1] = 0;
        d->width = b.at<int16_t>(w, 100);
        d->height = b.at<int16_t>(w, 102);
        d->first_cellwidth = b.at<int16_t>(w, 108);
        d->cellwidth = b.at<int16_t>(w, 110);
        d->time_down = b.at<uint8_t>(w, 112);
        d->prettynum = b.at<uint8_t>(w, 113);
        d->notime = b.at<uint8_t>(w, 114);
        walk(b, b.at<uint32_t>(w, 52), 48, 28, [&](uint32_t v) {
            Custom_table_item i;
            i.name = b.text(b.at<uint32_t>(v, 8));
            i.label = b.text(b.at<uint32_t>(v, 12));
            // A comment row is known by a zero name index, not by an empty name: a nonzero index
            // whose text cannot be read leaves the name empty but comment false.
            i.comment = b.at<uint32_t>(v, 8) == 0;
            i.run = b.text(b.at<uint32_t>(v, 20));
            i.run_label = b.text(b.at<uint32_t>(v, 24));
            i.format = b.text(b.at<uint32_t>(v, 32));
            i.run_pos = b.at<uint8_t>(v, 40);
            i.plain = b.at<uint8_t>(v, 42);
            d->items.push_back(i);
        });
        return !d->items.empty();
    }
    case CUSTOM_REPORT: {
        d->kind = CUSTOM_REPORT;
        memcpy(&d->font, b.base + (size_t)w * 4 + 36, sizeof d->font);
        d->font.face[sizeof d->font.face - 1] = 0;
        // Both arrays of text indexes lie in the first block, but the line indexes point into the
        // second and the VAR indexes into the first.
        uint32_t line_array = b.at<uint32_t>(w, 28), var_array = b.at<uint32_t>(w, 32);
        int16_t n_lines = b.at<int16_t>(w, 76), n_vars = b.at<int16_t>(w, 78);
        // The array is checked as a whole, 4 bytes per line, and skipped if it does not fit.
        // Testing n_lines > 0 first keeps a negative count from becoming a huge unsigned one.
        if (n_lines > 0 && b.fits(line_array, (uint32_t)n_lines * 4))
            for (int i = 0; i < n_lines; i++) d->lines.push_back(lines.text(b.at<uint32_t>(line_array, 4u * i)));
        if (n_vars > 0 && b.fits(var_array, (uint32_t)n_vars * 4))
            for (int i = 0; i < n_vars; i++) d->var_texts.push_back(b.text(b.at<uint32_t>(var_array, 4u * i)));
        return !d->lines.empty();
    }
    default: return false;
    }
}

}  // namespace

// A file refused for its header, tag or index leaves a set already loaded untouched and returns
// found. quiet silences only the message about blocks; those about byte order, version and tag are
// still shown.
int read_binary_custom_set(const std::string &bytes, const char *path, int found, int quiet, int keep) {
    Container_header h;
    if (bytes.size() < sizeof h) {
        v_error(5, fsid2str(MSG_CUSTOM_BINARY_ORDER), path);
        return found;
    }
    memcpy(&h, bytes.data(), sizeof h);
    if (h.byte_order != CONTAINER_BYTE_ORDER || h.version != CONTAINER_VERSION) {
        v_error(5, fsid2str(MSG_CUSTOM_BINARY_ORDER), path);
        return found;
    }
    size_t at = sizeof h;
    uint8_t record[SET_RECORD_BYTES] = {};
    // The subtraction cannot wrap, as the size was checked against the header above.
    if (bytes.size() - at < SET_RECORD_BYTES) {
        if (!quiet) v_error(8, fsid2str(MSG_CUSTOM_BINARY_BLOCKS), path);
        return found;
    }
    memcpy(record, bytes.data() + at, SET_RECORD_BYTES);
    at += SET_RECORD_BYTES;
    int16_t count;
    uint16_t tag;
    memcpy(&count, record + 20, 2);
    memcpy(&tag, record + 22, 2);
    if (tag != SET_FORMAT_TAG) {
        v_error(5, fsid2str(MSG_CUSTOM_BINARY_TAG), path);
        return found;
    }
    // A negative count is taken as an empty index.
    uint32_t n = count > 0 ? (uint32_t)count : 0;
    // Compares whole words left with the count before the vector is sized, so a count larger than
    // the file allocates nothing. With 10 bytes left, at most 2 entries pass.
    if ((bytes.size() - at) / 4 < n) {
        if (!quiet) v_error(8, fsid2str(MSG_CUSTOM_BINARY_BLOCKS), path);
        return found;
    }
    std::vector<uint32_t> index(n);
    if (n) memcpy(index.data(), bytes.data() + at, (size_t)n * 4);
    at += (size_t)n * 4;

    Block_slot defs = nullptr, lines = nullptr;
    // The result is the number of bytes the first block took up, which is where the second one
    // starts; 0 means it could not be read.
    uint32_t taken = _blk_from_bytes(bytes.data() + at, (uint32_t)(bytes.size() - at), &defs);
    if (taken) {
        at += taken;
        if (!_blk_from_bytes(bytes.data() + at, (uint32_t)(bytes.size() - at), &lines)) lines = nullptr;
    }
    if (!defs || !lines) {
        if (defs) _hblk_clear(defs);
        if (lines) _hblk_clear(lines);
        if (!quiet) v_error(8, fsid2str(MSG_CUSTOM_BINARY_BLOCKS), path);
        return 0;
    }
    // A set already loaded from this file is replaced in its own slot, so its index stays the
    // same.
    int slot = found ? found : _find_user_graphs(nullptr);
    _allocate_user_cntrl(slot, path, nullptr);
    // Fetched only after the slot is taken, because the array of sets can grow and move its
    // elements.
    Custom_set *set = custom_set(slot);
    Block_view b = view_of(defs), l = view_of(lines);
    for (uint32_t w : index) {
        Custom_def d;
        // A definition that is refused does not stop the others, so the set may end up with fewer
        // than the index lists, or none.
        if (def_from(b, l, w, &d)) _add_user_tool(set, d);
    }
    // The views b and l point into these blocks, so they are cleared only after the last
    // definition is read.
    _hblk_clear(defs);
    _hblk_clear(lines);
    // 255 lets _close_custom_graphs free the set when called without ask; 0 keeps it from being
    // offered for saving.
    set->changed = keep ? 255 : 0;
    return slot;
}
