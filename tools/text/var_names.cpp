// Element names of variables under the subscript selection, and the
// wildcard match of names. See var_names.h.
#include "tools/text/var_names.h"

#include <string.h>

#include <algorithm>

#include "model/analysis/analysis.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

// Turns variable names into element names and chart labels, and matches names against wildcard
// patterns. A written name is split into base and subscripts, looked up in the model and given one
// list of element symbols per dimension; the lists are then multiplied out into strings. The
// selection is shared state, a flag bit on the element symbols, so results depend on what was
// selected before the call. A name that does not fit comes back as written from the expanding
// functions, while _bld_sub_str reports it through v_error and returns false.
enum : int { MSG_NO_VARIABLE = 2163, MSG_BAD_SUBSCRIPTS = 2164, MSG_NOT_SUBSCRIPT = 2165, MSG_NONE_SELECTED = 2166 };
// More names than this are not listed (a product of large ranges).
constexpr uint64_t MAX_NAMES = 10000000;

uint32_t find(Block_slot model, const std::string &name) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    // A null model or an empty name gives 0, which callers take as not found.
    return model && !name.empty() ? _hfind(model, buf.data()) : 0;
}

uint8_t type_of(Block_slot model, uint32_t symbol) { return sym_ok(model, symbol) ? symbol_at(model, symbol)->type : 0; }

int dimensions(Block_slot model, uint32_t symbol, const Shape_record **shape) {
    *shape = sym_ok(model, symbol) ? shape_at(model, symbol_at(model, symbol)->shape) : nullptr;
    // The cap equals the number of subscripts split keeps. Scalars and invalid symbols both give
    // 0, so a caller that must tell them apart has to ask sym_ok.
    return *shape ? (int)std::min<uint32_t>((*shape)->n_dims, 8) : 0;
}

// The elements a subscript stands for: an element itself, a range its
// elements (only the selected ones when asked).
std::vector<uint32_t> subscript_elements(Block_slot model, uint32_t subscript, bool selected_only) {
    // A single element is returned even when it is not selected; the selection narrows ranges
    // only.
    if (type_of(model, subscript) == SYM_ELEMENT) return {subscript};
    std::vector<uint32_t> out;
    for (uint32_t e : range_elements(model, subscript))
        if (!selected_only || element_selected(model, e)) out.push_back(e);
    return out;
}

// Every combination of one element per list, the last list fastest: the
// element names joined by ",".
std::vector<std::string> combinations(Block_slot model, const std::vector<std::vector<uint32_t>> &lists) {
    uint64_t total = 1;
    for (const auto &l : lists) {
        total *= l.size();
        // Testing inside the loop keeps total small before the next multiplication, so the 64-bit
        // product cannot wrap.
        if (total == 0 || total > MAX_NAMES) return {};
    }
    std::vector<std::string> out;
    out.reserve((size_t)total);
    std::vector<size_t> at(lists.size(), 0);
    for (uint64_t i = 0; i < total; i++) {
        std::string joined;
        for (size_t k = 0; k < lists.size(); k++) {
            if (k) joined += ",";
            joined += symbol_name(model, lists[k][at[k]]);
        }
        out.push_back(std::move(joined));
        // Counts up like an odometer. With lists of 2 and 3 elements, at runs 0,0 then 0,1 then
        // 0,2; the next step takes the last place to 3, resets it to 0 and carries, giving 1,0.
        for (size_t k = lists.size(); k-- > 0;) {
            if (++at[k] < lists[k].size()) break;
            at[k] = 0;
        }
    }
    return out;
}

struct Split {
    std::string base;
    std::vector<std::string> subs;
    bool ok = false;
};
Split split(const std::string &text) {
    Split s;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    Vname_parts parts{};
    if (!_splitup_vname(buf.data(), &parts, 0, 0) || !parts.base || parts.syntax_error) return s;
    s.base = parts.base;
    // A missing subscript is kept as an empty string, so the count stays right and find later
    // gives 0 for it.
    for (int k = 0; k < parts.n_subs && k < 8; k++) s.subs.push_back(parts.subs[k] ? parts.subs[k] : "");
    s.ok = true;
    return s;
}

// The length of the character at p (1 for a byte that starts none).
int char_length(const char *p) {
    int len = 0;
    utf8_to_unicode(p, 0, &len);
    // Never below 1, so the matching loop in substrmatch moves forward on malformed bytes too.
    return len > 0 ? len : 1;
}

