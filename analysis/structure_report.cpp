// The headless form of cause tracing and loop finding: the listing of one
// variable of an analysed model written to a file (the driver's standard
// output), through the same document output the tool windows use.
#include <string>

#include "analysis/model_structure.h"
#include "runtime/errors.h"
#include "model/text/doc_output.h"

namespace {

constexpr int LINE_LENGTH = 512;

// Opens the document on file for the length of body; body's result.
template <class F>
int to_file(FILE *file, F &&body) {
    init_docprintf(LINE_LENGTH, LINE_LENGTH, 1, DOC_TO_FILE, nullptr, file);
    int result = body();
    fflush(file);
    return result;
}

}  // namespace

int print_causes(Block_slot model, const char *name, FILE *file) {
    return to_file(file, [&] { return deter_causes_in(model, name, 1, 1) ? 0 : 1; });
}

int print_loops(Block_slot model, const char *name, FILE *file) {
    std::string text(name);
    uint32_t x = _hfind(model, &text[0]);
    if (!x) {
        v_error(5, "%s is not a variable of the model", name);
        return 1;
    }
    Loop_listing listing;
    if (!find_all_loops(model, x, &listing)) return 1;
    return to_file(file, [&] {
        write_loop_listing(model, &listing);
        return 0;
    });
}
