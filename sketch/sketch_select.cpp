// Selection of sketch objects by kind, rectangle and click; keys as commands.
#include "sketch/sketch_select.h"

#include <stdlib.h>

#include <algorithm>

namespace {

bool attached(const Sketch_item &o) { return (o.shape & SK_SHAPE_ATTACHED) != 0; }

// The partner of an attached word: a valve's rate word follows it, a rate
// word's valve precedes it. 0 for none.
size_t partner_of(const std::vector<Sketch_item> &items, size_t slot) {
    // The pair is known only by its neighbouring slots, for example a valve in slot 4 and its rate
    // word in slot 5. Reordering the items, or putting one between them, would break the pairing.
    const Sketch_item &o = items[slot];
    if (!attached(o)) return 0;
    if (o.type == SKO_VALVE && slot + 1 < items.size() && items[slot + 1].is_word()) return slot + 1;
    // Slot 0 holds no object, so a word in slot 1 has nothing before it to look at.
    if (o.type != SKO_VALVE && slot > 1 && items[slot - 1].type == SKO_VALVE) return slot - 1;
    return 0;
}

// Decides for one item whether a selection command takes it. Selecting all skips only deleted
// items; the other commands combine the type with the shape, word or arrow form bits.
bool kind_rule(const Sketch_item &o, int command) {
    bool variable = o.type == SKO_VARIABLE;
    int shape = o.shape & SK_SHAPE_MASK;
    switch (command) {
    case SKC_SELECT_ALL:
        return o.type != SKO_DELETED;
    case SKC_SELECT_PRIMARY:
        // This relies on the numeric order of the object types: whatever is numbered above
        // SKO_VARIABLE counts as primary. Variable words count only with the defining flag, and
        // the shadow rule below takes exactly those without it.
        return o.type > SKO_VARIABLE || (variable && (o.word_flags & SKW_DEFINING)) || o.is_arrow();
    case SKC_SELECT_AUXILIARIES:
        // Attached words are left to the flow rule and box words to the level rule, so a variable
        // word that is neither lands here.
        return variable && !attached(o) && shape != SK_SHAPE_LEVEL_BOX;
    case SKC_SELECT_LINKS:
        return o.is_arrow() && (o.form & SK_FORM_BITS) <= SK_FORM_POLYLINE;
    case SKC_SELECT_LEVELS:
        return variable && shape == SK_SHAPE_LEVEL_BOX;
    case SKC_SELECT_FLOWS:
        return o.type == SKO_VALVE || (o.is_word() && attached(o)) ||
               (o.is_arrow() && (o.form & SK_FORM_BITS) == SK_FORM_RIGHT_ANGLE);
    case SKC_SELECT_SHADOWS:
        return variable && !(o.word_flags & SKW_DEFINING);
    default:
        return false;
    }
}

}  // namespace

