// model2view: the working copy of one stored view in a sketch window. The
// stored view is only read; everything the window shows (the common
// view's objects, the words and arrows kept, those added for missing
// causes, the geometry) lives in the copy. Objects whose references are
// bad (arrows to missing slots or to slots that hold no word, words of
// variables the model lacks) are dropped from the copy without a message;
// the stored view keeps them. Variables the reader made for calls
// ("#...#") are never shown.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "model/model.h"
#include "runtime/errors.h"
#include "sketch/sketch.h"
#include "sketch/sketch_geometry.h"
#include "sketch/sketch_layout.h"
#include "sketch/name_measure.h"

namespace {

constexpr uint32_t SF_HIDDEN_FROM_SKETCH = SF_DROP_EQUATIONS | SF_DELETE;

bool live_variable(Block_slot st, uint32_t s) {
    if (!sym_ok(st, s)) return false;
    const Symbol_record *r = symbol_at(st, s);
    return symbol_is_variable(r->type) && r->name && !(r->flags & SF_HIDDEN_FROM_SKETCH) &&
           !symbol_name_internal(symbol_name(st, s));
}

bool attached_valve(const Sketch_item &w) { return w.type == SKO_VALVE && (w.shape & SK_SHAPE_ATTACHED); }

struct Builder {
    Sketch_window &w;
    const Sketch_options &opt;
    Block_slot st;
    std::vector<Sketch_item> arrows;           // candidate arrows by working slot (type 0: none)
    std::vector<std::vector<Sketch_cause>> causes;  // per working slot of a defining variable word
    std::vector<uint8_t> visiting;

    // Whether the arrow's source at slot src stands for a cause of target
    // (whose cause list is cs), claiming it: 0 no, 1 yes, 2 yes and the
    // cause is used only in an initial value. Claims made go to claimed.
    int check_inputs(size_t src, std::vector<Sketch_cause> &cs, uint32_t target, std::vector<size_t> &claimed) {
        if (src >= w.items.size()) return 0;
        const Sketch_item &first = w.items[src];
        size_t s = src;
        if (first.type > SKO_VARIABLE) {
            if (!(first.word_flags & SKW_DEFINING)) return 0;
            if (first.word_flags & SKW_UNTRACED) return 1;
            if (!attached_valve(first)) {
                // Through a valve or comment: every arrow into it must come
                // from a cause of the target.
                if (visiting[src]) return 0;
                visiting[src] = 1;
                int answer = 1;
                for (const Sketch_item &a : arrows)
                    if (a.type == SKO_ARROW && a.to == src && !check_inputs(a.from, cs, target, claimed)) {
                        answer = 0;
                        break;
                    }
                visiting[src] = 0;
                return answer;
            }
            s = src + 1;
            if (s >= w.items.size()) return 0;
        }
        const Sketch_item &v = w.items[s];
        if (v.type != SKO_VARIABLE) return 0;
        if (v.ref == target) return 1;
        for (size_t i = 0; i < cs.size(); i++) {
            if (cs[i].symbol != v.ref) continue;
            if (!cs[i].matched) {
                cs[i].matched = true;
                claimed.push_back(i);
            }
            return (cs[i].flags & 2) ? 2 : 1;
        }
        return 0;
    }

