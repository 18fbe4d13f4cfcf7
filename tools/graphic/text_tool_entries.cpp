// The text tools' windows, filled through the same functions the headless
// driver calls.
#include "tools/graphic/text_tool_entries.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "dialogs/common/file_dialog.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/globals.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tools_window.h"
#include "tools/text/tool_options.h"

namespace {

// The spreadsheet window of a Table or Stats entry: the one the entry
// opened before while it is open (its rows kept), else a new one with the
// font and column widths of the record (in widths of the digit "0").
Tool_instance *entry_sheet(const Tool_input &in, const char *title, const Tool_font &font, int label_chars,
                           int value_chars, bool transposed, bool *reused) {
    HWND open = tool_entry_window(title);
    Tool_instance *t = open ? tool_of_window(open) : nullptr;
    *reused = t && t->type == TOOL_SHEET_WINDOW;
    if (*reused) return t;
    const std::string shown = output_window_title(in.variable, title);
    const int digit = sheet_digit_width(&font);
    return _spreadsheet_window(shown.c_str(), -1, -1, 0, 0, std::max(label_chars, 1) * digit,
                               std::max(value_chars, 1) * digit, transposed, &font);
}

// Shows the rows in the window and brings it to the front.
HWND show_sheet(Tool_instance *t, const Sheet &sheet) {
    add_sheet_rows(t, sheet);
    HWND frame = KestroGetParent(t->window);
    set_window_focus(frame ? frame : t->window, 0, 0);
    return t->window;
}

// A Table or Stats of the record, added to the entry's open window.
template <class Record, class Options>
HWND sheet_tool(const Tool_input &in, const char *title, const std::vector<uint8_t> &record, int type,
                const Options &o, bool (*fill)(const Tool_input &, const Options &, Sheet *, Time_vector *)) {
    Record r = tool_record_of<Record>(type, record);
    Tool_font font;
    memcpy(&font, r.font, sizeof font);
    bool reused = false;
    Tool_instance *t = entry_sheet(in, title, font, r.first_col_width, r.col_width, o.time_down, &reused);
    if (!t) return nullptr;
    Sheet sheet;
    Time_vector *kept = sheet_kept_times(t->window);
    if (!fill(in, o, &sheet, kept)) {
        // A new window that stays empty goes again.
        if (!reused) KestroSendMessage(t->window, WM_COMMAND, TOOL_CMD_CLOSE, 0);
        return nullptr;
    }
    return show_sheet(t, sheet);
}

bool fill_table(const Tool_input &in, const Table_options &o, Sheet *sheet, Time_vector *kept) {
    return table_sheet(in, o, sheet, kept);
}
bool fill_stats(const Tool_input &in, const Stats_options &o, Sheet *sheet, Time_vector *) {
    return stats_sheet(in, o, sheet);
}

HWND show_text(const Tool_input &in, const std::string &text, const char *title) {
    const std::string shown = output_window_title(in.variable, title);
    Tool_instance *t = _text_window(shown.c_str(), -1, -1, 0, 0);
    if (!t) return nullptr;
    disp_text(t, 0, text);
    return t->window;
}

// 307 (text) the title of the file dialog; 308 and 311 (8, "%s") the
// sector file or the document file cannot be written
constexpr int MSG_WRITE_DOCUMENT = 307, MSG_SECTOR_NOT_WRITTEN = 308, MSG_DOCUMENT_NOT_WRITTEN = 311;

// Asks for the file (offering the ending) and writes the text to it; false
// when cancelled or after a message.
bool write_document_file(const std::string &text, const char *ending, int failure_message) {
    std::string pattern = std::string("*.") + ending;
    const char *chosen = get_output_file_name(fsid2str(MSG_WRITE_DOCUMENT), "", 0, 0, 0, 0, pattern.c_str(), ending,
                                              current_work_files());
    if (!chosen || !*chosen) return false;
    std::string path = chosen;
    if (!replace_with_bytes(path, text.data(), text.size())) {
        v_error(8, fsid2str(failure_message), path.c_str());
        return false;
    }
    return true;
}

}  // namespace

Tool_input current_tool_input(Block_slot model, bool quiet) {
    Tool_input in;
    in.model = model;
    in.variable = _benchvar();
    runs_list_tool_input(model, quiet || tool_host_pending(), &in);
    in.times = model_tool_times(model);
    return in;
}

HWND open_text_tool(Block_slot model, int type, const char *title, const std::vector<uint8_t> *options) {
    const std::vector<uint8_t> none;
    const std::vector<uint8_t> &record = options ? *options : none;
    // Only Table and Stats show runs; the others read the model and take a
    // run's values only when one is loaded, so no run is no news to them.
    Tool_input in = current_tool_input(model, type != TOOL_TABLE && type != TOOL_STATS);
    if (in.variable.empty() && type != TOOL_UNITS_CHECK) {
        v_error(5, "%s", fsid2str(MSG_NO_WORKBENCH_VARIABLE));
        return nullptr;
    }
    switch (type) {
    case TOOL_TABLE:
        return sheet_tool<Table_record>(in, title, record, TOOL_TABLE, table_options_of(record), fill_table);
    case TOOL_STATS:
        return sheet_tool<Stats_record>(in, title, record, TOOL_STATS, stats_options_of(record), fill_stats);
    case TOOL_DOCUMENT: {
        Doc_options o = doc_options_of(record);
        // The sector file, and a listing of more than the variable asked
        // to go to a file, are written where the user says.
        if (o.sector_file) {
            write_document_file(sector_text(model), "kmt", MSG_SECTOR_NOT_WRITTEN);
            return nullptr;
        }
        if (o.to_file && o.all_variables) {
            std::string text;
            const Text_tool *tool = text_tool_of_type(type);
            if (tool && tool->text(in, record, &text)) write_document_file(text, "txt", MSG_DOCUMENT_NOT_WRITTEN);
            return nullptr;
        }
        break;
    }
    // The report window shows the check's result, a clean one too.
    case TOOL_UNITS_CHECK: in.variable.clear(); break;
    default: break;
    }
    // The text the headless driver writes for the tool, from the same options.
    const Text_tool *tool = text_tool_of_type(type);
    std::string text;
    if (!tool || !tool->text(in, record, &text)) return nullptr;
    if (text.empty()) return nullptr;
    return show_text(in, text, title);
}