// In a model some of whose elements have no equation: with the option
// that hides them, the names of elements without a value are left out;
// when no name is left, the variable's first element that has a value
// stands for it.
std::vector<std::string> sparse_names(Block_slot model, uint32_t symbol, std::vector<std::string> names) {
    if (!(model_header(model)->flags & MODEL_SPARSE)) return names;
    const uint8_t *kinds = (const uint8_t *)handle_id_get(model_header(model)->slot_kinds);
    if (EV.advanced_opt[2])
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const std::string &n) {
                                       uint32_t offset = 0;
                                       return var_type_off(model, n.c_str(), nullptr, &offset, 0, 0) == 0;
                                   }),
                    names.end());
    // An empty list also reaches the search below when it arrived empty, as from _bld_var_str for
    // a dimension without selected elements, whatever the option says.
    if (!names.empty() || !kinds) return names;
    const uint32_t first = symbol_at(model, symbol)->value_off, total = symbol_total(model, symbol),
                   slots = model_header(model)->n_level_slots + model_header(model)->n_other_slots;
    // The 64-bit sum keeps first + i from wrapping past the bound. With first 10 and kinds[12] the
    // first nonzero entry, element 2 of the variable is named.
    for (uint32_t i = 0; i < total && (uint64_t)first + i < slots; i++)
        if (kinds[first + i]) return {_fullname(model, symbol, i)};
    return names;
}

}  // namespace

std::vector<uint32_t> range_elements(Block_slot model, uint32_t range) {
    Range_view v;
    if (!model || !sym_ok(model, range) || !range_view(model, symbol_range_list(model, range), &v)) return {};
    std::vector<uint32_t> out;
    // Entries that are not valid symbols are dropped, so callers can pass the results to symbol_at
    // without another test.
    for (uint32_t i = 0; i < v.n; i++)
        if (sym_ok(model, v.elements[i])) out.push_back(v.elements[i]);
    return out;
}

bool element_selected(Block_slot model, uint32_t element) {
    return sym_ok(model, element) && (symbol_at(model, element)->flags & SUBSCRIPT_SELECTED);
}

// Changes one bit and leaves the symbol's other flags alone: the mask for clearing is 0xFFFD. An
// invalid element is ignored.
void set_element_selected(Block_slot model, uint32_t element, bool selected) {
    if (!sym_ok(model, element)) return;
    Symbol_record *s = symbol_at(model, element);
    if (selected)
        s->flags |= SUBSCRIPT_SELECTED;
    else
        s->flags &= (uint16_t)~SUBSCRIPT_SELECTED;
}

std::vector<uint32_t> primary_ranges(Block_slot model) {
    std::vector<uint32_t> out;
    const uint32_t *sorted = model ? st_sorted(model) : nullptr;
    uint32_t n = sorted ? model_header(model)->n_symbols : 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t p = sorted[i];
        // A range that belongs to another range's family is left out, because its family range is
        // not itself.
        if (type_of(model, p) == SYM_RANGE && symbol_family_range(model, p) == p) out.push_back(p);
    }
    return out;
}

void default_subscript_selection(Block_slot model) {
    for (uint32_t range : primary_ranges(model)) {
        std::vector<uint32_t> elements = range_elements(model, range);
        bool any = false;
        for (uint32_t e : elements) any = any || element_selected(model, e);
        // One selected element is enough to leave a range as it is, so calling this again does not
        // disturb a choice already made.
        if (!any && !elements.empty()) set_element_selected(model, elements[0], true);
    }
}

// After a call with false, the ranges covered give no elements in the selected-only modes until
// something is selected again.
void select_every_subscript(Block_slot model, bool selected) {
    for (uint32_t range : primary_ranges(model))
        for (uint32_t e : range_elements(model, range)) set_element_selected(model, e, selected);
}

std::vector<std::string> _bld_var_str(Block_slot model, uint32_t symbol, const std::string &base, int mode,
                                      const std::vector<uint32_t> &choice) {
    const Shape_record *shape = nullptr;
    int dims = dimensions(model, symbol, &shape);
    // This test must come before the scalar case: an invalid symbol has 0 dimensions too and would
    // otherwise return the base name.
    if (!sym_ok(model, symbol)) return {};
    if (dims == 0) return {base};
    std::vector<bool> used(choice.size(), false);
    std::vector<std::vector<uint32_t>> lists((size_t)dims);
    for (int k = 0; k < dims; k++) {
        uint32_t range = shape->ranges[k], family = symbol_family_range(model, range), source = range;
        // Entries of choice are matched by family, not by position. For a variable over A and B
        // with choice b1, a1, the first dimension skips b1 and takes a1, and the second takes b1.
        // The used marks let a variable with two dimensions of one family take two different
        // entries.
        for (size_t i = 0; i < choice.size(); i++)
            if (!used[i] && family && symbol_family_range(model, choice[i]) == family) {
                used[i] = true;
                source = choice[i];
                break;
            }
        // Under NAMES_ALL a chosen element is widened to the dimension's whole range, while a
        // chosen range is kept.
        if (mode == NAMES_ALL && type_of(model, source) != SYM_RANGE) source = range;
        lists[(size_t)k] = subscript_elements(model, source, mode == NAMES_SELECTED);
        if (lists[(size_t)k].empty()) return sparse_names(model, symbol, {});
    }
    std::vector<std::string> out = combinations(model, lists);
    for (std::string &s : out) s = base + "[" + s + "]";
    return sparse_names(model, symbol, std::move(out));
}

