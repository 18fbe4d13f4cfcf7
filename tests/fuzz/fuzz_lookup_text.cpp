// Fuzz target: a text read as a lookup definition and written back, and as
// clipboard text pasted into the lookup editor in every layout.
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/lookup_points.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text((const char *)data, size);
    Lookup_definition d;
    parse_lookup_definition(text.c_str(), &d);
    Lookup_definition again;
    parse_lookup_definition(lookup_definition_text(d).c_str(), &again);
    bool headings = false;
    const Paste_layout layout = lookup_paste_layout(text.c_str(), &headings);
    std::vector<float> x, y(3, 1.0f);
    lookup_paste_points(text.c_str(), layout, headings, 0, 1, &x, &y);
    for (Paste_layout other : {PASTE_COLUMNS, PASTE_ROWS, PASTE_ONE_ROW}) {
        lookup_paste_points(text.c_str(), other, !headings, 2, 0.5f, &x, &y);
        lookup_paste_points(text.c_str(), other, headings, 2, 0.5f, &x, &y);
    }
    Lookup_edit_state s;
    lookup_load(&s, text.c_str(), x.data(), y.data(), (int)std::min(x.size(), y.size()));
    return 0;
}