    void copy_words(const std::vector<Sketch_item> &src, size_t offset, bool from_common, int keep_flags) {
        for (size_t s = 1; s < src.size(); s++) {
            Sketch_item o = src[s];
            size_t ws = s + offset;
            if (o.is_arrow()) {
                o.from = (uint16_t)(o.from && o.from < src.size() ? o.from + offset : 0);
                o.to = (uint16_t)(o.to && o.to < src.size() ? o.to + offset : 0);
                if (!keep_flags) o.flags = 0;
                if (from_common) o.flags |= SKF_COMMON;
                o.level = sketch_level_normal(o.level);
                arrows[ws] = o;
                continue;
            }
            if (!o.is_word()) continue;
            if (!keep_flags) o.flags = 0;
            if (from_common) o.flags |= SKF_COMMON;
            o.level = sketch_level_normal(o.level);
            if (o.type == SKO_VARIABLE) {
                if (!live_variable(st, o.ref)) continue;  // stays deleted
                if (o.word_flags & SKW_DEFINING) causes[ws] = sketch_causes(st, o.ref, false);
                bool lookup = symbol_at(st, o.ref)->type == SYM_LOOKUP;
                if ((lookup && (opt.sketch_flags & 0x04)) || (!(o.word_flags & SKW_DEFINING) && (opt.sketch_flags & 0x40)))
                    o.level |= SK_LEVEL_HIDDEN;
            } else if (o.type == SKO_COMMENT) {
                if (o.word_flags & SKW_WINDOW) {
                    w.windowed_words = true;
                    o.ref = 0;
                } else if (o.ref < 1 || o.ref > 50) {
                    o.ref = 0;
                }
            }
            w.items[ws] = o;
        }
    }

    // A valve keeps its attached bit only when its rate word follows with
    // the bit too; every other word loses it.
    void check_attachments() {
        std::vector<Sketch_item> &it = w.items;
        for (size_t i = 1; i < it.size(); i++) {
            if (!it[i].is_word()) continue;
            if (attached_valve(it[i]) && i + 1 < it.size() && it[i + 1].type == SKO_VARIABLE && it[i + 1].ref &&
                (it[i + 1].shape & SK_SHAPE_ATTACHED)) {
                i++;
                continue;
            }
            it[i].shape &= (uint8_t)~SK_SHAPE_ATTACHED;
        }
    }

    void keep_arrows() {
        std::vector<Sketch_item> &it = w.items;
        for (size_t i = 1; i < arrows.size(); i++) {
            Sketch_item a = arrows[i];
            if (a.type != SKO_ARROW) continue;
            if (!a.from || !a.to || a.from >= it.size() || a.to >= it.size()) continue;
            if (!it[a.from].is_word() || !it[a.to].is_word()) continue;
            size_t target = a.to;
            if (!(it[target].word_flags & SKW_DEFINING)) continue;
            if (attached_valve(it[target])) {
                target++;
                if (target >= it.size() || !(it[target].word_flags & SKW_DEFINING)) continue;
            }
            int answer = 1;
            if (it[target].type == SKO_VARIABLE) {
                std::vector<size_t> claimed;
                answer = it[target].ref ? check_inputs(a.from, causes[target], it[target].ref, claimed) : 0;
                if (!answer)
                    for (size_t c : claimed) causes[target][c].matched = false;
            } else if (!(it[a.from].word_flags & SKW_MAY_LINK)) {
                answer = 0;
            }
            if (!answer) continue;
            if (answer == 2) a.link_flags |= 1;
            if (((a.link_flags & 1) && (opt.sketch_flags & 0x02)) || it[a.from].hidden()) a.level |= SK_LEVEL_HIDDEN;
            it[i] = a;
        }
    }

    // A new word for a cause that the view leaves out: below the target.
    // crowded: as place.
    size_t add_word(const Sketch_item &target, const Sketch_cause &c, int mode, int raise_level, bool hidden,
                    bool *crowded) {
        Sketch_item n;
        n.type = SKO_VARIABLE;
        n.ref = c.symbol;
        n.shape = opt.text_shapes ? 8 : 0;
        n.text_position = -1;
        bool has_equation = symbol_at(st, c.symbol)->first_eq != 0;
        n.word_flags = has_equation ? SKW_MAY_LINK : (SKW_MAY_LINK | SKW_DEFINING);
        if (!has_equation) w.modified = true;
        if (has_equation) {
            n.format = 3;
            n.outline_colour = n.text_colour = opt.shadow_colour;
        }
        decorate(n, mode, raise_level, hidden);
        size_word(n);
        place(n, target, crowded);
        return append(n);
    }

