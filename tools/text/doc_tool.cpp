// The Document tool: per variable its equations, units and range, comment,
// causes and uses, and in the variable's own listing its values in the
// first loaded run; for the variable alone, the diagram's variables or the
// whole model, in model, alphabetical, group or computation order,
// numbered when asked.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "model/analysis/units_check.h"
#include "model/analysis/units_expr.h"
#include "model/text/eq_output.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "model/text/doc_output.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_tree.h"

// Turns a loaded model into two kinds of text. document_text picks and orders the symbols, sets up
// the document output, has Doc_writer print each variable and group_heading each group, and
// returns the result through take_lines. The printed lines gather in EV in between, so the output
// must be set up before the first entry and emptied after the last. sector_text instead joins its
// string directly, with one function per group over the causes that lie outside it. Both read
// causes from trees one level deep. Names are looked up by the part before the bracket, and
// callers take 0 as no such variable.
uint32_t variable_symbol(Block_slot st, const std::string &name) {
    std::string base(name, 0, name.find('['));
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    return st ? _hfind(st, buf.data()) : 0;
}

namespace {

// The word is an offset into the model's comments block, and 0 means there is no comment. An
// offset at or beyond the block's capacity also gives null, so callers test the pointer first and
// then its first character. The result points into the block itself and holds only while that
// block stays as it is.
const char *comment_text(Block_slot st, uint32_t word) {
    if (!word) return nullptr;
    Block_slot c = st_block(model_header(st)->comments);
    if (!c || !*c || word >= block_header(c)->capacity) return nullptr;
    return (const char *)(*c + word);
}

// Applies the same bounds test as comment_text, here on the block of stored equation texts. A null
// result is an ordinary case: entry then prints the equation from its tree.
const uint8_t *lex_form(Block_slot st, uint32_t word) {
    if (!word) return nullptr;
    Block_slot l = st_block(model_header(st)->lex_forms);
    if (!l || !*l || word >= block_header(l)->capacity) return nullptr;
    return (const uint8_t *)(*l + word);
}


// The lines collected by the document output so far, joined.
std::string take_lines() {
    std::string out;
    for (Var_node *n = EV.doc_lines; n; n = n->next) out += std::string(n->text ? n->text : "") + "\n";
    // Head and tail are cleared together, so the next document starts with no lines and a second
    // call returns an empty string.
    EV.doc_lines = EV.doc_lines_tail = nullptr;
    return out;
}

// Prints the part of one variable through docprintf. It holds references to the input and the
// options, so both must outlive it. The numbers have to be filled in before the first entry,
// because an entry can cite a cause or use that is listed further on.
struct Doc_writer {
    const Tool_input &in;
    const Doc_options &o;
    std::vector<uint32_t> numbered;  // the listing's symbols in order, for numbers

    std::string number_of(uint32_t s) const {
        auto at = std::find(numbered.begin(), numbered.end(), s);
        // A symbol that is not in the listing, such as a cause nobody asked for, gets an empty
        // string. The callers then drop the blank after the number too.
        if (!o.numbering || at == numbered.end()) return "";
        // The width comes from the count plus one, so all numbers line up: 120 symbols give
        // "(001)" to "(120)", and 9 symbols already give two digits, "(01)".
        int digits = (int)std::to_string(numbered.size() + 1).size();
        char buf[32];
        snprintf(buf, sizeof buf, "(%0*d)", digits, (int)(at - numbered.begin()) + 1);
        return buf;
    }