void Sketch_rect::order() {
    // A rectangle dragged up or to the left arrives with its sides swapped; the overlap tests need
    // left <= right and top <= bottom.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

void clear_selection(std::vector<Sketch_item> &items) {
    for (Sketch_item &o : items) o.flags &= (uint8_t)~SKF_SELECTED;
}

bool select_by_kind(std::vector<Sketch_item> &items, int command) {
    static const int kinds[] = {SKC_SELECT_ALL,    SKC_SELECT_PRIMARY, SKC_SELECT_AUXILIARIES, SKC_SELECT_LINKS,
                                SKC_SELECT_LEVELS, SKC_SELECT_FLOWS,   SKC_SELECT_SHADOWS};
    // An unknown command is turned away before anything is cleared, so the present selection
    // survives it. A known command returns true even when no item matches.
    if (std::find(std::begin(kinds), std::end(kinds), command) == std::end(kinds)) return false;
    clear_selection(items);
    for (size_t s = 1; s < items.size(); s++)
        if (kind_rule(items[s], command)) items[s].flags |= SKF_SELECTED;
    return true;
}

bool select_in_rect(std::vector<Sketch_item> &items, Sketch_rect r) {
    // The rectangle was passed by value, so ordering it does not change the caller's copy.
    r.order();
    bool any = false;
    for (size_t s = 1; s < items.size(); s++) {
        Sketch_item &o = items[s];
        bool hit = false;
        if (o.is_word()) {
            // Touching edges do not count: a word at x = 100 with half width 20 ends at 120 and is
            // missed by a rectangle whose left side is 120. The partner of a hit word is selected
            // even when it lies outside the rectangle.
            hit = o.x + o.half_width > r.left && o.x - o.half_width < r.right && o.y + o.half_height > r.top &&
                  o.y - o.half_height < r.bottom;
            if (hit)
                if (size_t p = partner_of(items, s)) items[p].flags |= SKF_SELECTED;
        } else if (o.is_arrow()) {
            // Only the arrow's stored points are tested, so a line that crosses the rectangle with
            // no point in or near it is not selected.
            for (const Sketch_point &q : o.points)
                if (q.x >= r.left - 3 && q.x <= r.right + 3 && q.y >= r.top - 3 && q.y <= r.bottom + 3) hit = true;
        }
        if (hit) {
            o.flags |= SKF_SELECTED;
            any = true;
        }
    }
    return any;
}

void select_word(std::vector<Sketch_item> &items, int slot) {
    // Clearing comes before the slot check, so a slot of 0 or one out of range simply deselects
    // everything.
    clear_selection(items);
    if (slot <= 0 || (size_t)slot >= items.size()) return;
    items[slot].flags |= SKF_SELECTED;
    if (size_t p = partner_of(items, slot)) items[p].flags |= SKF_SELECTED;
}

void toggle_word(std::vector<Sketch_item> &items, int slot) {
    if (slot <= 0 || (size_t)slot >= items.size()) return;
    items[slot].flags ^= SKF_SELECTED;
    bool on = items[slot].flags & SKF_SELECTED;
    // The partner takes over the word's new state instead of flipping its own, so the two agree
    // afterwards even if they differed before.
    if (size_t p = partner_of(items, slot))
        items[p].flags = on ? (items[p].flags | SKF_SELECTED) : (items[p].flags & ~SKF_SELECTED);
}

// Passing the last result as after walks through all words of the symbol. The search does not wrap
// round, and 0 can mean "none" because slot 0 is never an object.
int find_variable_word(const std::vector<Sketch_item> &items, uint32_t symbol, int after) {
    for (size_t s = (size_t)std::max(after, 0) + 1; s < items.size(); s++)
        if (items[s].type == SKO_VARIABLE && items[s].ref == symbol) return (int)s;
    return 0;
}

int selected_count(const std::vector<Sketch_item> &items) {
    int n = 0;
    // A deleted item is not counted even if its selected flag is still set.
    for (const Sketch_item &o : items)
        if (o.type != SKO_DELETED && (o.flags & SKF_SELECTED)) n++;
    return n;
}

int next_detail_level(const std::vector<Sketch_item> &items, int shown, bool up) {
    // The search starts from the end value and narrows towards shown. With levels 2, 5 and 9 in
    // use and 5 shown, up gives 9 and down gives 2; from 9, up finds nothing and stays at 17.
    int best = up ? 17 : 0;
    for (size_t s = 1; s < items.size(); s++) {
        const Sketch_item &o = items[s];
        if (!o.is_word() && !o.is_arrow()) continue;
        int l = o.level & SK_LEVEL_MASK;
        if (up && l > shown && l < best) best = l;
        if (!up && l < shown && l > best) best = l;
    }
    return best;
}

int sketch_key_command(int key, bool control) {
    // With control held, keys that are not listed give 0 and do not fall through to the plain
    // keys: control P prints, while P alone goes to the previous view.
    if (control) {
        switch (key) {
        case 'A': return SKC_SELECT_ALL;
        case 'C': return SKC_COPY;
        case 'P': return SKC_PRINT;
        case 'F': return SKC_FIND_VARIABLE;
        case 'W': return SKC_CLOSE;
        default: return 0;
        }
    }
    switch (key) {
    case '+': case '=': return SKC_ZOOM_200;
    case '1': return SKC_ZOOM_100;
    case '7': return SKC_ZOOM_75;
    case '-': case '5': return SKC_ZOOM_50;
    case 'F': case 'f': case '0': return SKC_ZOOM_FIT;
    case 'Z': case 'z': return SKC_ZOOM_TYPED;
    case 'N': case 'n': return SKC_NEXT_VIEW;
    case 'P': case 'p': return SKC_PREVIOUS_VIEW;
    case 'V': case 'v': return SKC_CHOOSE_VIEW;
    case 'M': case 'm': return SKC_SHOW_MORE;
    case 'L': case 'l': return SKC_SHOW_LESS;
    case 'R': case 'r': return SKC_REDRAW;
    // The 256 keeps virtual keys apart from characters, since 33 by itself is the code of '!'.
    case 256 + 33: return SKC_PREVIOUS_VIEW;  // page up
    case 256 + 34: return SKC_NEXT_VIEW;      // page down
    default: return 0;
    }
}
