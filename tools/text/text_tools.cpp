// The text tools by name, each writing its output as text: the one path
// the headless driver and the windows' copies share.
#include "tools/text/text_tools.h"

#include <string.h>

#include "analysis/model_structure.h"
#include "model/analysis/units_check.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "model/text/doc_output.h"

namespace {

bool table_text(const Tool_input &in, std::string *text) {
    Sheet sheet;
    Table_options o;
    o.pretty_numbers = 0;  // numbers as "%g", for reading back
    if (!table_sheet(in, o, &sheet)) return false;
    *text = sheet_tab_text(sheet, false);
    return true;
}

bool stats_text(const Tool_input &in, std::string *text) {
    Sheet sheet;
    Stats_options o;
    o.pretty_numbers = 0;
    if (!stats_sheet(in, o, &sheet)) return false;
    *text = sheet_tab_text(sheet, false);
    return true;
}

bool tree_text(const Tool_input &in, std::string *text) {
    *text = tree_diagram_text(in, Tree_options());
    return !text->empty();
}

bool outline_tool_text(const Tool_input &in, std::string *text) {
    *text = outline_text(in, Tree_options());
    return !text->empty();
}

bool document_tool_text(const Tool_input &in, std::string *text) {
    Doc_options o;
    o.show_uses = 1;
    o.cause_comments = 1;
    *text = document_text(in, o);
    return !text->empty();
}

bool loops_text(const Tool_input &in, std::string *text) {
    std::string base(in.variable, 0, in.variable.find('['));
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    uint32_t s = in.model ? _hfind(in.model, buf.data()) : 0;
    Loop_listing listing;
    if (!s || !find_all_loops(in.model, s, &listing)) return false;
    init_docprintf(512, 512, 0, DOC_TO_LIST, nullptr, nullptr);
    write_loop_listing(in.model, &listing);
    text->clear();
    for (Var_node *n = EV.doc_lines; n; n = n->next) *text += std::string(n->text ? n->text : "") + "\n";
    EV.doc_lines = EV.doc_lines_tail = nullptr;
    return true;
}

bool units_text(const Tool_input &, std::string *text) {
    units_check(nullptr);
    const Units_report &report = units_last_report();
    // The report lists the problems; its end result closes it.
    *text = report.text + fsid2str(report.problems ? 1796 : 1795) + "\n";
    return true;
}

}  // namespace

const std::vector<Text_tool> &text_tools() {
    static const std::vector<Text_tool> tools = {
        {"Table", table_text, true},           {"Stats", stats_text, true},
        {"Tree Diagram", tree_text, false},     {"Outline", outline_tool_text, false},
        {"Document", document_tool_text, false}, {"Loops", loops_text, false},
        {"Units Check", units_text, false},
    };
    return tools;
}

const Text_tool *find_text_tool(const char *name) {
    for (const Text_tool &t : text_tools())
        if (name && strcasecmp(t.name, name) == 0) return &t;
    return nullptr;
}