    void entry(uint32_t s, bool own_listing) {
        Block_slot st = in.model;
        Symbol_record *rec = symbol_at(st, s);
        std::string number = number_of(s);
        if (!number.empty()) docprintf("%s\t", number.c_str());
        bool any = false;
        // The guard ends the walk after 10000 equations, so a chain that loops back on itself
        // cannot hang the tool.
        for (uint32_t e = rec->first_eq, guard = 10000; e && guard--; e = eq_record_at(st, e)->next) {
            if (any) docprintf("\n");
            // The equation as written; from its tree when no text is kept.
            if (const uint8_t *lex = lex_form(st, eq_record_at(st, e)->lex)) _output_lexeq(st, lex);
            else output_eq_record(st, e);
            any = true;
        }
        if (!any) docprintf("%s - ", tree_name(st, s).c_str());
        docprintf("\n");
        if (o.show_units && rec->type != SYM_STRING && rec->type != SYM_RANGE) {
            const char *units = model_hooks.units_text ? model_hooks.units_text(st, s) : nullptr;
            docprintf("Units: %s", units && *units ? units : "**undefined**");
            float lo, hi, step;
            // The record fields hold the bits of floats, so they are copied byte for byte; a plain
            // assignment would convert the number instead of reading it.
            memcpy(&lo, &rec->value_a, 4);
            memcpy(&hi, &rec->value_b, 4);
            memcpy(&step, &rec->range_step, 4);
            // One known bound or a positive step is enough to show the range, and a missing bound
            // prints as a question mark. With a low of 0, no high and a step of 0.5 the text is "
            // [0,?,0.5]". Constants and lookups get no range.
            bool ranged = rec->type != SYM_RANGE && (!is_missing_value(lo) || !is_missing_value(hi) || step > 0) && rec->type <= SYM_LOOKUP &&
                          rec->type != SYM_CONSTANT && rec->type != SYM_CONSTANT_EQ && rec->type != SYM_LOOKUP;
            if (ranged) {
                docprintf(" [");
                if (is_missing_value(lo)) docprintf("?,");
                else docprintf("%g,", (double)lo);
                if (is_missing_value(hi)) docprintf("?");
                else docprintf("%g", (double)hi);
                if (step > 0) docprintf(",%g", (double)step);
                docprintf("]");
            }
            docprintf("\n");
        }
        if (o.show_comments)
            if (const char *c = comment_text(st, rec->comment); c && *c) mline_docprintf(c, 2, 0), docprintf("\n");
        if (own_listing && o.own_values && !in.runs.empty()) {
            for (const std::string &e : variable_elements(st, tree_name(st, s))) {
                // Values come from the first loaded run only. When the axis has no current time, a
                // null pointer is passed instead of t, so the missing value never goes in as a
                // time.
                float v = 0, t = (float)in.axis_current;
                int got = one_val(e.c_str(), "Time", in.runs[0], &v, is_missing_value(in.axis_current) ? nullptr : &t, 0);
                if (got > 0 && !is_missing_value(v)) docprintf("     %s=%g\n", e.c_str(), (double)v);
                else docprintf("     %s=---\n", e.c_str());
            }
        }
        // Comments on causes may appear in any listing, but their values only in the variable's
        // own one. The tree is built one level deep, so these are the direct causes.
        if (o.cause_comments || (own_listing && o.cause_values)) {
            Tree_walk w = tree_walk(st);
            Tree_node causes = build_var_tree(w, s, 1, false);
            for (const Tree_node &c : causes.children) {
                std::string name = tree_name(st, c.symbol);
                std::string num = number_of(c.symbol);
                docprintf("     %s%s%s - ", num.c_str(), num.empty() ? "" : " ", name.c_str());
                if (own_listing && o.cause_values && !in.runs.empty()) {
                    float v = 0;
                    if (one_val(name.c_str(), "Time", in.runs[0], &v, nullptr, 0) > 0 && !is_missing_value(v))
                        docprintf(" %s=%g", name.c_str(), (double)v);
                    else
                        docprintf(" %s=---", name.c_str());
                }
                // The start column tells the wrapper how much of the line is used: the name plus
                // 9, which is the five leading blanks, the " - " and the blank printed just before
                // the comment.
                if (o.cause_comments)
                    if (const char *cm = comment_text(st, symbol_at(st, c.symbol)->comment); cm && *cm)
                        docprintf(" "), _wrap_printf((int)name.size() + 9, cm, 2, 0);
                docprintf("\n");
            }
        }
        if (o.show_uses && rec->type != SYM_RANGE) {
            Tree_walk w = tree_walk(st);
            Tree_node uses = build_var_tree(w, s, 1, true);
            if (!uses.children.empty()) {
                docprintf("Used by\n");
                for (const Tree_node &c : uses.children) {
                    std::string num = number_of(c.symbol);
                    docprintf("     %s%s%s\n", num.c_str(), num.empty() ? "" : " ", tree_name(st, c.symbol).c_str());
                }
            }
        }
        docprintf("\n");
    }
};

// The listed symbols by group: each group (name order) before its members
// in name order, then the symbols of no group shown.
std::vector<uint32_t> by_group(Block_slot st, const std::vector<uint32_t> &listed) {
    std::vector<uint32_t> groups, out;
    for (uint32_t i = symbol_walk_first(); st_valid_symbol(st, i); i = symbol_walk_next(i))
        if (symbol_at(st, i)->name && symbol_at(st, i)->type == SYM_GROUP && symbol_name(st, i)) groups.push_back(i);
    auto by_name = [st](uint32_t a, uint32_t b) { return strcasecmp(symbol_name(st, a), symbol_name(st, b)) < 0; };
    std::sort(groups.begin(), groups.end(), by_name);
    std::vector<uint32_t> rest = listed;
    std::sort(rest.begin(), rest.end(), by_name);
    // Runs parallel to rest and marks the symbols already placed under a group, so the last loop
    // can pick up what remains.
    std::vector<bool> done(rest.size(), false);
    for (uint32_t g : groups) {
        size_t first = out.size();
        for (size_t k = 0; k < rest.size(); k++)
            if (!done[k] && symbol_at(st, rest[k])->group == g) {
                // The group goes in just before its first member, when nothing has been added
                // since first was taken. A group with no listed member therefore gets no heading.
                if (out.size() == first) out.push_back(g);
                out.push_back(rest[k]);
                done[k] = true;
            }
    }
    for (size_t k = 0; k < rest.size(); k++)
        if (!done[k]) out.push_back(rest[k]);
    return out;
}

// The listed symbols in computation order: each after the symbols its
// equations use; data first, then levels and initials, then the rest.
std::vector<uint32_t> by_computation(Block_slot st, const std::vector<uint32_t> &listed) {
    // Sorting by name first makes the result repeatable: symbols that do not depend on each other
    // come out alphabetically. If C uses B and B uses A, the visit to A, B or C still yields A, B,
    // C.
    std::vector<uint32_t> sorted = listed, order;
    std::sort(sorted.begin(), sorted.end(),
              [st](uint32_t a, uint32_t b) { return strcasecmp(symbol_name(st, a), symbol_name(st, b)) < 0; });
    std::vector<uint8_t> mark;  // 1 in progress, 2 done
    auto mark_of = [&](uint32_t s) -> uint8_t & {
        // Causes can have higher numbers than the symbols seen so far, so the marks grow on
        // demand. The returned reference may dangle after the next call, so it is used at once and
        // not kept.
        if (mark.size() <= s) mark.resize((size_t)s + 1, 0);
        return mark[s];
    };
    Tree_walk w = tree_walk(st);
    // Depth first over the causes, without recursion (long chains stay safe).
    auto visit = [&](uint32_t start) {
        if (mark_of(start)) return;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> stack;
        auto push = [&](uint32_t s) {
            // The mark is set before the causes are looked at. In a loop of equations the symbol
            // is then met as already marked and not pushed again, so the walk ends.
            mark_of(s) = 1;
            Tree_walk fresh = w;
            // A level is computed from its initial value; its rate acts on the next step.
            if (symbol_at(st, s)->type == SYM_LEVEL) fresh.enter_arguments = false;
            Tree_node causes = build_var_tree(fresh, s, 1, false);
            std::vector<uint32_t> next;
            // The causes are stored in reverse because they are taken from the back, which visits
            // them in the order of the tree.
            for (auto it = causes.children.rbegin(); it != causes.children.rend(); ++it) next.push_back(it->symbol);
            stack.emplace_back(s, std::move(next));
        };
        push(start);
        while (!stack.empty()) {
            auto &top = stack.back();
            if (!top.second.empty()) {
                // The cause is copied out before push is called, since a growing stack can move
                // its entries and leave top dangling.
                uint32_t c = top.second.back();
                top.second.pop_back();
                if (!mark_of(c)) push(c);
                continue;
            }
            // A symbol joins the order only once its list of causes is used up, which is what puts
            // it after them.
            mark_of(top.first) = 2;
            order.push_back(top.first);
            stack.pop_back();
        }
    };
    auto type_of = [st](uint32_t s) { return symbol_at(st, s)->type; };
    // The passes can overlap freely, because visit returns at once for a symbol that has a mark. A
    // pass also brings in the causes of its symbols, whatever their type.
    for (uint32_t s : sorted)
        if (type_of(s) == SYM_DATA || type_of(s) == 6) visit(s);
    for (uint32_t s : sorted)
        if (type_of(s) == SYM_LEVEL || type_of(s) == SYM_INITIAL) visit(s);
    for (uint32_t s : sorted) visit(s);
    // Only what was asked for, in the order found.
    std::vector<bool> wanted;
    for (uint32_t s : listed) {
        if (wanted.size() <= s) wanted.resize((size_t)s + 1, false);
        wanted[s] = true;
    }
    std::vector<uint32_t> out;
    // The order also holds causes that were walked through but not listed, and these are dropped
    // here. Each symbol was added once, so the result has no duplicates.
    for (uint32_t s : order)
        if (s < wanted.size() && wanted[s]) out.push_back(s);
    return out;
}

// A group's heading: its name between lines of asterisks, then its comment.
void group_heading(Block_slot st, uint32_t g) {
    const std::string stars(32, '*');
    docprintf("%s\n   %s\n%s\n", stars.c_str(), symbol_name(st, g), stars.c_str());
    if (const char *c = comment_text(st, symbol_at(st, g)->comment); c && *c) {
        docprintf("\t\t");
        mline_docprintf(c, 2, 0);
        docprintf("\n");
    }
    docprintf("\n");
}

}  // namespace

