// The options dialogs of the Table and Stats tools. See tool_options_dialog.h.
#include "dialogs/tool_options_dialog.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dialogs/control_panel.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/tool_option_fields.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "tools/text/tool_options.h"

namespace {

// Runs the options dialog of a tool and writes the accepted choices back into its record.
// tool_options_dialog loads the record into the shared Tool_state and opens a template;
// options_proc fills the controls from that state and, on OK, reads them back into it. After an
// accepted close the state is stored in the caller's record, so a cancelled dialog leaves that
// record unchanged. Graph tools are driven wholly by an option table, the Document by code here,
// and the Table and Stats tools by both. As there is one Tool_state, one such dialog can be in use
// at a time.
constexpr int TYPE_DOCUMENT = 2, TYPE_TABLE = 6, TYPE_STATS = 10;
constexpr int TEMPLATE_DOCUMENT = 272, TEMPLATE_TABLE = 270, TEMPLATE_STATS = 271;
// The Variables list's texts, in the order of TOOL_SELECTIONS.
constexpr int SELECTION_TEXTS[] = {3803, 3804, 3805, 3806, 3871, 3872};
constexpr int N_SELECTIONS = (int)(sizeof TOOL_SELECTIONS / sizeof TOOL_SELECTIONS[0]);
// A list position is used as an index into both arrays, so a selection added to one without the
// other stops the build here.
static_assert(sizeof SELECTION_TEXTS / sizeof SELECTION_TEXTS[0] == N_SELECTIONS, "a text per selection");
// The first three are the starts of runs of consecutive messages: four views from 3808, four times
// from 3813 and three modes from 3823. The last time choice is therefore 3816, the same message
// that labels the given time field.
constexpr int MSG_VIEWS = 3808, MSG_TIMES = 3813, MSG_MODES = 3823;
constexpr int MSG_TOOL_GIVEN_TIME = 3816, MSG_INTERVAL = 3817, MSG_MAX_LAG = 3818, MSG_PERCENTILES = 3826;
constexpr int MSG_NOT_A_NUMBER = 3828, MSG_LINE_WIDTH = 3835, MSG_CHANGE_FROM = 3973, MSG_CHANGE_TO = 3974;
// The Document's lists: alone, all, the sector file, the diagram's
// selected and all its variables; model, alphabetical, group and
// computation order.
constexpr int DOC_VARIABLE_TEXTS[] = {3830, 3831, 3832, 3871, 3872};
// The position of a text is itself the stored order, 0 to 3, so rearranging these changes what
// existing records show.
constexpr int ORDER_TEXTS[] = {3833, 3834, 3878, 3899};

// The Document's check boxes and the options they set.
struct Doc_check {
    int id;
    // A pointer to member lets one loop fill the boxes and another read them; a new check box
    // takes one more row in DOC_CHECKS.
    uint8_t Doc_options::*field;
};
constexpr Doc_check DOC_CHECKS[] = {
    {TOPT_NUMBERING, &Doc_options::numbering},     {TOPT_UNITS, &Doc_options::show_units},
    {TOPT_COMMENTS, &Doc_options::show_comments},  {TOPT_CAUSES, &Doc_options::cause_comments},
    {TOPT_USES, &Doc_options::show_uses},          {TOPT_OWN_VALUES, &Doc_options::own_values},
    {TOPT_CAUSE_VALUES, &Doc_options::cause_values}, {TOPT_TO_FILE, &Doc_options::to_file},
};

// The type decides which of the three option structs is in use. For a graph tool none of them is,
// and the record bytes are edited directly.
struct Tool_dialog_state {
    int type = 0;
    Table_options table;
    Stats_options stats;
    Doc_options doc;
    // A graph tool's dialog: its table and the record it edits; the Table's
    // and Stats dialogs edit some of their record's fields through a table.
    const Option_table *graph = nullptr, *sheet = nullptr;
    // Holds a working copy whose size must match the tool type, because the table rows index it by
    // fixed offsets.
    std::vector<uint8_t> record;
    HWND window = nullptr;
};
// The dialog is opened with a parameter of 0, so options_proc finds its data here rather than
// through a pointer of its own.
Tool_dialog_state Tool_state;

// A list of the texts (message numbers), the chosen one selected.
void fill_choice_list(HWND dialog, int id, const int *texts, int count, int chosen) {
    // Emptied first, so filling the same list again does not double its items.
    KestroSendDlgItemMessage(dialog, id, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; i++) {
        // A label's text taken as a choice loses its mnemonic mark.
        std::string text;
        for (const char *p = fsid2str(texts[i]); *p; p++)
            if (*p != '&') text += *p;
        KestroSendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, (LPARAM)text.c_str());
    }
    // The choice is a position, so the list must keep the order in which the items were added; a
    // sorting list box would break the link between position and value.
    KestroSendDlgItemMessage(dialog, id, CB_SETCURSEL, (WPARAM)chosen, 0);
}