std::vector<std::string> _expand_var_name(Block_slot model, const std::string &text, int mode) {
    Split s = split(text);
    uint32_t symbol = s.ok ? find(model, s.base) : 0;
    // A text that split could not parse has no subscripts and no symbol, so it also leaves here
    // unchanged.
    if (s.subs.empty()) {
        if (mode == NAMES_ALL && symbol) return _bld_var_str(model, symbol, s.base, NAMES_ALL);
        return {text};
    }
    const Shape_record *shape = nullptr;
    if (!symbol || dimensions(model, symbol, &shape) != (int)s.subs.size()) return {text};
    std::vector<uint32_t> choice;
    for (const std::string &sub : s.subs) {
        uint32_t c = find(model, sub);
        uint8_t type = type_of(model, c);
        if (type != SYM_RANGE && type != SYM_ELEMENT) return {text};
        choice.push_back(c);
    }
    // Each subscript must belong to a dimension of the variable.
    std::vector<bool> taken(choice.size(), false);
    // Pairs dimensions and subscripts one to one, in any order. For a variable over A and B,
    // [a1,a1] fails: the first a1 is taken for A, and the second does not belong to B. The same
    // first-unused rule in _bld_var_str then finds these pairs again.
    for (int k = 0; k < (int)s.subs.size(); k++) {
        uint32_t family = symbol_family_range(model, shape->ranges[k]);
        bool found = false;
        for (size_t i = 0; i < choice.size() && !found; i++)
            if (!taken[i] && symbol_family_range(model, choice[i]) == family) taken[i] = found = true;
        if (!found) return {text};
    }
    // With written subscripts NAMES_ALL acts as NAMES_WRITTEN, so a written element is not widened
    // to its range.
    return _bld_var_str(model, symbol, s.base, mode ? NAMES_WRITTEN : NAMES_SELECTED, choice);
}

std::vector<std::string> shown_elements(Block_slot model, const std::string &name) {
    if (name.find('[') != std::string::npos) return _expand_var_name(model, name, NAMES_SELECTED);
    uint32_t symbol = find(model, name);
    if (!symbol) return {name};
    // A bare name cannot go through _expand_var_name, which in this mode would return it
    // unexpanded.
    return _bld_var_str(model, symbol, name, NAMES_SELECTED);
}

