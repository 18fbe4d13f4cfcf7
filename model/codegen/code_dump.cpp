// Code dumps: a block rendered as text, one instruction a line, with every
// address replaced by what it names (a value slot and its variable, a rate
// slot, a range's position table, a result slot, a flag array, a text), so
// that the dump of the same model is the same on every run.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "model/codegen/codegen.h"
#include "runtime/globals.h"

namespace {

// The walk is recursive: block() expands run forms, plain_block() prints the loop header, and
// code() prints the instructions, calling itself for vector code and block() for the members of a
// list. The two maps live as long as the Dumper, so a pointer met twice in one dump gets the same
// number both times.
struct Dumper {
    Block_slot st;
    std::string out;
    std::map<const void *, int> flag_arrays;
    std::map<const void *, int> lists;

    // The format positions are 3 and 4 because the implicit this counts as argument 1. Text past
    // 511 characters is cut, but the indentation and newline are added outside the buffer and
    // survive.
    void line(int depth, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        out.append((size_t)depth * 2, ' ');
        out += buf;
        out += '\n';
    }

    // Name of the variable whose values hold slot k (symbol type below 30).
    std::string slot_owner(uint32_t k) {
        if (!st) return "";
        uint32_t *sorted = st_sorted(st);
        Block_slot shapes = st_block(model_header(st)->shapes);
        for (uint32_t i = 0; sorted && i < model_header(st)->n_symbols; i++) {
            Symbol_record *s = symbol_at(st, sorted[i]);
            if (s->type == SYM_UNTYPED || s->type >= 30 || s->type == SYM_LOOKUP || s->type == SYM_STRING) continue;
            uint32_t count = 1;
            // A symbol without a shape takes one slot; otherwise the shape record gives the number
            // of slots.
            if (shapes && s->shape) count = ((const Shape_record *)(*shapes + s->shape))->count;
            if (k >= s->value_off && k < s->value_off + count) {
                std::string name = symbol_name(st, sorted[i]);
                // With value_off 12 and count 6, slot 14 is shown as the name followed by +2; the
                // first slot shows +0, and a single-slot variable gets no suffix.
                if (count > 1) name += "+" + std::to_string(k - s->value_off);
                return " " + name;
            }
        }
        return "";
    }

    std::string value_addr(Code_word w) {
        const float *p = code_word_addr<const float>(w);
        if (!p) return "null";
        if (p >= SS.func_results && p < SS.func_results + 32) return "result[" + std::to_string(p - SS.func_results) + "]";
        // n bounds both the value and the rate arrays. Without a symbol table it is not used, and
        // an address from GV.values up is shown as a value slot.
        uint32_t n = st ? model_header(st)->n_level_slots + model_header(st)->n_other_slots : 0;
        if (GV.values && p >= GV.values && (!st || p < GV.values + n)) {
            uint32_t k = (uint32_t)(p - GV.values);
            return "v[" + std::to_string(k) + "]" + slot_owner(k);
        }
        // Rates are numbered like values, so slot k of either array is looked up under the same
        // owner.
        if (GV.rates && p >= GV.rates && (!st || p < GV.rates + n)) {
            uint32_t k = (uint32_t)(p - GV.rates);
            return "r[" + std::to_string(k) + "]" + slot_owner(k);
        }
        return "addr";
    }

    std::string table_addr(Code_word w) {
        uint32_t target = 0;
        uint32_t range = sub_table_range(code_word_addr<void>(w), &target);
        // Range 0 means the address was not recognised as a position table, so only the bare word
        // is printed.
        if (!range || !st) return "table";
        std::string s = std::string("table ") + symbol_name(st, range);
        if (target) s += std::string(" mapped to ") + symbol_name(st, target);
        return s;
    }

    int number_of(std::map<const void *, int> &m, const void *p) {
        auto it = m.find(p);
        if (it != m.end()) return it->second;
        // The number is taken before m[p] inserts the key, so the first pointer gets 1, the next
        // 2, in the order the walk meets them. This keeps addresses out of the text.
        int k = (int)m.size() + 1;
        m[p] = k;
        return k;
    }