std::string document_text(const Tool_input &in, const Doc_options &o) {
    Block_slot st = in.model;
    if (!st) return std::string();
    if (!model_hooks.units_text) units_text_hook_setup();
    std::vector<uint32_t> list;
    // The diagram's variables (none there: the variable alone).
    std::vector<uint32_t> view;
    for (const std::string &name : view_selection(o.view_choice, in.variable))
        if (uint32_t v = variable_symbol(st, name)) view.push_back(v);
    // With a diagram's list or the whole model, entries leave out the values that belong to a
    // variable's own listing.
    const bool many = o.all_variables || !view.empty();
    if (!many) {
        uint32_t s = variable_symbol(st, in.variable);
        if (!s) return std::string();
        list.push_back(s);
    } else {
        for (uint32_t i = symbol_walk_first(); st_valid_symbol(st, i); i = symbol_walk_next(i)) {
            Symbol_record *r = symbol_at(st, i);
            const char *name = r->name ? symbol_name(st, i) : nullptr;
            // Symbols without a name or an equation, names that begin with '#' and the time base
            // are left out. The test for a first equation also matters to the default order below,
            // which reads that equation's record for its sort key.
            if (!name || !*name || name[0] == '#' || !r->first_eq || i == GV.time_base) continue;
            if (!view.empty() && std::find(view.begin(), view.end(), i) == view.end()) continue;
            list.push_back(i);
        }
        if (o.order == 1)
            std::sort(list.begin(), list.end(), [st](uint32_t a, uint32_t b) {
                return strcasecmp(symbol_name(st, a), symbol_name(st, b)) < 0;
            });
        else if (o.order == 2)
            list = by_group(st, list);
        else if (o.order == 3)
            list = by_computation(st, list);
        else
            std::stable_sort(list.begin(), list.end(), [st](uint32_t a, uint32_t b) {
                return eq_record_at(st, symbol_at(st, a)->first_eq)->spare < eq_record_at(st, symbol_at(st, b)->first_eq)->spare;
            });
    }
    // The width is held between 20 and 1000, so a setting of 5 wraps at 20 and one of 5000 at
    // 1000.
    int width = std::max(20, std::min(o.line_width, 1000));
    init_docprintf(2 * width + 30, width, 0, DOC_TO_LIST, nullptr, nullptr);
    // Routes everything written through this printer, the wrapped comments among it, into the same
    // document lines as the direct docprintf calls.
    GV.units_printer = docprintf;
    Doc_writer w{in, o, {}};
    // Groups head their members and take no number.
    if (o.numbering)
        for (uint32_t s : list)
            if (symbol_at(st, s)->type != SYM_GROUP) w.numbered.push_back(s);
    for (uint32_t s : list) {
        if (symbol_at(st, s)->type == SYM_GROUP) group_heading(st, s);
        else w.entry(s, !many);
    }
    if (!many) docprintf("%s\n", std::string(62, '*').c_str());
    return take_lines();
}