// A list of count texts numbered from first_message.
void fill_choice_list(HWND dialog, int id, int first_message, int count, int chosen) {
    std::vector<int> texts;
    // Works for messages with consecutive numbers: a start of 3808 and a count of 4 gives 3808 to
    // 3811.
    for (int i = 0; i < count; i++) texts.push_back(first_message + i);
    fill_choice_list(dialog, id, texts.data(), count, chosen);
}

int chosen(HWND dialog, int id) {
    LRESULT at = KestroSendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
    // Without a selection the control answers with a negative number, which is taken as the first
    // item so that callers can use the result as an index.
    return at < 0 ? 0 : (int)at;
}

void set_number(HWND dialog, int id, double value) {
    char text[32];
    // Six significant digits hide the noise of a float widened to double: a stored 0.1 shows as
    // 0.1, not 0.100000001.
    snprintf(text, sizeof text, "%g", value);
    vwx_set_dlg_item_text(dialog, id, text);
}

// A refused field named by its label.
void refuse(int label) {
    std::string name;
    // The mnemonic mark is dropped, since the label appears here inside a sentence rather than on
    // a control.
    for (char c : std::string(fsid2str(label)))
        if (c != '&') name += c;
    v_error(7, fsid2str(MSG_NOT_A_NUMBER), name.c_str());
}

// The number typed in a field; false after naming the field in a message.
bool read_tool_number(HWND dialog, int id, int label, float *out) {
    std::string text = dlg_text(dialog, id);
    char *end = nullptr;
    double v = strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    // The test for empty text is needed because strtod returns 0 for it and stops at the
    // terminator, which would look like a number read to its end. No range is checked here; a
    // caller that needs one applies it to the result.
    if (text.empty() || !end || *end || !isfinite(v)) {
        refuse(label);
        return false;
    }
    *out = (float)v;
    return true;
}

void init_common(HWND dialog, uint8_t selection, uint8_t time_choice, float given, const std::string &format,
                 uint8_t time_down, uint8_t pretty) {
    fill_choice_list(dialog, TOPT_VARIABLES, SELECTION_TEXTS, N_SELECTIONS, selection_index(selection));
    // A stored time choice above 3 has no item in the list and is shown as the first.
    fill_choice_list(dialog, TOPT_TIME, MSG_TIMES, 4, time_choice <= 3 ? time_choice : 0);
    set_number(dialog, TOPT_GIVEN_TIME, given);
    vwx_set_dlg_item_text(dialog, TOPT_FORMAT, format.c_str());
    KestroCheckDlgButton(dialog, TOPT_TIME_DOWN, time_down ? 1 : 0);
    KestroCheckDlgButton(dialog, TOPT_PRETTY, pretty ? 1 : 0);
}

