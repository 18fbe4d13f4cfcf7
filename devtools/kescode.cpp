// kescode: prints the interpreter code the generator makes for a model,
// word by word, so that two builds of the generator can be compared with
// diff: every equation record's blocks (the per-step block and the
// initial block of a pair), then each section list with its items. A word
// that is an address is named by what it points at: v<k> and r<k> for a
// value or rate slot, result<k> for a vector function's result, p<n> for
// anything else (tables, flag arrays, records, blocks), numbered in the
// order the dump first meets them. Any other word is printed as its
// number, so fused words and float constants show bit for bit.
//
//   kescode MODEL   reads and analyses the model as a run does, compiles it
//                   for a simulation and prints its code; the generator's
//                   messages go to standard error. Exit 0; 1 when the model
//                   cannot be read or has errors (what was compiled is printed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "engine/delays.h"
#include "model/analysis/analysis.h"
#include "model/codegen/codegen.h"
#include "model/store/container.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "shell/model_settings.h"
#include "shell/resource_file.h"

namespace {

struct Code_printer {
    uint32_t n_values = 0, n_levels = 0;
    std::map<uintptr_t, int> pointers;

    std::string word(Code_word w) {
        const uintptr_t a = (uintptr_t)w;
        const uintptr_t values = (uintptr_t)GV.values, rates = (uintptr_t)GV.rates;
        const uintptr_t results = (uintptr_t)SS.func_results;
        if (values && a >= values && a < values + n_values * sizeof(float) && (a - values) % sizeof(float) == 0)
            return "v" + std::to_string((a - values) / sizeof(float));
        if (rates && a >= rates && a < rates + n_levels * sizeof(float) && (a - rates) % sizeof(float) == 0)
            return "r" + std::to_string((a - rates) / sizeof(float));
        if (a >= results && a < results + sizeof SS.func_results) return "result" + std::to_string((a - results) / 4);
        // Code words are small numbers, 32-bit floats and signed offsets;
        // a program's data lies above 4 GB.
        const intptr_t i = (intptr_t)w;
        if (a < ((uintptr_t)1 << 32) || (i < 0 && i >= -((intptr_t)1 << 31))) return std::to_string(i);
        return pointer(a);
    }
    std::string pointer(uintptr_t a) {
        auto it = pointers.find(a);
        if (it == pointers.end()) it = pointers.emplace(a, (int)pointers.size() + 1).first;
        return "p" + std::to_string(it->second);
    }
    // The n words from at, one instruction a line.
    void words(FILE *out, const Code_word *at, int n) {
        const Code_word *ip = at, *end = at + n;
        fprintf(out, "   %ld:", (long)at[0]);
        for (Code_word k = 1; k <= at[0] && ip + k < end; k++) fprintf(out, " %s", word(at[k]).c_str());
        fputc('\n', out);
        for (ip = code_start(at); ip < end;) {
            int len = code_instr_words(ip);
            if (len <= 0 || ip + len > end) len = (int)(end - ip);
            fputs("   ", out);
            for (int k = 0; k < len; k++) fprintf(out, " %s", word(ip[k]).c_str());
            fputc('\n', out);
            ip += len;
        }
    }
    void block(FILE *out, const char *label, const Code_word *b) {
        if (!b) {
            fprintf(out, "  %s none\n", label);
            return;
        }
        fprintf(out, "  %s %s\n", label, pointer((uintptr_t)b).c_str());
        words(out, b, code_block_words(b));
    }
    // A list item: a block dumped above by its name, else its plain blocks.
    void item(FILE *out, const Code_word *b, const std::map<const Code_word *, bool> &known) {
        if (known.count(b)) {
            fprintf(out, "  item %s\n", pointer((uintptr_t)b).c_str());
            return;
        }
        fprintf(out, "  item %s, unpacked:\n", pointer((uintptr_t)b).c_str());
        if (b[0] == 0 && b[1] == OP_RESUME_ELEMENT) {
            fputs("   ", out);
            for (int k = 0; k < ELEMENT_CODE_WORDS; k++) fprintf(out, " %s", word(b[k]).c_str());
            fputc('\n', out);
            return;
        }
        if (b[0] == 0 && (b[1] == OP_SIMULTANEOUS || b[1] == OP_SOLVE_LOOP)) {
            fprintf(out, "    %s members:", word(b[1]).c_str());
            for (Code_word *const *m = code_word_addr<Code_word *const>(b[2]); m && *m; m++)
                fprintf(out, " %s", pointer((uintptr_t)*m).c_str());
            fputc('\n', out);
            return;
        }
        for (const auto &plain : code_unpack_blocks(b)) words(out, plain.data(), (int)plain.size());
    }
};

int print_code(FILE *out, const char *path) {
    Block_slot st = _read_st(path, READ_ST_MODEL);
    if (!st) return 1;
    GV.model = st;
    const std::string p(path);
    const size_t slash = p.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    _read_model_settings(st, dir.c_str(), base.c_str(), 1);
    _analyze_eq(st, 1, 1);
    if (GV.msg_count[5]) return 1;
    const Model_header *hd = model_header(st);
    Code_printer pr;
    pr.n_values = hd->n_level_slots + hd->n_other_slots;
    pr.n_levels = hd->n_level_slots;
    std::vector<float> values(pr.n_values ? pr.n_values : 1);
    GV.values = values.data();
    if (!GV.run_pool) GV.run_pool = _blk_start(64000);
    GV.rates = (float *)_blk_alloc(GV.run_pool, (pr.n_levels ? pr.n_levels : 1) * (uint32_t)sizeof(float), 0);
    delay_state_setup((int)hd->n_delay_records);
    _create_instr(st, 0, 0);
    std::map<const Code_word *, bool> known;
    fprintf(out, "equation records %u\n", GV.eq_code_count);
    for (uint32_t i = 0; i < GV.eq_code_count; i++) {
        const Eq_code_pair &c = GV.eq_codes[i];
        fprintf(out, "record %u%s\n", i + 1, c.pair ? " pair" : "");
        pr.block(out, "code", c.code);
        if (c.pair) pr.block(out, "initial", c.initial);
        known[c.code] = known[c.initial] = true;
    }
    auto list = [&](const char *name, Code_word *const *l) {
        fprintf(out, "section %s\n", name);
        for (int i = 0; l && l[i]; i++) pr.item(out, l[i], known);
    };
    list("data", GV.exog_var_list);
    for (int k = 0; k < 8; k++) list(section_names[k], GV.section_code[k]);
    // The code made is printed even when the driver reported errors (a
    // model without INITIAL TIME still has its equations compiled).
    return fflush(out) == 0 && !GV.msg_count[5] ? 0 : 1;
}

void print_message(int level, const char *, const char *text) {
    if (text && *text) fprintf(stderr, "kescode: %d: %s\n", level, text);
}

}  // namespace

int main(int argc, char **argv) {
    setup_mutex();
    if (argc != 2 || argv[1][0] == '-') {
        fputs("usage: kescode MODEL\n", stderr);
        return 2;
    }
    if (!vr_get_resource_file(0, nullptr)) {
        fprintf(stderr, "kescode: the language file cannot be used: %s\n", res_last_problem().c_str());
        return 1;
    }
    set_message_sink(print_message);
    int status = 1;
    const int result = run_with_top_recovery([&] { status = print_code(stdout, argv[1]); });
    if (result != 0 || status != 0) {
        fprintf(stderr, "kescode: %s: the model has errors or was not compiled\n", argv[1]);
        return 1;
    }
    return 0;
}