    // A constant's word carries a slider in live simulation.
    bool carries_slider(const Sketch_item &o) const {
        return o.type == SKO_VARIABLE && sym_ok(st, o.ref) && symbol_at(st, o.ref)->type == SYM_CONSTANT;
    }

    // Puts a new word under its target, first at the target's x one text
    // line below its box, else at the nearest place from which neither the
    // word nor its arrow to the target runs into another word. *crowded
    // is set once the target has no such place left, and the words after
    // then only keep clear of other words.
    void place(Sketch_item &n, const Sketch_item &target, bool *crowded) {
        Added_word_site site;
        site.lines_count = !*crowded;
        site.target = {target.x, target.y};
        site.first = {target.x, target.y + target.half_height + opt.text_height};
        n.x = n.y = 0;
        site.word = {word_room(n, carries_slider(n)), word_room(n, false)};
        site.row_step = site.word.room.max_y - site.word.room.min_y + 4;
        for (const Sketch_item &o : w.items) {
            if (o.hidden()) continue;
            if (o.is_word()) site.words.push_back({word_room(o, carries_slider(o)), word_room(o, false)});
            if (!o.is_arrow() || !o.from || !o.to || o.from >= w.items.size() || o.to >= w.items.size()) continue;
            const Sketch_item &a = w.items[o.from], &b = w.items[o.to];
            site.lines.push_back({a.x, a.y, b.x, b.y});
        }
        const Added_word_place p = place_added_word(site);
        n.x = (int16_t)p.at.x;
        n.y = (int16_t)p.at.y;
        if (!p.clear_of_lines) *crowded = true;
    }

    void decorate(Sketch_item &o, int mode, int raise_level, bool hidden) {
        if (mode == 2) o.flags |= SKF_SELECTED;
        if (raise_level) o.level = (uint8_t)(w.shown_level + 1 > SK_LEVEL_MAX ? SK_LEVEL_MAX : w.shown_level + 1);
        if (hidden) o.level |= SK_LEVEL_HIDDEN;
    }

    size_t append(const Sketch_item &o) {
        if (w.items.size() >= SK_MAX_SLOTS) {
            v_error(8, "%s", fsid2str(1663));
            return 0;
        }
        w.items.push_back(o);
        return w.items.size() - 1;
    }

    void add_missing_causes(size_t first_own, int mode, int raise_level) {
        size_t own_end = w.items.size();
        for (size_t i = first_own; i < own_end; i++) {
            if (w.items[i].type != SKO_VARIABLE || !(w.items[i].word_flags & SKW_DEFINING)) continue;
            bool crowded = false;
            for (const Sketch_cause &c : causes[i]) {
                if (c.matched) continue;
                bool lookup_hidden = symbol_at(st, c.symbol)->type == SYM_LOOKUP && (opt.sketch_flags & 0x04);
                bool initial_hidden = (opt.sketch_flags & 0x02) && (c.flags & 2);
                int from = stindx2word(w, c.symbol, lookup_hidden || initial_hidden);
                if (!from) from = (int)add_word(w.items[i], c, mode, raise_level, lookup_hidden, &crowded);
                if (!from) return;
                Sketch_item a;
                a.type = SKO_ARROW;
                a.from = (uint16_t)from;
                a.to = (uint16_t)i;
                a.points.resize(1);
                a.mark = SK_MARK_ADDED;
                a.link_flags = (c.flags & 2) ? 1 : 0;
                decorate(a, mode, raise_level, lookup_hidden || initial_hidden);
                if (!append(a)) return;
            }
        }
    }