// The fields both dialogs share; false when one is refused.
template <class O>
bool read_common(HWND dialog, O *o) {
    float given = 0;
    // The one field that can be refused is read first, so a refusal leaves the options untouched.
    if (!read_tool_number(dialog, TOPT_GIVEN_TIME, MSG_TOOL_GIVEN_TIME, &given)) return false;
    o->given_time = given;
    // chosen does not go below 0, so capping at the last index is enough to stay inside the array.
    o->selection = TOOL_SELECTIONS[std::min(chosen(dialog, TOPT_VARIABLES), N_SELECTIONS - 1)];
    o->time_choice = (uint8_t)std::min(chosen(dialog, TOPT_TIME), 3);
    // A longer format is cut to its first seven characters without a message.
    o->number_format = dlg_text(dialog, TOPT_FORMAT).substr(0, 7);
    o->time_down = KestroIsDlgButtonChecked(dialog, TOPT_TIME_DOWN) ? 1 : 0;
    o->pretty_numbers = KestroIsDlgButtonChecked(dialog, TOPT_PRETTY) ? 1 : 0;
    return true;
}

// Each branch edits a copy and puts it into Tool_state after the last field is accepted. A refusal
// halfway therefore leaves the state as it was, and the controls keep what was typed.
bool read_dialog(HWND dialog) {
    if (Tool_state.type == TYPE_DOCUMENT) {
        Doc_options o = Tool_state.doc;
        float width = 0;
        if (!read_tool_number(dialog, TOPT_LINE_WIDTH, MSG_LINE_WIDTH, &width)) return false;
        // The width is fitted rather than refused: 5 becomes 20, 85.9 becomes 85 and 2000 becomes
        // 1000.
        o.line_width = std::max(20, std::min((int)width, 1000));
        set_doc_variables(&o, chosen(dialog, TOPT_VARIABLES));
        o.order = (uint8_t)std::min(chosen(dialog, TOPT_ORDER), 3);
        for (const Doc_check &c : DOC_CHECKS) o.*c.field = KestroIsDlgButtonChecked(dialog, c.id) ? 1 : 0;
        Tool_state.doc = o;
        return true;
    }
    if (Tool_state.type == TYPE_TABLE) {
        Table_options o = Tool_state.table;
        if (!read_common(dialog, &o)) return false;
        // These numbers go straight into the copy, which is dropped if a later one is refused.
        if (!read_tool_number(dialog, TOPT_INTERVAL, MSG_INTERVAL, &o.time_interval)) return false;
        if (!read_tool_number(dialog, TOPT_MAX_LAG, MSG_MAX_LAG, &o.max_lag)) return false;
        if (!read_tool_number(dialog, TOPT_CHANGE_FROM, MSG_CHANGE_FROM, &o.start_time)) return false;
        if (!read_tool_number(dialog, TOPT_CHANGE_TO, MSG_CHANGE_TO, &o.end_time)) return false;
        o.changing_only = KestroIsDlgButtonChecked(dialog, TOPT_CHANGING) ? 1 : 0;
        set_table_view(&o, chosen(dialog, TOPT_VIEW));
        Tool_state.table = o;
        return true;
    }
    Stats_options o = Tool_state.stats;
    if (!read_common(dialog, &o)) return false;
    // An empty field is accepted and clears all eight percentiles; a refusal leaves the copied
    // ones alone.
    if (!read_percentiles(dlg_text(dialog, TOPT_PERCENTILES), o.percentiles)) {
        refuse(MSG_PERCENTILES);
        return false;
    }
    o.stats_mode = (uint8_t)std::min(chosen(dialog, TOPT_MODE), 2);
    o.compare_first = KestroIsDlgButtonChecked(dialog, TOPT_COMPARE) ? 1 : 0;
    Tool_state.stats = o;
    return true;
}

// The controls of a table shown from the record and read back into it;
// a refused number keeps the dialog open.
void init_table_controls(HWND dialog, const Option_table &t, const uint8_t *r) {
    for (int i = 0; i < t.n_controls; i++) {
        const Option_control &c = t.controls[i];
        // The last branch takes the kinds shown as text: numbers, optional numbers and percents. A
        // new kind that is not text needs a branch here and a matching one in read_table_controls.
        if (c.kind == OPT_LIST) fill_choice_list(dialog, c.id, c.texts, c.n_items, option_list_index(c, r));
        else if (c.kind == OPT_CHECK || c.kind == OPT_FLAG) KestroCheckDlgButton(dialog, c.id, option_checked(c, r) ? 1 : 0);
        else if (c.kind == OPT_FONT_BUTTON) vwx_set_dlg_item_text(dialog, c.id, font_button_label(c, r).c_str());
        else vwx_set_dlg_item_text(dialog, c.id, option_text(c, r).c_str());
    }
}