// Finds the shown elements per dimension, then cuts the name into a fixed prefix, a varying middle
// and a fixed suffix. For y[a1,B,c1] with B holding b1, b2, b3 and b2 unselected, the prefix is
// "y[a1,", the generic label "B", the suffix ",c1]", the labels b1 and b3, and the values 0 and 2.
// The contents of out count only after true, since a late failure leaves it partly filled.
bool _bld_sub_str(Block_slot model, const std::string &name, Sub_strings *out) {
    *out = Sub_strings();
    Split s = split(name);
    uint32_t symbol = s.ok ? find(model, s.base) : 0;
    // Relies on the order of the type constants: SYM_ELEMENT and the types numbered above it are
    // refused as variables.
    if (!symbol || type_of(model, symbol) >= SYM_ELEMENT) {
        v_error(8, fsid2str(MSG_NO_VARIABLE), name.c_str());
        return false;
    }
    const Shape_record *shape = nullptr;
    int dims = dimensions(model, symbol, &shape);
    if (dims == 0) {
        if (!s.subs.empty()) {
            v_error(8, fsid2str(MSG_BAD_SUBSCRIPTS), name.c_str());
            return false;
        }
        out->generic = s.base;
        // Prefix and suffix stay empty, so title() gives the plain base name.
        out->labels = out->elements = {s.base};
        return true;
    }
    if (!s.subs.empty() && (int)s.subs.size() != dims) {
        v_error(8, fsid2str(MSG_BAD_SUBSCRIPTS), name.c_str());
        return false;
    }
    std::vector<std::vector<uint32_t>> lists((size_t)dims);
    std::vector<uint32_t> ranges((size_t)dims);
    for (int k = 0; k < dims; k++) {
        uint32_t source = shape->ranges[k];
        if (!s.subs.empty()) {
            source = find(model, s.subs[(size_t)k]);
            uint8_t type = type_of(model, source);
            if (!source) {
                v_error(8, fsid2str(MSG_BAD_SUBSCRIPTS), name.c_str());
                return false;
            }
            if (type != SYM_RANGE && type != SYM_ELEMENT) {
                v_error(8, fsid2str(MSG_NOT_SUBSCRIPT), s.subs[(size_t)k].c_str());
                v_error(8, fsid2str(MSG_NONE_SELECTED), s.base.c_str());
                return false;
            }
            // Subscripts are compared by position here, unlike in _expand_var_name, so a swapped
            // order is refused.
            if (symbol_family_range(model, source) != symbol_family_range(model, shape->ranges[k])) {
                v_error(8, fsid2str(MSG_BAD_SUBSCRIPTS), name.c_str());
                return false;
            }
        }
        // For a written element the dimension's own range is remembered, because the generic label
        // may need a range name.
        ranges[(size_t)k] = type_of(model, source) == SYM_RANGE ? source : shape->ranges[k];
        lists[(size_t)k] = subscript_elements(model, source, true);
        if (lists[(size_t)k].empty()) {
            v_error(8, fsid2str(MSG_NONE_SELECTED), s.base.c_str());
            return false;
        }
    }
    // The varying part runs from the first to the last dimension with more
    // than one element (the last dimension when none has more).
    int first = -1, last = -1, varying = 0;
    for (int k = 0; k < dims; k++)
        if (lists[(size_t)k].size() > 1) {
            if (first < 0) first = k;
            last = k;
            varying++;
        }
    if (first < 0) first = last = dims - 1;
    out->varying_range = varying == 1 ? ranges[(size_t)first] : 0;
    if (out->varying_range) {
        const std::vector<uint32_t> all = range_elements(model, out->varying_range);
        // A list with several elements came from this same range, so the search finds every one of
        // them.
        for (uint32_t e : lists[(size_t)first])
            out->values.push_back((double)(std::find(all.begin(), all.end(), e) - all.begin()));
    }
    out->prefix = s.base + "[";
    // Dimensions before first and after last hold exactly one element, which is why index 0 is
    // enough.
    for (int k = 0; k < first; k++) out->prefix += std::string(symbol_name(model, lists[(size_t)k][0])) + ",";
    out->suffix.clear();
    for (int k = last + 1; k < dims; k++) out->suffix += std::string(",") + symbol_name(model, lists[(size_t)k][0]);
    out->suffix += "]";
    std::vector<std::vector<uint32_t>> middle(lists.begin() + first, lists.begin() + last + 1);
    for (int k = first; k <= last; k++) {
        if (k > first) out->generic += ",";
        // A fixed dimension between two varying ones shows its element name. The first one shows
        // its range name even when nothing varies: for x over A with just a1 selected, the title
        // is x[A] and the label a1.
        out->generic += lists[(size_t)k].size() > 1 || k == first ? symbol_name(model, ranges[(size_t)k])
                                                                   : symbol_name(model, lists[(size_t)k][0]);
    }
    out->labels = combinations(model, middle);
    // No list is empty at this point, so labels can be empty only when the product went over
    // MAX_NAMES.
    if (out->labels.empty()) {
        v_error(8, fsid2str(MSG_NONE_SELECTED), s.base.c_str());
        return false;
    }
    for (const std::string &l : out->labels) out->elements.push_back(out->prefix + l + out->suffix);
    return true;
}

// Walks text and pattern together and goes back to the latest "*" on a mismatch; earlier ones need
// no second try. For "abcb" against "*b", the "*" first takes "a" and "b" matches, but "c" is left
// over, so the "*" grows to "ab", then "abc", and the last "b" completes the match.
bool substrmatch(const char *text, const char *pattern) {
    if (!text || !pattern) return false;
    std::string upper = pattern;
    wordup(&upper[0]);
    const char *p = upper.c_str(), *t = text;
    // Where the last "*" stood in the pattern and the text it took so far.
    const char *star = nullptr, *star_text = nullptr;
    while (*t) {
        if (*p == '*') {
            while (*p == '*') p++;
            // star points past the whole run of "*", and star_text starts with the run having
            // taken nothing.
            star = p;
            star_text = t;
            continue;
        }
        // Text and pattern advance by separate byte counts, because a letter and its upper-case
        // form can differ in UTF-8 length.
        int taken = 0, step = 0;
        if (*p == '?') {
            taken = char_length(t);
            step = 1;
        } else if (*p) {
            taken = utf8_nccharmatch(upper.c_str(), (int)(p - upper.c_str()), text, (int)(t - text));
            step = char_length(p);
        }
        if (taken > 0) {
            p += step;
            t += taken;
            continue;
        }
        if (!star) return false;
        // The "*" takes one more character and the match starts again.
        star_text += char_length(star_text);
        t = star_text;
        p = star;
    }
    while (*p == '*' || *p == '?') p++;
    return *p == 0;
}