    // A word without a stored size takes one from its kind.
    void size_word(Sketch_item &o) const {
        if (!o.is_word() || (o.half_width && o.half_height)) return;
        int s = o.shape & SK_SHAPE_MASK;
        if (o.type == SKO_VALVE) {
            o.half_width = 6;
            o.half_height = 8;
        } else if (s == 2 || s == 4 || s == 5 || s == 6 || s == 11) {
            o.half_width = o.half_height = 20;
        } else {
            // The text as drawn: a shadow's name in its angle brackets.
            size_t len = o.has_text() || o.type == SKO_VARIABLE ? sketch_word_text(st, o).size() : 4;
            o.half_width = (int16_t)(len * opt.text_height / 4 + 2);
            o.half_height = (int16_t)((opt.text_height + 3) / 2);
        }
    }

    // Variable words drawn as a bare name (no outline, the name inside the
    // box) are met by arrows at the name's text box as drawn, which may be
    // smaller than the stored box or reach past it.
    void measure_names() {
        Name_measure measure;
        for (Sketch_item &o : w.items) {
            if (o.type != SKO_VARIABLE || o.half_width <= 0 || o.half_height <= 0) continue;
            int shape = o.shape & SK_SHAPE_MASK;
            int ax, ay;
            if ((shape != 0 && shape != 8) || text_side(o, &ax, &ay) != 0) continue;
            if (shape == 8 && (o.format & 0x04) && o.fill_colour != SK_NO_COLOUR) continue;  // a filled box
            int hw = 0, hh = 0;
            measure.use_font(w, opt, o);
            measure.text_box(sketch_word_text(st, o), 2 * o.half_width, &hw, &hh);
            o.name_half_width = (int16_t)std::min(hw, 32767);
            o.name_half_height = (int16_t)std::min(hh, 32767);
        }
    }
};

void empty_view(Sketch_window &w, int number) {
    char name[64];
    const char *pattern = fsid2str(1369);
    if (!pattern || !*pattern || !strstr(pattern, "%d")) pattern = "View %d";
    snprintf(name, sizeof name, pattern, number);
    memcpy(w.view.name, name, strnlen(name, sizeof w.view.name - 1));
    w.view.n_objects = 1;
    w.view.capacity = 20;
}

void take_defaults(Sketch_view_header &h, const Sketch_options &opt) {
    if (h.face[0]) return;
    h.background_colour = opt.background_colour;
    h.line_colour = opt.line_colour;
    h.fill_colour = opt.fill_colour;
    h.arrow_colour = opt.arrow_colour;
    h.initial_link_colour = opt.initial_link_colour;
    h.text_colour = opt.text_colour;
    h.point_size = opt.point_size;
    h.style_bits = opt.style_bits;
    memcpy(h.face, opt.face.data(), opt.face.size() < sizeof h.face - 1 ? opt.face.size() : sizeof h.face - 1);
}

}  // namespace

std::vector<std::string> sketch_view_names(Block_slot st) {
    std::vector<std::string> names;
    if (!st || !*st) return names;
    int n = model_header(st)->view_count;
    for (int k = 0; k < n; k++) {
        const Sketch_view_header *v = sketch_view_header(st, k);
        if (!v) break;
        names.emplace_back(v->name, strnlen(v->name, sizeof v->name));
    }
    return names;
}

int stindx2word(const Sketch_window &w, uint32_t symbol, bool allow_shadow) {
    int shadow = 0;
    for (size_t i = 1; i < w.items.size(); i++) {
        const Sketch_item &o = w.items[i];
        if (o.type != SKO_VARIABLE || o.ref != symbol) continue;
        if (o.word_flags & SKW_DEFINING) return (int)i;
        shadow = (int)i;
    }
    return allow_shadow ? shadow : 0;
}