bool read_table_controls(HWND dialog, const Option_table &t, std::vector<uint8_t> *record) {
    // Rows are applied to a copy, so a refused number near the end does not leave the earlier ones
    // half stored.
    std::vector<uint8_t> r = *record;
    for (int i = 0; i < t.n_controls; i++) {
        const Option_control &c = t.controls[i];
        if (c.kind == OPT_FONT_BUTTON) continue;  // edited in place when its button is pressed
        if (c.kind == OPT_LIST) {
            set_option_list(c, chosen(dialog, c.id), r.data());
        } else if (c.kind == OPT_CHECK || c.kind == OPT_FLAG) {
            // Flags that share a byte add up because each row starts from the result of the one
            // before, in r.
            set_option_check(c, KestroIsDlgButtonChecked(dialog, c.id) != 0, r.data());
        } else if (!read_option_text(c, dlg_text(dialog, c.id), r.data())) {
            refuse(c.label);
            return false;
        }
    }
    *record = r;
    return true;
}

// A font button pressed: its font edited in the font chooser.
void edit_table_font(HWND dialog, const Option_table &t, int id) {
    // Called for any command the dialog does not handle itself, so an id that belongs to no font
    // button falls through the loop without effect.
    for (int i = 0; i < t.n_controls; i++) {
        const Option_control &c = t.controls[i];
        if (c.kind != OPT_FONT_BUTTON || c.id != id) continue;
        Font_desc font = option_font(c, Tool_state.record.data());
        // Any result other than 2 leaves the record and the button's text as they were.
        if (_get_font(&font, 0) != 2) return;
        // The working record changes at once, without waiting for OK. Cancel still discards it,
        // because the caller's record is written after an accepted close.
        set_option_font(c, font, Tool_state.record.data());
        vwx_set_dlg_item_text(dialog, c.id, font_button_label(c, Tool_state.record.data()).c_str());
    }
}

// The table of the dialog's record fields: a graph tool's whole dialog, or
// what the Table's and Stats dialogs leave to one.
const Option_table *record_table() { return Tool_state.graph ? Tool_state.graph : Tool_state.sheet; }

