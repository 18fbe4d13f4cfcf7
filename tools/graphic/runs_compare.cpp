// The runs compare tool's text, built on the run comparison report.
#include "tools/graphic/runs_compare.h"

#include <stdio.h>

#include "rundata/exchange/exchange.h"
#include "runtime/errors.h"

namespace {

// The report writes through a plain function pointer that takes only text, so the string to fill
// is handed to collect through this pointer. It is set just around the two comparisons of a kind
// and null otherwise, when collect drops the text.
thread_local std::string *collected = nullptr;
void collect(const char *text) {
    if (collected) *collected += text;
}

struct Kind {
    uint8_t Comprun_options::*chosen;
    const char *heading;
    int symbol_type;
};
// The order here is the order of the sections in the text.
const Kind KINDS[] = {
    {&Comprun_options::constants, "Constant", 23},   {&Comprun_options::lookups, "Lookup", 26},
    {&Comprun_options::data, "Data", 5},             {&Comprun_options::initials, "Initial", 22},
    {&Comprun_options::levels, "Level", 8},          {&Comprun_options::auxiliaries, "Auxiliary", 17},
    {&Comprun_options::game_inputs, "Game Inputs", 19},
};

// Takes three strings whatever the message uses; the title has two fields and gets "" for the
// third. A line longer than 1023 characters is cut.
std::string numbered_line(int number, const char *a, const char *b, const char *c) {
    char buf[1024];
    snprintf(buf, sizeof buf, fsid2str(number), a, b, c);
    return std::string(buf) + "\n";
}

}  // namespace

int comprun_text(const Comprun_options &o, const int *runs, const char *const *names, int n_runs,
                 std::string *text) {
    text->clear();
    if (n_runs < 2 || !runs || !names) {
        v_error(8, "%s", fsid2str(MSG_COMPRUN_TWO_RUNS));
        return -1;
    }
    const char *a = names[0], *b = names[1];
    Compare_sink old_sink = compare_sink;
    compare_sink = collect;
    int total = 0;
    std::string body;
    for (const Kind &k : KINDS) {
        if (!(o.*k.chosen)) continue;
        std::string found;
        collected = &found;
        int n = comp_2_runs(a, runs[0], b, runs[1], 0, k.symbol_type, o.tolerance1, o.tolerance2);
        // The way back runs only if the way there succeeded. 3 differences one way and 2 the other
        // count as 5, while a negative result from either stands alone and ends the comparison.
        if (n >= 0) {
            int back = comp_2_runs(b, runs[1], a, runs[0], 1, k.symbol_type, o.tolerance1, o.tolerance2);
            n = back < 0 ? back : n + back;
        }
        collected = nullptr;
        if (!found.empty()) body += numbered_line(MSG_COMPRUN_HEADING, k.heading, a, b) + found;
        // The sink must be put back on this way out too; *text stays empty, as body is handed over
        // only at the end.
        if (n < 0) {
            compare_sink = old_sink;
            return -1;
        }
        total += n;
    }
    compare_sink = old_sink;
    if (body.empty()) {
        // Two runs alike is news, not a fault: an information.
        v_error(6, fsid2str(MSG_COMPRUN_SAME), a, b, (double)o.tolerance1, (double)o.tolerance2);
        return 0;
    }
    *text = numbered_line(MSG_COMPRUN_TITLE, a, b, "") + body;
    return total;
}