    // Dumps code from ip up to its end word; returns the end word's index.
    const Code_word *code(const Code_word *base, const Code_word *ip, int depth) {
        for (;;) {
            Code_word w = code_plain_word(*ip);  // fused code is shown unfused
            // Positions count from base, which nested vector code shares, so they agree with the
            // jump targets printed below.
            long at = (long)(ip - base);
            const Opcode_info *info = opcode_info(w);
            // The length of an unknown word is not known, so the walk cannot step over it and
            // stops here as at an end word.
            if (!info) {
                line(depth, "%ld: word %lu", at, (unsigned long)w);
                return ip;
            }
            std::string ops;
            switch (info->layout) {
            case OPL_NONE: break;
            case OPL_FLOAT: {
                char b[64];
                // Nine significant digits are enough to tell any two different floats apart.
                snprintf(b, sizeof b, " %.9g", (double)code_word_float(ip[1]));
                ops = code_word_float(ip[1]) == NA ? std::string(" NA") : std::string(b);
                break;
            }
            case OPL_INT: ops = " " + std::to_string((long)code_word_int(ip[1])); break;
            case OPL_JUMP: ops = " -> " + std::to_string((long)(code_jump_target(ip + 1) - base)); break;
            case OPL_ADDR:
                // What the address points to depends on the opcode; one not listed here prints as
                // a record, without its address.
                if (w == OP_SKIP_ELEMENT)
                    ops = " flags#" + std::to_string(number_of(flag_arrays, code_word_addr<void>(ip[1])));
                else if (w == OP_PUSH_WORD)
                    ops = std::string(" \"") + code_word_addr<const char>(ip[1]) + "\"";
                else if (w == OP_SIMULTANEOUS || w == OP_SOLVE_LOOP)
                    ops = " list#" + std::to_string(number_of(lists, code_word_addr<void>(ip[1])));
                else if (w == OP_PUSH_VAR || w == OP_PUSH_DATA_VAR || w == OP_DEST || w == OP_DEST_DATA ||
                         w == OP_PUSH_DATA_VAR_V)
                    ops = " " + value_addr(ip[1]);
                else
                    ops = " record";
                break;
            case OPL_INDEX:
                ops = " loop " + std::to_string((long)ip[1]) + ", " + table_addr(ip[2]) + ", stride " +
                      std::to_string((long)ip[3]);
                break;
            case OPL_VECARG: ops = " slot " + std::to_string((long)ip[1]) + ", " + value_addr(ip[2]); break;
            case OPL_RESUME: {
                ops = " at";
                for (int k = 1; k <= 8; k++) ops += " " + std::to_string((long)ip[k]);
                break;
            }
            case OPL_EXTERNAL:
                ops = " args " + std::to_string((long)ip[1]) + ", function " + std::to_string((long)ip[2]);
                break;
            case OPL_DELAY:
                ops = " base " + std::to_string((long)ip[1]) + ", mode " + std::to_string((long)ip[2]) + ", " +
                      value_addr(ip[3]);
                break;
            case OPL_DELAY_K:
                ops = " kind " + std::to_string((long)ip[1]) + ", base " + std::to_string((long)ip[2]) + ", " +
                      value_addr(ip[3]);
                break;
            case OPL_DELAY_S: ops = " base " + std::to_string((long)ip[1]) + ", " + value_addr(ip[2]); break;
            case OPL_COMPARE: ops = " kind " + std::to_string((long)ip[1]) + ", record"; break;
            case OPL_VECTOR: {
                static const char *const kinds[5] = {"sum", "prod", "min", "max", "select"};
                long m = (long)ip[3];
                std::string counts;
                for (long k = 0; k < m; k++) counts += (k ? "," : "") + std::to_string((long)ip[4 + k]);
                line(depth, "%ld: %s %s result[%ld] loops (%s)", at, info->name, ip[1] < 5 ? kinds[ip[1]] : "?",
                     (long)ip[2], counts.c_str());
                // The m loop counts start at ip[4] and the vector code follows them: with m = 2
                // the counts are ip[4] and ip[5] and the code starts at ip + 6. The inner call
                // returns its own end word, so the + 1 resumes just after it, and continue skips
                // the common print and step below.
                ip = code(base, ip + 4 + m, depth + 1) + 1;
                continue;
            }
            }
            line(depth, "%ld: %s%s", at, info->name, ops.c_str());
            if (w == OP_END) return ip;
            if (w == OP_SIMULTANEOUS || w == OP_SOLVE_LOOP) {
                // The list ends at a null pointer; a null list prints no members.
                Code_word *const *list = code_word_addr<Code_word *const>(ip[1]);
                for (int i = 0; list && list[i]; i++) {
                    line(depth + 1, "member %d:", i + 1);
                    block(list[i], depth + 2);
                }
                // These instructions close the block's code, so the walk returns past the opcode
                // and its operand instead of looking for an end word.
                return ip + 2;
            }
            if (w == OP_RESUME_ELEMENT) {
                line(depth + 1, "resumes a block's code");
                // Nine words are the opcode and the eight operands printed above.
                return ip + 9;
            }
            ip += code_instr_words(ip);
        }
    }

    // A run form is shown as the plain blocks it stands for.
    void block(const Code_word *b, int depth) {
        for (const auto &plain : code_unpack_blocks(b)) plain_block(plain.data(), depth);
    }

    void plain_block(const Code_word *b, int depth) {
        std::string loops = "loops " + std::to_string((long)b[0]);
        if (b[0]) {
            // Word 0 holds the number of loops and the loops follow it, so b[0] = 2 reads b[1] and
            // b[2].
            loops += ":";
            for (Code_word k = 1; k <= b[0]; k++) loops += " " + std::to_string((long)b[k]);
        }
        line(depth, "%s", loops.c_str());
        // The base is the block's first word, not its code, so printed positions include the
        // header: with two loops the first instruction is at 3.
        code(b, code_start(b), depth);
    }
};

}  // namespace

// A null block gives an empty string.
std::string code_dump(Block_slot st, const Code_word *block) {
    Dumper d{st, {}, {}, {}};
    if (block) d.block(block, 0);
    return d.out;
}

std::string code_dump_list(Block_slot st, Code_word *const *list) {
    Dumper d{st, {}, {}, {}};
    // A null list is told apart from an empty one, which gives an empty string.
    if (!list) return "(none)\n";
    int item = 0;
    for (int i = 0; list[i]; i++)
        for (const auto &plain : code_unpack_blocks(list[i])) {
            // Items count plain blocks, not list entries: if the first entry unpacks into three
            // blocks, the second entry starts at item 4. One Dumper serves the whole list, so flag
            // array and list numbers carry on from item to item.
            d.line(0, "item %d:", ++item);
            d.plain_block(plain.data(), 1);
        }
    return d.out;
}