LRESULT options_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        Tool_state.window = dialog;
        // Runs ahead of the branches below because graph tools and the Table and Stats tools share
        // this step; for the Document record_table gives null and it is skipped.
        if (const Option_table *t = record_table()) init_table_controls(dialog, *t, Tool_state.record.data());
        // A graph tool has no controls beyond its table, so the setup ends here.
        if (Tool_state.graph) return 1;
        if (Tool_state.type == TYPE_DOCUMENT) {
            const Doc_options &o = Tool_state.doc;
            fill_choice_list(dialog, TOPT_VARIABLES, DOC_VARIABLE_TEXTS, 5, doc_variables_index(o));
            fill_choice_list(dialog, TOPT_ORDER, ORDER_TEXTS, 4, o.order <= 3 ? o.order : 0);
            set_number(dialog, TOPT_LINE_WIDTH, o.line_width);
            for (const Doc_check &c : DOC_CHECKS) KestroCheckDlgButton(dialog, c.id, o.*c.field ? 1 : 0);
        } else if (Tool_state.type == TYPE_TABLE) {
            const Table_options &o = Tool_state.table;
            init_common(dialog, o.selection, o.time_choice, o.given_time, o.number_format, o.time_down,
                        o.pretty_numbers);
            fill_choice_list(dialog, TOPT_VIEW, MSG_VIEWS, 4, table_view_index(o));
            set_number(dialog, TOPT_INTERVAL, o.time_interval);
            set_number(dialog, TOPT_MAX_LAG, o.max_lag);
            KestroCheckDlgButton(dialog, TOPT_CHANGING, o.changing_only ? 1 : 0);
            set_number(dialog, TOPT_CHANGE_FROM, o.start_time);
            set_number(dialog, TOPT_CHANGE_TO, o.end_time);
        } else {
            const Stats_options &o = Tool_state.stats;
            init_common(dialog, o.selection, o.time_choice, o.given_time, o.number_format, o.time_down,
                        o.pretty_numbers);
            fill_choice_list(dialog, TOPT_MODE, MSG_MODES, 3, o.stats_mode <= 2 ? o.stats_mode : 0);
            vwx_set_dlg_item_text(dialog, TOPT_PERCENTILES, percentiles_text(o.percentiles).c_str());
            KestroCheckDlgButton(dialog, TOPT_COMPARE, o.compare_first ? 1 : 0);
        }
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    // The low 16 bits of wparam hold the control's id; the high ones, a notification code, are not
    // looked at.
    const int id = (int)(wparam & 0xFFFF);
    switch (id) {
    case IDOK:
        // The dialog's own fields are read first and the table's after them. If either part
        // refuses a value, the dialog stays open with its message given, and the next OK reads
        // everything again.
        if ((Tool_state.graph || read_dialog(dialog)) &&
            (!record_table() || read_table_controls(dialog, *record_table(), &Tool_state.record)))
            KestroEndDialog(dialog, 1);
        return 1;
    case IDCANCEL: KestroEndDialog(dialog, 0); return 1;
    default:
        if (const Option_table *t = record_table()) edit_table_font(dialog, *t, id);
        return 1;
    }
}

}  // namespace

// Turns a stored selection into its list position. A value that is not in TOOL_SELECTIONS shows as
// the first item, and OK then stores that one.
int selection_index(uint8_t selection) {
    for (int i = 0; i < N_SELECTIONS; i++)
        if (TOOL_SELECTIONS[i] == selection) return i;
    return 0;
}

int table_view_index(const Table_options &o) {
    // The array view is tested first and so wins over a spectrum setting in the same record. Of
    // the spectrum values, 2 gives position 3 and any other non-zero one position 2.
    if (o.array_view) return 1;
    if (o.spectrum == 2) return 3;
    return o.spectrum ? 2 : 0;
}

void set_table_view(Table_options *o, int index) {
    // Both fields are written for each index, so a former view does not linger: index 3 gives
    // array_view 0 and spectrum 2, and index 0 clears both.
    o->array_view = index == 1 ? 1 : 0;
    o->spectrum = index == 2 ? 1 : index == 3 ? 2 : 0;
}

