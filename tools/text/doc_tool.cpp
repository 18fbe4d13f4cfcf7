// The Document tool: per variable its equations, units and range, comment,
// causes and uses, and in the variable's own listing its values in the
// first loaded run; for the variable alone or the whole model, in model or
// alphabetical order, numbered when asked.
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

namespace {

const char *comment_text(Block_slot st, uint32_t word) {
    if (!word) return nullptr;
    Block_slot c = st_block(model_header(st)->comments);
    if (!c || !*c || word >= block_header(c)->capacity) return nullptr;
    return (const char *)(*c + word);
}

const uint8_t *lex_form(Block_slot st, uint32_t word) {
    if (!word) return nullptr;
    Block_slot l = st_block(model_header(st)->lex_forms);
    if (!l || !*l || word >= block_header(l)->capacity) return nullptr;
    return (const uint8_t *)(*l + word);
}

bool is_na(double v) { return !(v == v) || (float)v == NA; }

// The lines collected by the document output so far, joined.
std::string take_lines() {
    std::string out;
    for (Var_node *n = EV.doc_lines; n; n = n->next) out += std::string(n->text ? n->text : "") + "\n";
    EV.doc_lines = EV.doc_lines_tail = nullptr;
    return out;
}

struct Doc_writer {
    const Tool_input &in;
    const Doc_options &o;
    std::vector<uint32_t> numbered;  // the listing's symbols in order, for numbers

    std::string number_of(uint32_t s) const {
        auto at = std::find(numbered.begin(), numbered.end(), s);
        if (!o.numbering || at == numbered.end()) return "";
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
            memcpy(&lo, &rec->value_a, 4);
            memcpy(&hi, &rec->value_b, 4);
            memcpy(&step, &rec->range_step, 4);
            bool ranged = rec->type != SYM_RANGE && (!is_na(lo) || !is_na(hi) || step > 0) && rec->type <= SYM_LOOKUP &&
                          rec->type != SYM_CONSTANT && rec->type != SYM_CONSTANT_EQ && rec->type != SYM_LOOKUP;
            if (ranged) {
                docprintf(" [");
                if (is_na(lo)) docprintf("?,");
                else docprintf("%g,", (double)lo);
                if (is_na(hi)) docprintf("?");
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
                float v = 0, t = (float)in.axis_current;
                int got = one_val(e.c_str(), "Time", in.runs[0], &v, is_na(in.axis_current) ? nullptr : &t, 0);
                if (got > 0 && !is_na(v)) docprintf("     %s=%g\n", e.c_str(), (double)v);
                else docprintf("     %s=---\n", e.c_str());
            }
        }
        if (o.cause_comments || (own_listing && o.cause_values)) {
            Tree_walk w = tree_walk(st);
            Tree_node causes = build_var_tree(w, s, 1, false);
            for (const Tree_node &c : causes.children) {
                std::string name = tree_name(st, c.symbol);
                std::string num = number_of(c.symbol);
                docprintf("     %s%s%s - ", num.c_str(), num.empty() ? "" : " ", name.c_str());
                if (own_listing && o.cause_values && !in.runs.empty()) {
                    float v = 0;
                    if (one_val(name.c_str(), "Time", in.runs[0], &v, nullptr, 0) > 0 && !is_na(v))
                        docprintf(" %s=%g", name.c_str(), (double)v);
                    else
                        docprintf(" %s=---", name.c_str());
                }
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

uint32_t symbol_of(Block_slot st, const std::string &name) {
    std::string base(name, 0, name.find('['));
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    return st ? _hfind(st, buf.data()) : 0;
}

}  // namespace

std::string document_text(const Tool_input &in, const Doc_options &o) {
    Block_slot st = in.model;
    if (!st) return std::string();
    if (!model_hooks.units_text) units_text_hook_setup();
    std::vector<uint32_t> list;
    if (!o.all_variables) {
        uint32_t s = symbol_of(st, in.variable);
        if (!s) return std::string();
        list.push_back(s);
    } else {
        for (uint32_t i = symbol_walk_first(); st_valid_symbol(st, i); i = symbol_walk_next(i)) {
            Symbol_record *r = symbol_at(st, i);
            const char *name = r->name ? symbol_name(st, i) : nullptr;
            if (!name || !*name || name[0] == '#' || !r->first_eq || i == GV.time_base) continue;
            list.push_back(i);
        }
        if (o.order == 1)
            std::sort(list.begin(), list.end(), [st](uint32_t a, uint32_t b) {
                return strcasecmp(symbol_name(st, a), symbol_name(st, b)) < 0;
            });
        else
            std::stable_sort(list.begin(), list.end(), [st](uint32_t a, uint32_t b) {
                return eq_record_at(st, symbol_at(st, a)->first_eq)->spare < eq_record_at(st, symbol_at(st, b)->first_eq)->spare;
            });
    }
    int width = std::max(20, std::min(o.line_width, 1000));
    init_docprintf(2 * width + 30, width, 0, DOC_TO_LIST, nullptr, nullptr);
    GV.units_printer = docprintf;
    Doc_writer w{in, o, {}};
    if (o.numbering) w.numbered = list;
    for (uint32_t s : list) w.entry(s, !o.all_variables);
    if (!o.all_variables) docprintf("%s\n", std::string(62, '*').c_str());
    return take_lines();
}

std::string sector_name(const char *group_name) {
    // Groups stored as ".Money.Flow" lose their leading dot.
    std::string name = group_name ? group_name : "";
    if (!name.empty() && name[0] == '.') name.erase(0, 1);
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
    for (uint32_t s : sorted) {
        if (s >= across.size() || !across[s]) continue;
        uint32_t g = group_of(s);
        std::string sector = g && st_valid_symbol(st, g) ? sector_name(symbol_name(st, g)) : std::string();
        out += std::string(symbol_name(st, s)) + " = A FUNCTION OF(" + sector + ")~~|\n";
    }
    return out;
}