// A packaged model shows as much of its views as its package's access
// level allows: from level 1 the arrows (its causal links) are hidden, from
// level 3 also every word below the top detail level, at level 5 all of it.
// The objects stay in the working copy, marked hidden.
namespace {
void hide_for_package(Sketch_window &w) {
    const Model_extension *ext = w.model && *w.model ? st_extension(w.model) : nullptr;
    if (!ext || !ext->from_package || ext->package_level == 0) return;
    const int access = ext->package_level;
    for (size_t i = 1; i < w.items.size(); i++) {
        Sketch_item &o = w.items[i];
        const bool hide = access >= 5 || (access >= 1 && o.is_arrow()) || (access >= 3 && (o.level & SK_LEVEL_MASK) > 0);
        if (hide) o.level |= SK_LEVEL_HIDDEN;
    }
}
}  // namespace

void model2view(Sketch_window &w, int view, int step, int raise_level, int mode, int keep_flags,
                const Sketch_options &options) {
    w.building = true;
    w.items.assign(1, Sketch_item());
    w.view = Sketch_view_header{};
    w.common = Sketch_view_header{};
    w.view_index = -1;
    w.new_slot = -1;
    w.common_number = 0;
    w.windowed_words = false;
    w.modified = false;
    Block_slot st = w.model;
    std::vector<std::string> names = sketch_view_names(st);
    int n = (int)names.size();
    int first_named = -1;
    for (int k = 0; k < n && first_named < 0; k++)
        if (!names[(size_t)k].empty()) first_named = k;

    int slot = n == 0 ? -1 : view >= n ? 0 : view;
    if (slot >= 0 && names[(size_t)slot].empty()) {
        int s = slot;
        if (step)
            while (s + step >= 1 && s + step < n && names[(size_t)s].empty()) s += step;
        slot = names[(size_t)s].empty() ? first_named : s;
    }
    if (slot < 0 || !st) {
        // No view to show: an empty working copy named after the first
        // free slot.
        int free_slot = n;
        for (int k = 0; k < n; k++)
            if (names[(size_t)k].empty()) {
                free_slot = k;
                break;
            }
        w.new_slot = free_slot;
        empty_view(w, free_slot + 1);
        take_defaults(w.view, options);
        w.bounds.reset();
        if (mode == 0) w.scale.origin_x = w.scale.origin_y = 0;
        w.building = false;
        return;
    }

    const Sketch_view_header header = *sketch_view_header(st, slot);
    w.view_index = slot;
    std::vector<Sketch_item> common_items, own_items;
    if (header.flags & 1) {
        w.common_number = -1;
    } else if (!(header.flags & 2)) {
        for (int k = 0; k < n; k++) {
            if (names[(size_t)k].empty() || !(sketch_view_header(st, k)->flags & 1)) continue;
            if (sketch_view_items(st, k, &common_items)) {
                w.common = *sketch_view_header(st, k);
                w.common_number = k + 1;
            } else {
                common_items.clear();
            }
            break;
        }
    }
    if (!sketch_view_items(st, slot, &own_items)) own_items.assign(1, Sketch_item());
    size_t n_common = common_items.empty() ? 0 : common_items.size() - 1;
    size_t total = 1 + n_common + (own_items.size() - 1);

    w.view = header;
    w.view.offsets = w.view.objects = 0;
    w.view.n_objects = (uint16_t)total;
    w.view.capacity = (uint16_t)std::min<size_t>(total + 20, SK_MAX_SLOTS);
    w.items.assign(total, Sketch_item());

    Builder b{w, options, st, std::vector<Sketch_item>(total), std::vector<std::vector<Sketch_cause>>(total),
              std::vector<uint8_t>(total, 0)};
    if (n_common) b.copy_words(common_items, 0, true, keep_flags);
    b.copy_words(own_items, n_common, false, keep_flags);
    b.check_attachments();
    b.keep_arrows();
    take_defaults(w.view, options);
    if (header.zoom == 5) {
        w.fit = true;
    } else if (header.zoom >= 10 && header.zoom <= 500) {
        w.fit = false;
        w.scale.zoom = header.zoom;
    }
    // Words are sized before words are added among them.
    for (Sketch_item &o : w.items) b.size_word(o);
    b.causes.resize(w.items.size());
    b.add_missing_causes(1 + n_common, mode, raise_level);
    b.measure_names();
    for (Sketch_item &o : w.items)
        if (o.is_arrow()) update_arrow(w.items, o, options.head);
    w.bounds = view_bounds(w.items);
    if (w.fit && w.client_width > 0 && w.client_height > 0) {
        w.scale = fit_sketch(w.bounds, w.client_width, w.client_height, w.common_number > 0);
    } else if (mode == 0) {
        // The top left, or further up and left when the diagram reaches
        // there: a view drawn at negative coordinates opens on its objects.
        constexpr int MARGIN = 10;
        w.scale.origin_x = w.bounds.empty() || w.bounds.min_x >= 0 ? 0 : (w.bounds.min_x - MARGIN) * w.scale.zoom / 100;
        w.scale.origin_y = w.bounds.empty() || w.bounds.min_y >= 0 ? 0 : (w.bounds.min_y - MARGIN) * w.scale.zoom / 100;
    }
    hide_for_package(w);
    w.building = false;
}