std::string percentiles_text(const int (&percentiles)[8]) {
    std::string out;
    for (int p : percentiles) {
        // Slots at 0 or below are unused and left out, wherever they stand in the array.
        if (p <= 0) continue;
        char text[32];
        // Stored in tenths of a percent: 975 is written as 97.5 and 500 as 50, so the two slots
        // together give "97.5 50" in array order.
        snprintf(text, sizeof text, "%g", p / 10.0);
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}

bool read_percentiles(const std::string &text, int (&out)[8]) {
    // Slots not typed stay 0, which percentiles_text skips, so a shorter list replaces a longer
    // one completely.
    int got[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    const char *p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') p++;
        if (!*p) break;
        char *end = nullptr;
        double v = strtod(p, &end);
        // An unmoved end means the text is not a number. The count is checked before the store
        // below, so a ninth value is refused rather than written past the array. Putting the range
        // inside a negation also refuses a NaN.
        if (end == p || n == 8 || !(v > 0 && v <= 100)) return false;
        // Rounded to the nearest tenth of a percent: 97.5 is kept as 975 and 33.33 as 333.
        got[n++] = (int)lround(v * 10);
        p = end;
    }
    // The result is written once the whole text has been accepted; callers count on a refusal
    // leaving their array alone.
    std::copy(got, got + 8, out);
    return true;
}

int doc_variables_index(const Doc_options &o) {
    // The sector file outranks all variables, and both outrank view_choice. View choices 4 and 5
    // become positions 3 and 4, and any other becomes 0.
    if (o.sector_file) return 2;
    if (o.all_variables) return 1;
    return o.view_choice == 4 ? 3 : o.view_choice == 5 ? 4 : 0;
}

void set_doc_variables(Doc_options *o, int index) {
    // Writes all three fields, since a flag left over from before would outrank the new choice
    // when the position is worked out again. Index 4 gives both flags 0 and view_choice 5.
    o->all_variables = index == 1 ? 1 : 0;
    o->sector_file = index == 2 ? 1 : 0;
    o->view_choice = index == 3 ? 4 : index == 4 ? 5 : 0;
}

bool has_tool_options_dialog(int type) {
    return type == TYPE_DOCUMENT || type == TYPE_TABLE || type == TYPE_STATS || option_table(type);
}

int tool_options_dialog(int type, std::vector<uint8_t> *record) {
    if (!has_tool_options_dialog(type) || !record) return 0;
    // The state must be complete before the dialog opens, as options_proc reads it during
    // WM_INITDIALOG. Both table pointers are set on each call, so none is left from the tool
    // before.
    Tool_state.type = type;
    Tool_state.graph = option_table(type);
    Tool_state.sheet = sheet_option_table(type);
    // A record of another size (an older tool set) starts from the defaults.
    const Tool_record_kind *kind = tool_record_kind(type);
    // The size has to match before table rows are applied, because their offsets would otherwise
    // reach wrong fields or go past the end.
    Tool_state.record = kind && record->size() == (size_t)kind->size ? *record : tool_record_defaults(type);
    if (type == TYPE_DOCUMENT) Tool_state.doc = doc_options_of(*record);
    else if (type == TYPE_TABLE) Tool_state.table = table_options_of(*record);
    else if (type == TYPE_STATS) Tool_state.stats = stats_options_of(*record);
    // A graph tool's template number comes from its table; the other three types have theirs in
    // the constants above.
    const int templ = Tool_state.graph ? Tool_state.graph->template_id
                      : type == TYPE_DOCUMENT ? TEMPLATE_DOCUMENT
                      : type == TYPE_TABLE    ? TEMPLATE_TABLE
                                              : TEMPLATE_STATS;
    // The result is the value given to KestroEndDialog: 1 from OK and 0 from Cancel.
    const int result = dialog_box(templ, nullptr, options_proc, 0);
    // Cleared as soon as the dialog has closed, so tool_options_dialog_window does not hand out a
    // handle to a window that is gone.
    Tool_state.window = nullptr;
    if (result != 1) return 0;
    if (Tool_state.graph) {
        *record = Tool_state.record;
        return 1;
    }
    // The dialog's own fields first, then the ones its table edited.
    std::vector<uint8_t> edited = Tool_state.record;
    *record = Tool_state.record;
    // The store calls work on the caller's record, which by now holds the working copy and so has
    // its size.
    if (type == TYPE_DOCUMENT) store_doc_options(Tool_state.doc, record);
    else if (type == TYPE_TABLE) store_table_options(Tool_state.table, record);
    else store_stats_options(Tool_state.stats, record);
    if (Tool_state.sheet)
        for (int i = 0; i < Tool_state.sheet->n_controls; i++) {
            const Option_control &c = Tool_state.sheet->controls[i];
            // The sizes cover the rows the sheet tables have: a font, single bytes and four-byte
            // integers. A signed byte or a percents row added there would need a size of its own
            // here.
            const size_t bytes = c.kind == OPT_FONT_BUTTON ? TOOL_FONT_BYTES : c.field == FIELD_U8 ? 1 : 4;
            // Copying after the store calls lets the fields edited through the table keep their
            // new values, whatever those calls wrote at the same offsets.
            memcpy(record->data() + c.offset, edited.data() + c.offset, bytes);
        }
    return 1;
}

// Gives null unless a dialog has been initialised and is still open.
HWND tool_options_dialog_window() { return Tool_state.window; }
