// The dataset under construction: the minimal symbol table, time lists with
// their matching tolerance, series of the variables, and the steps that
// turn what the converters read into a table the dataset writer stores:
// inferred subscript ranges, value offsets and time positions.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <numeric>

#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "rundata/exchange/dataset.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {

// Collects the time points and series a converter reads, then lays them out as numbered value
// slots and has them written. _do_basic_st_setup comes first: it makes the symbol table, the
// default time base and the starting error count. While reading, add_time and find_series take the
// current base and variable from conv_time_base and cur_var in the shared Dataset.
// finish_conversion ends the work: it groups elements into ranges, sorts the symbols, assigns
// offsets, inverts the time ids and calls write_kdf, stopping early when errors were counted.
constexpr uint32_t MAX_VALUE_SLOTS = 0xFFFFFC17u;

// The symbol functions are handed a private copy, terminator included, so the caller's const text
// stays as it is.
std::vector<char> writable(const char *text) { return std::vector<char>(text, text + strlen(text) + 1); }


// Symbols in record order.
template <class F> void for_each_record(Block_slot st, F f) {
    for (uint32_t p = symbol_walk_first(); st_valid_symbol(st, p); p = symbol_walk_next(p))
        if (symbol_at(st, p)->name) f(p);
}

// Union-find over element classes (numbered from 1).
struct Classes {
    // Entry 0 is a placeholder, so that class 0 can mean "no class yet" in the dimension lists of
    // anal_dims.
    std::vector<uint32_t> parent{0};
    uint32_t make() {
        parent.push_back((uint32_t)parent.size());
        return (uint32_t)parent.size() - 1;
    }
    // A root is its own parent. Each step also points the class at its grandparent, which shortens
    // the path for later calls.
    uint32_t root(uint32_t c) {
        while (parent[c] != c) c = parent[c] = parent[parent[c]];
        return c;
    }
    // The larger root points to the smaller, so that the first class met
    // names the range.
    uint32_t join(uint32_t a, uint32_t b) {
        a = root(a);
        b = root(b);
        if (a == b) return a;
        if (a < b) std::swap(a, b);
        parent[a] = b;
        return b;
    }
};

uint32_t put_block(Block_slot b) { return handle_id_put(b); }

}  // namespace

// Holds no_err_file at -1 while the object lives; the destructor puts back the value found here,
// so such objects can be nested.
Error_file_off::Error_file_off() : saved_(GV.no_err_file) { GV.no_err_file = -1; }
Error_file_off::~Error_file_off() { GV.no_err_file = saved_; }

Dataset::~Dataset() {
    if (st) _free_st(st);
}

// Takes the number at the start of the text and ignores what follows: "12abc" gives 12. Without a
// number there, out is left alone.
bool read_number(const char *text, double *out) {
    char *end = nullptr;
    double v = strtod(text, &end);
    if (end == text) return false;
    *out = v;
    return true;
}