int view_step_start(const Sketch_window &w, int step) {
    const int count = w.model && *w.model ? model_header(w.model)->view_count : 0;
    const int shown = w.view_index >= 0 ? w.view_index : w.new_slot;
    const int next = shown + step;
    return shown < 0 || next < 0 || next >= count ? -1 : next;
}

// A quoted name as drawn: each \n in it a line break (the blanks around
// it dropped); other escapes stay for the name's display form to resolve.
static std::string name_with_breaks(const char *name) {
    std::string out;
    const bool quoted = name[0] == '"';
    for (const char *c = name; *c; c++) {
        if (quoted && c[0] == '\\' && c[1] == 'n') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += '\n';
            for (c++; c[1] == ' ';) c++;
            continue;
        }
        if (quoted && c[0] == '\\' && c[1]) out += *c++;
        out += *c;
    }
    return out;
}

std::string sketch_word_text(Block_slot st, const Sketch_item &o) {
    if (o.has_text()) {
        size_t bar = o.link == 0xFDFD ? o.text.find('|') : std::string::npos;
        return bar == std::string::npos ? o.text : o.text.substr(bar + 1);
    }
    if (o.type != SKO_VARIABLE || !sym_ok(st, o.ref)) return std::string();
    const Symbol_record *r = symbol_at(st, o.ref);
    return _vnameformat(name_with_breaks(symbol_name(st, o.ref)).c_str(), r->type, !(o.word_flags & SKW_DEFINING), 1);
}

int get_link_attributes(Block_slot st, uint32_t from_symbol, uint32_t to_symbol, int *thickness, uint32_t *colour,
                        int *sign) {
    int n = st && *st ? model_header(st)->view_count : 0;
    std::vector<Sketch_item> items;
    // The variable a word stands for; an attached valve stands for the
    // rate word after it.
    auto variable_of = [&](size_t slot) -> uint32_t {
        if (slot == 0 || slot >= items.size()) return 0;
        const Sketch_item &o = items[slot];
        if (attached_valve(o) && slot + 1 < items.size() && items[slot + 1].type == SKO_VARIABLE)
            return items[slot + 1].ref;
        return o.type == SKO_VARIABLE ? o.ref : 0;
    };
    for (int k = 0; k < n; k++) {
        if (!sketch_view_items(st, k, &items)) continue;
        for (size_t i = 1; i < items.size(); i++) {
            const Sketch_item &a = items[i];
            if (!a.is_arrow() || variable_of(a.from) != from_symbol || variable_of(a.to) != to_symbol) continue;
            *thickness = a.thickness;
            *colour = (a.style & 0x01) ? a.outline_colour : sketch_view_header(st, k)->arrow_colour;
            *sign = a.label == 1 ? (unsigned char)a.label_text.c_str()[0] : a.label;
            return 1;
        }
    }
    return 0;
}