std::string sector_name(const char *group_name) {
    // Groups stored as ".Money.Flow" lose their leading dot.
    std::string name = group_name ? group_name : "";
    if (!name.empty() && name[0] == '.') name.erase(0, 1);
    // The remaining dots become blanks, so ".Money.Flow" ends as "Money Flow sector" inside double
    // quotes.
    std::replace(name.begin(), name.end(), '.', ' ');
    return "\"" + name + " sector\"";
}

std::string sector_text(Block_slot st) {
    if (!st) return std::string();
    // Groups and their members in name order.
    std::vector<uint32_t> sorted;
    for (uint32_t i = symbol_walk_first(); st_valid_symbol(st, i); i = symbol_walk_next(i))
        if (symbol_at(st, i)->name && symbol_name(st, i)) sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end(),
              [st](uint32_t a, uint32_t b) { return strcasecmp(symbol_name(st, a), symbol_name(st, b)) < 0; });
    // Marks the symbols that are used by a group other than their own. It is indexed by symbol
    // number and grows below when a cause has a higher one, so the last loop checks the size
    // before it reads.
    std::vector<bool> across(sorted.empty() ? 0 : sorted.back() + 1);
    auto group_of = [st](uint32_t s) { return symbol_at(st, s)->group; };
    std::string out;
    bool any_group = false;
    for (uint32_t g : sorted) {
        if (symbol_at(st, g)->type != SYM_GROUP) continue;
        std::vector<uint32_t> list;
        bool members = false;
        for (uint32_t s : sorted) {
            const Symbol_record *r = symbol_at(st, s);
            if (r->group != g || s == g || r->type == 0 || r->type == SYM_MACRO || !r->first_eq) continue;
            members = true;
            Tree_walk w = tree_walk(st);
            for (const Tree_node &c : build_var_tree(w, s, 1, false).children) {
                uint8_t t = symbol_at(st, c.symbol)->type;
                // Only causes from outside the group count as its inputs; elements and ranges are
                // subscripts, not variables, and are passed over.
                if (group_of(c.symbol) == g || t == SYM_ELEMENT || t == SYM_RANGE) continue;
                if (std::find(list.begin(), list.end(), c.symbol) != list.end()) continue;
                list.push_back(c.symbol);
                if (c.symbol >= across.size()) across.resize(c.symbol + 1);
                across[c.symbol] = true;
            }
        }
        // A group without variables (the model's own one, when every
        // variable is in a group of its own) is no sector.
        if (!members) continue;
        any_group = true;
        out += sector_name(symbol_name(st, g)) + " = A FUNCTION OF(\n";
        for (size_t k = 0; k < list.size(); k++)
            out += std::string(symbol_name(st, list[k])) + (k + 1 < list.size() ? ",\n" : "\n");
        out += ")~~|\n";
    }
    if (!any_group) return std::string();
    // The second half links the sectors: each variable used across groups becomes a function of
    // its home sector, while the first half made the sectors functions of such variables.
    for (uint32_t s : sorted) {
        if (s >= across.size() || !across[s]) continue;
        uint32_t g = group_of(s);
        // A symbol with no valid group still gets its line, with nothing between the parentheses.
        std::string sector = g && st_valid_symbol(st, g) ? sector_name(symbol_name(st, g)) : std::string();
        out += std::string(symbol_name(st, s)) + " = A FUNCTION OF(" + sector + ")~~|\n";
    }
    return out;
}