bool read_whole_file(const char *name, std::string *out) {
    int fd = _v_open(name, 0);
    if (fd < 0) return false;
    out->clear();
    // The length serves only to reserve memory; the loop below reads until nothing more comes.
    long size = _v_lseek(fd, 0, 2);
    if (size > 0 && _v_lseek(fd, 0, 0) == 0) out->reserve((size_t)size);
    char buf[1 << 16];
    int n;
    while ((n = _v_read(fd, buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
    _v_close(fd);
    // n is 0 at the end of the file and negative after a failed read; out then still holds the
    // bytes read before the failure.
    return n >= 0;
}

void _do_basic_st_setup(Dataset &ds, const char *input) {
    if (ds.st) _free_st(ds.st);
    ds.time_lists.clear();
    // This pointer leads into time_lists, which was just cleared, so add_time has to look the list
    // up again.
    ds.conv_list = nullptr;
    ds.conv_list_symbol = 0;
    ds.vars.clear();
    ds.var_order.clear();
    ds.input = input ? input : "";
    ds.st = _new_st(ds.input.c_str(), 0);
    auto name = writable(GGV.time_name ? GGV.time_name : "Time");
    ds.time_symbol = _hinsert(ds.st, name.data());
    make_time_base(ds, ds.time_symbol);
    ds.conv_time_base = ds.time_symbol;
    ds.cur_var = 0;
    float slop = EV.time_slop[0];
    // A NaN or negative setting becomes 0, the value from which add_time derives a tolerance by
    // itself.
    GV.time_slop = (isnan(slop) || slop < 0) ? 0 : slop;
    // The counter is global and runs on; dataset_errors subtracts this start value to get the
    // errors counted since the setup.
    ds.errors_at_start = GV.msg_count[5].load();
}

int dataset_errors(const Dataset &ds) { return GV.msg_count[5].load() - ds.errors_at_start; }

uint32_t ds_insert(Dataset &ds, const char *name) {
    auto buf = writable(name);
    return _hinsert(ds.st, buf.data());
}

void make_time_base(Dataset &ds, uint32_t symbol) {
    if (ds.time_lists.count(symbol)) return;
    Time_list &tl = ds.time_lists[symbol];
    tl.times.reserve(20);
    tl.ids.reserve(20);
    Symbol_record *r = symbol_at(ds.st, symbol);
    r->type = SYM_TIME_BASE;
    // The record fields are 32-bit words, so the floats 0 and 1 go in as bit patterns.
    r->value_a = __builtin_bit_cast(uint32_t, 0.0f);
    r->value_b = __builtin_bit_cast(uint32_t, 1.0f);
}

// Returns the id of a held time that matches t, or inserts t under the next id. Times stay sorted
// while ids keep the order of arrival, so ids already stored in points survive later insertions.
// Reading 5, 1, 3 gives them the ids 0, 1, 2 and leaves times as 1, 3, 5 and ids as 1, 2, 0.
uint32_t add_time(Dataset &ds, int exact, float t) {
    if (!ds.conv_list || ds.conv_list_symbol != ds.conv_time_base) {
        ds.conv_list = &ds.time_lists[ds.conv_time_base];
        ds.conv_list_symbol = ds.conv_time_base;
    }
    Time_list &tl = *ds.conv_list;
    double slop = exact ? 0.0 : GV.time_slop;
    double lo_t = (double)t - slop, hi_t = (double)t + slop;
    // Series are mostly read in time order: the place of the last time, or
    // the one after it, first.
    for (size_t k = tl.hint; k < tl.hint + 2 && k < tl.times.size(); k++)
        if (tl.times[k] >= lo_t && tl.times[k] <= hi_t) {
            tl.hint = k;
            return tl.ids[k];
        }
    // Any time inside the tolerance interval counts as a hit. Without one, low ends at the first
    // time above it, which is where t must go to keep the list sorted.
    int64_t low = 0, high = (int64_t)tl.times.size() - 1;
    while (low <= high) {
        int64_t mid = (low + high) / 2;
        double m = tl.times[(size_t)mid];
        if (m > hi_t) high = mid - 1;
        else if (m < lo_t) low = mid + 1;
        else {
            tl.hint = (size_t)mid;
            return tl.ids[(size_t)mid];
        }
    }
    uint32_t n = (uint32_t)tl.times.size();
    tl.times.insert(tl.times.begin() + low, t);
    tl.ids.insert(tl.ids.begin() + low, n);
    tl.hint = (size_t)low;
    // Automatic tolerance: a share of the spacing of the times held.
    if (!(EV.time_slop[0] > 0) && n >= 1) {
        // The list now has n + 1 entries, so index n is the last one.
        double first = tl.times[0], last = tl.times[n];
        double s = GV.time_slop;
        // A zero tolerance starts at a quarter of the span; later times can only lower it, to 0.4
        // of the gap to either neighbour and a quarter of the mean spacing. Times 0 and 1 give
        // 0.25; adding 0.5 allows 0.2 by its gaps and 1 * 0.25 / 2 = 0.125 by the mean, so 0.125
        // is kept. The value is global, not kept per time base.
        if (s == 0) {
            s = (last - first) * 0.25;
        } else {
            if (low > 0 && s > ((double)tl.times[(size_t)low] - tl.times[(size_t)low - 1]) * 0.4)
                s = ((double)tl.times[(size_t)low] - tl.times[(size_t)low - 1]) * 0.4;
            if (low < n && s > ((double)tl.times[(size_t)low + 1] - tl.times[(size_t)low]) * 0.4)
                s = ((double)tl.times[(size_t)low + 1] - tl.times[(size_t)low]) * 0.4;
            s = std::min(s, (last - first) * 0.25 / n);
        }
        GV.time_slop = (float)s;
    }
    return n;
}

Data_series *find_series(Dataset &ds, uint32_t n_elements, const uint32_t *elements) {
    Series_var &v = ds.vars[ds.cur_var];
    // The first series fixes the variable's time base. Another base is refused, because time ids
    // have a meaning only within their own list.
    if (v.time_base == 0) {
        v.time_base = ds.conv_time_base;
    } else if (v.time_base != ds.conv_time_base) {
        source_error(5, -1, fsid2str(142), symbol_name(ds.st, ds.cur_var), symbol_name(ds.st, v.time_base),
                     symbol_name(ds.st, ds.conv_time_base));
        return nullptr;
    }
    Symbol_record *r = symbol_at(ds.st, ds.cur_var);
    // The change of type marks the first visit, so a variable enters var_order once.
    if (r->type != SYM_SERIES) {
        r->type = SYM_SERIES;
        ds.var_order.push_back(ds.cur_var);
    }
    r->value_a = v.time_base;
    for (Data_series &s : v.series) {
        // Every series of a variable needs the same number of subscripts; anal_dims sizes its
        // dimension list from the first one.
        if (s.n_elements != n_elements) {
            source_error(5, -1, fsid2str(143), symbol_name(ds.st, ds.cur_var), (int)s.n_elements, (int)n_elements);
            return nullptr;
        }
        // Elements are compared position by position, so [a,b] and [b,a] are two series.
        if (std::equal(elements, elements + n_elements, s.elements)) return &s;
    }
    v.series.emplace_back();
    Data_series &s = v.series.back();
    s.n_elements = n_elements;
    std::copy(elements, elements + n_elements, s.elements);
    return &s;
}

// Elements met in the same subscript position of a variable must share a range, and an element can
// be in one range only. Classes of elements are merged until both hold, and each root left becomes
// a range. This has to run before the symbols are sorted, since it inserts the range names.
void anal_dims(Dataset &ds) {
    Block_slot st = ds.st;
    Classes classes;
    std::unordered_map<uint32_t, uint32_t> element_class;
    // Per variable and dimension: the class of that position.
    std::unordered_map<uint32_t, std::vector<uint32_t>> var_dims;
    std::vector<uint32_t> elements_in_order;
    for (uint32_t var : ds.var_order) {
        Series_var &v = ds.vars[var];
        for (Data_series &s : v.series) {
            // A series without subscripts leaves no entry in var_dims, which later gives its
            // variable the scalar shape.
            if (s.n_elements == 0) continue;
            std::vector<uint32_t> &dims = var_dims[var];
            if (dims.empty()) dims.assign(s.n_elements, 0);
            for (uint32_t d = 0; d < s.n_elements; d++) {
                uint32_t e = s.elements[d];
                Symbol_record *er = symbol_at(st, e);
                if (er->type == SYM_UNTYPED) er->type = SYM_ELEMENT;
                // A name already in use as something else is reported; the counted error makes
                // finish_conversion stop after this method.
                if (er->type != SYM_ELEMENT) {
                    v_error(5, fsid2str(er->type < FN_PLAIN ? 150 : 2637), symbol_name(st, e));
                    continue;
                }
                auto it = element_class.find(e);
                if (it != element_class.end()) {
                    // The position and the element may come from different classes: if x[a] made
                    // class 1 and y[b] class 2, then z[a] followed by z[b] finds 1 in the position
                    // and 2 at the element, and 2 is joined to 1.
                    if (dims[d]) classes.join(dims[d], it->second);
                    dims[d] = it->second;
                } else {
                    if (!dims[d]) dims[d] = classes.make();
                    element_class[e] = dims[d];
                }
            }
        }
    }
    if (element_class.empty()) return;
    // Ranges in the order of their first class; elements in record order.
    Model_header *hd = model_header(st);
    if (!hd->ranges) {
        Block_slot b = _hblk_start_raw(0, 0, 0);
        hd = model_header(st);
        hd->ranges = put_block(b);
        Block_slot lists = st_block(hd->ranges);
        (*lists)[_hblk_alloc_raw(lists, 4, 0)] = 1;  // no list has index 0
    }
    std::unordered_map<uint32_t, uint32_t> range_of_root;
    std::vector<uint32_t> roots;
    // A root is the smallest class of its group, so this ascending pass numbers the ranges in the
    // order their first classes were made.
    for (uint32_t c = 1; c < classes.parent.size(); c++)
        if (classes.root(c) == c) roots.push_back(c);
    int counter = 0;
    for (uint32_t root : roots) {
        char name[40];
        snprintf(name, sizeof name, "RANGE%d", counter++);
        std::string text = name;
        // A name that is taken gets quote characters appended until it is free: RANGE0, then
        // RANGE0".
        while (true) {
            auto buf = writable(text.c_str());
            if (!_hfind(st, buf.data())) break;
            text += '"';
        }
        range_of_root[root] = ds_insert(ds, text.c_str());
    }
    std::unordered_map<uint32_t, std::vector<uint32_t>> members;
    // The record walk fixes the order of the elements, which becomes their offsets below; the
    // order of a hash map would be arbitrary.
    for_each_record(st, [&](uint32_t p) {
        auto it = element_class.find(p);
        if (it != element_class.end()) members[range_of_root[classes.root(it->second)]].push_back(p);
    });
    for (uint32_t root : roots) {
        uint32_t r = range_of_root[root];
        const std::vector<uint32_t> &el = members[r];
        Block_slot lists = st_block(model_header(st)->ranges);
        // A list holds the range, the element count, a zero and then the elements, in 4-byte
        // words: three elements take 4 * (3 + 3) = 24 bytes.
        uint32_t list = _hblk_alloc_raw(lists, (uint32_t)(4 * (3 + el.size())), 0);
        (*lists)[list] = r;
        (*lists)[list + 1] = (uint32_t)el.size();
        (*lists)[list + 2] = 0;
        for (size_t i = 0; i < el.size(); i++) (*lists)[list + 3 + i] = el[i];
        Symbol_record *rr = symbol_at(st, r);
        rr->type = SYM_RANGE;
        rr->shape = SCALAR_SHAPE;
        rr->value_a = list;
        for (size_t i = 0; i < el.size(); i++) {
            Symbol_record *er = symbol_at(st, el[i]);
            er->shape = SCALAR_SHAPE;
            er->value_a = list;
            // The position within the range; write_kdf multiplies it by a stride to find the value
            // slot.
            er->value_off = (uint32_t)i;
        }
    }
    // Shapes of the variables.
    for (uint32_t var : ds.var_order) {
        auto it = var_dims.find(var);
        if (it == var_dims.end()) {
            symbol_at(st, var)->shape = SCALAR_SHAPE;
            continue;
        }
        Block_slot shapes = st_block(model_header(st)->shapes);
        uint32_t idx = _hblk_alloc_raw(shapes, sizeof(Shape_record), 0);
        shapes = st_block(model_header(st)->shapes);
        Shape_record *s = (Shape_record *)(*shapes + idx);
        memset(s, 0, sizeof *s);
        uint32_t d = 0;
        for (uint32_t c : it->second) {
            // A position that never got a class has no range and counts as a single element.
            uint32_t r = c ? range_of_root[classes.root(c)] : 0;
            s->ranges[d] = r;
            s->dim_counts[d] = r ? (uint32_t)members[r].size() : 1;
            d++;
        }
        s->n_dims = (uint16_t)d;
        uint64_t count = 1;
        // The last dimension varies fastest: counts 2 and 3 give strides 3 and 1 and a count of 6.
        for (uint32_t i = d; i-- > 0;) {
            s->strides[i] = (uint32_t)count;
            count *= s->dim_counts[i];
        }
        // Held at the limit so that it fits 32 bits; comp_offsets adds the time bases to it and
        // reports the excess.
        s->count = count > MAX_VALUE_SLOTS ? MAX_VALUE_SLOTS : (uint32_t)count;
        // The new shape goes to the end of the chain that starts at the scalar shape; a next of 0
        // marks the end.
        uint32_t last = SCALAR_SHAPE;
        while (((Shape_record *)(*shapes + last))->next) last = ((Shape_record *)(*shapes + last))->next;
        ((Shape_record *)(*shapes + last))->next = idx;
        symbol_at(st, var)->shape = idx;
    }
}

// Slots go to the time bases first, then to the series in sorted order, one per element. With one
// base, x of three elements and a scalar y, the base gets 0, x 1 to 3 and y 4. The shapes and the
// sorted order must be final before this runs.
void comp_offsets(Dataset &ds) {
    Block_slot st = ds.st;
    Model_header *hd = model_header(st);
    uint32_t n = hd->n_symbols;
    const uint32_t *sorted = st_sorted(st);
    uint32_t n_bases = 0, n_ranges = 0;
    for (uint32_t i = 0; i < n; i++)
        if (symbol_at(st, sorted[i])->type == SYM_TIME_BASE) symbol_at(st, sorted[i])->value_off = n_bases++;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; i++) {
        Symbol_record *r = symbol_at(st, sorted[i]);
        if (r->type == SYM_SERIES) {
            r->value_off = (uint32_t)(n_bases + total);
            Shape_record *s = shape_at(st, r->shape);
            total += s ? s->count : 1;
            if (total + n_bases > MAX_VALUE_SLOTS) v_error(9, fsid2str(147), (unsigned long long)total);
        } else if (r->type == SYM_RANGE) {
            // Ranges have no values; their offsets are a separate count from 0.
            r->value_off = n_ranges++;
        }
    }
    hd = model_header(st);
    hd->n_level_slots = n_bases;
    hd->n_other_slots = (uint32_t)total;
    hd->n_lookups = 0;
}

void ind_times(Dataset &ds) {
    ds.n_times = 0;
    for (auto &[sym, tl] : ds.time_lists) {
        (void)sym;
        uint32_t count = (uint32_t)tl.times.size();
        // Inverts the id list so that the writer can go from a point's id to its place in time:
        // ids 1, 2, 0 give positions 2, 0, 1.
        tl.position_of_id.assign(count, 0);
        for (uint32_t i = 0; i < count; i++) tl.position_of_id[tl.ids[i]] = i;
        // The longest time list sets the bitmap length of every record in the file.
        ds.n_times = std::max(ds.n_times, count);
    }
}

int finish_conversion(Dataset &ds, const char *output, int first) {
    // first: 155 for DAT text, 173 for tables; the frame's messages follow.
    int errors = dataset_errors(ds);
    if (errors > 0) {
        v_error(0, fsid2str(first), errors);
        v_error(8, fsid2str(first + 1), ds.input.c_str());
        return 0;
    }
    anal_dims(ds);
    if (dataset_errors(ds) > 0) {
        v_error(8, fsid2str(first + 3), ds.input.c_str());
        return 0;
    }
    // The order matters: sorting needs the range names from anal_dims, comp_offsets walks the
    // sorted index, and write_kdf uses the offsets, n_times and the position tables.
    _sort_sym(ds.st);
    comp_offsets(ds);
    ind_times(ds);
    if (!write_kdf(ds, ds.input.c_str(), output, 0)) return 0;
    errors = dataset_errors(ds);
    // Errors counted by now come from write_kdf, such as two values for one time. The file is
    // already in place, so they are reported and the result stays 1.
    if (errors > 0) v_error(8, fsid2str(first + 5), errors, output);
    return 1;
}
