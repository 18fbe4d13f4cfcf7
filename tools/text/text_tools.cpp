// The text tools by name, each writing its output as text: the one path
// the headless driver and the windows' copies share.
#include "tools/text/text_tools.h"

#include <string.h>

#include "analysis/model_structure.h"
#include "model/analysis/units_check.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "model/text/doc_output.h"
#include "tools/text/tool_options.h"

namespace {

// Gives each text tool one shape, input and option record in, text out, and keeps them in one
// table searched by name or by type. Table and Stats fill a Sheet that becomes tab text, while the
// tree, outline and document tools count an empty text as failure. Loops and Units Check go
// through shared state, the EV document lines and the last units report, so each reads its result
// straight after producing it.
constexpr int TYPE_OF_TREE = 1, TYPE_OF_DOCUMENT = 2, TYPE_OF_TABLE = 6, TYPE_OF_UNITS = 7, TYPE_OF_STATS = 10,
              TYPE_OF_OUTLINE = 12, TYPE_OF_LOOPS = 13;

bool table_text(const Tool_input &in, const std::vector<uint8_t> &options, std::string *text) {
    Sheet sheet;
    Table_options o = table_options_of(options);
    o.pretty_numbers = 0;  // numbers as "%g", for reading back
    // On failure the caller's text is left as it was.
    if (!table_sheet(in, o, &sheet)) return false;
    *text = sheet_tab_text(sheet, false);
    return true;
}

bool stats_text(const Tool_input &in, const std::vector<uint8_t> &options, std::string *text) {
    Sheet sheet;
    Stats_options o = stats_options_of(options);
    o.pretty_numbers = 0;
    if (!stats_sheet(in, o, &sheet)) return false;
    *text = sheet_tab_text(sheet, false);
    return true;
}

// The option record is ignored: the diagram comes from the Tree_options defaults, so causes only,
// two levels deep.
bool tree_text(const Tool_input &in, const std::vector<uint8_t> &, std::string *text) {
    *text = tree_diagram_text(in, Tree_options());
    return !text->empty();
}

bool outline_tool_text(const Tool_input &in, const std::vector<uint8_t> &options, std::string *text) {
    *text = outline_text(in, outline_options_of(options));
    return !text->empty();
}

bool document_tool_text(const Tool_input &in, const std::vector<uint8_t> &options, std::string *text) {
    *text = document_text(in, doc_options_of(options));
    return !text->empty();
}

bool loops_text(const Tool_input &in, const std::vector<uint8_t> &, std::string *text) {
    // Loops are found for the whole variable, so a subscript is cut off: "Stock[a]" is looked up
    // as "Stock". Without a bracket find gives npos and the whole name is kept.
    std::string base(in.variable, 0, in.variable.find('['));
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    uint32_t s = in.model ? _hfind(in.model, buf.data()) : 0;
    Loop_listing listing;
    if (!s || !find_all_loops(in.model, s, &listing)) return false;
    // Must come before write_loop_listing: it directs the document output to the list in
    // EV.doc_lines, which the loop below joins into text.
    init_docprintf(512, 512, 0, DOC_TO_LIST, nullptr, nullptr);
    write_loop_listing(in.model, &listing);
    text->clear();
    for (Var_node *n = EV.doc_lines; n; n = n->next) *text += std::string(n->text ? n->text : "") + "\n";
    // Head and tail are cleared together, so that no later output is appended to lines already
    // taken.
    EV.doc_lines = EV.doc_lines_tail = nullptr;
    return true;
}

bool units_text(const Tool_input &, const std::vector<uint8_t> &, std::string *text) {
    // The check has to run first, since the report read next is that of the last check.
    units_check(nullptr);
    const Units_report &report = units_last_report();
    // The report lists the problems; its end result closes it.
    *text = report.text + fsid2str(report.problems ? 1796 : 1795) + "\n";
    return true;
}

}  // namespace

const std::vector<Text_tool> &text_tools() {
    // Built on the first call and constant afterwards, so the Text_tool pointers the two lookups
    // return stay valid.
    static const std::vector<Text_tool> tools = {
        {"Table", TYPE_OF_TABLE, table_text, true},
        {"Stats", TYPE_OF_STATS, stats_text, true},
        {"Tree Diagram", TYPE_OF_TREE, tree_text, false},
        {"Outline", TYPE_OF_OUTLINE, outline_tool_text, false},
        {"Document", TYPE_OF_DOCUMENT, document_tool_text, false},
        {"Loops", TYPE_OF_LOOPS, loops_text, false},
        {"Units Check", TYPE_OF_UNITS, units_text, false},
    };
    return tools;
}

// Case does not matter; a null or unknown name gives null.
const Text_tool *find_text_tool(const char *name) {
    for (const Text_tool &t : text_tools())
        if (name && strcasecmp(t.name, name) == 0) return &t;
    return nullptr;
}

const Text_tool *text_tool_of_type(int type) {
    for (const Text_tool &t : text_tools())
        if (t.type == type) return &t;
    return nullptr;
}
