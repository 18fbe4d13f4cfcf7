// The table of global options and its reader and writer. See
// global_options.h.
#include "dialogs/global_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "dialogs/common/colour_chooser.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/model_activation.h"
#include "shell/model_settings.h"
#include "shell/recent_models.h"
#include "shell/window_positions.h"

Font_desc Option_fonts[OPTION_FONT_SLOTS];
int32_t Custom_colours[CUSTOM_COLOURS];

namespace {

constexpr int32_t DEFAULT_CUSTOM_COLOUR = 0xC0C0C0;
// While this is null, write_options leaves the window positions out.
Window_position_source Position_source = nullptr;

// Both macros drop the field's type, so the row's kind is the only record of it. convert_into and
// field_text cast back by that kind, and a kind that does not fit its field would read or write
// the wrong memory.
#define B(field, i) ((void *)&EV.field[i])
#define F(slot) ((void *)&Option_fonts[slot])

}  // namespace

// A field's place in its row is its value's place in the comma-separated text, so reordering
// fields changes the meaning of saved settings. A null holds a place without storing anything. Two
// groups follow each other, each closed by a row with a null key: reading covers both, writing
// stops at the first. A key that must be saved therefore belongs before the first closing row.
const Global_key Global_keys[] = {
    {OPT_BYTE, "print_options", {B(print_opts, 0), B(print_opts, 1), B(print_opts, 2), B(print_opts, 3)}},
    {OPT_BYTE, "size_options", {B(size_options, 0), B(size_options, 1), B(size_options, 2), B(size_options, 3)}},
    {OPT_BYTE, "XlsOptions", {B(xls_options, 0), B(xls_options, 1), B(xls_options, 2), B(xls_options, 3)}},
    {OPT_FLOAT, "print_dimensions", {B(print_dimensions, 0), B(print_dimensions, 1), nullptr, nullptr}},
    {OPT_TEXT, "print_text_hndl", {&EV.print_text, nullptr, nullptr, nullptr}},
    {OPT_TEXT, "printer_name", {&EV.printer_name, nullptr, nullptr, nullptr}},
    {OPT_INT, "ErrDim", {B(err_dim, 0), B(err_dim, 1), B(err_dim, 2), B(err_dim, 3)}},
    {OPT_INT, "SelDim", {B(sel_dim, 0), B(sel_dim, 1), B(sel_dim, 2), B(sel_dim, 3)}},
    {OPT_INT, "VarDim", {B(var_dim, 0), B(var_dim, 1), B(var_dim, 2), B(var_dim, 3)}},
    {OPT_FONT, "DefaultFonts", {F(2), F(4), F(15), F(6)}},
    {OPT_FONT, "GraphFonts", {F(13), F(11), F(12), nullptr}},
    {OPT_FONT, "GraphLegendFonts", {F(8), F(9), F(10), nullptr}},
    {OPT_FONT, "PrintFonts", {F(1), F(0), F(3), F(7)}},
    {OPT_FONT, "DefaultFont2", {F(14), F(16), F(5), nullptr}},
    {OPT_FACE, "DefaultVariableFace", {EV.default_variable_face, nullptr, nullptr, nullptr}},
    {OPT_BYTE, "GraphicsOptions", {B(graphics_opts, 0), B(graphics_opts, 1), B(graphics_opts, 2), B(graphics_opts, 3)}},
    {OPT_BYTE, "ScreenOpt2", {B(screen_opt2, 0), B(screen_opt2, 1), B(screen_opt2, 2), B(screen_opt2, 3)}},
    {OPT_BYTE, "OtherOpt", {&EV.other_opt, nullptr, nullptr, nullptr}},
    {OPT_BYTE, "name_format", {B(name_format, 0), B(name_format, 1), B(name_format, 2), B(name_format, 3)}},
    {OPT_BYTE, "size_centimeter", {B(size_centimeter, 0), B(size_centimeter, 1), nullptr, nullptr}},
    {OPT_BYTE,
     "MacroWarningNewOver",
     {B(macro_warning_new_over, 0), &EV.quiet_level, B(macro_warning_new_over, 2), B(macro_warning_new_over, 3)}},
    {OPT_BYTE,
     "history_comment",
     {B(history_comment, 0), B(history_comment, 1), &EV.control_page_index, &EV.subscript_choice}},
    {OPT_BYTE,
     "raw_scaling_flag",
     {B(raw_scaling_flag, 0), B(raw_scaling_flag, 1), B(raw_scaling_flag, 2), B(raw_scaling_flag, 3)}},
    {OPT_BYTE, "FSSettings", {B(fs_settings, 0), B(fs_settings, 1), B(fs_settings, 2), nullptr}},
    {OPT_FLOAT, "FSSettings2", {&EV.fs_settings2, nullptr, nullptr, nullptr}},
    {OPT_BYTE, "compile_options", {B(compile_options, 0), B(compile_options, 1), B(compile_options, 2), nullptr}},
    {OPT_FLOAT, "TimeSlop", {B(time_slop, 0), B(time_slop, 1), B(time_slop, 2), nullptr}},
    {OPT_FLOAT, "MAX_X_GAP", {&EV.max_x_gap, nullptr, nullptr, nullptr}},
    {OPT_COLOUR, "GraphClr", {B(graph_clr, 0), B(graph_clr, 1), B(graph_clr, 2), nullptr}},
    {OPT_COLOUR, "GraphClr2", {B(graph_clr2, 0), B(graph_clr2, 1), B(graph_clr2, 2), nullptr}},
    {OPT_COLOUR, "PltClr1", {B(plt_clr, 0), B(plt_clr, 1), B(plt_clr, 2), B(plt_clr, 3)}},
    {OPT_COLOUR, "PltClr2", {B(plt_clr, 4), B(plt_clr, 5), B(plt_clr, 6), B(plt_clr, 7)}},
    {OPT_COLOUR, "PltClr3", {B(plt_clr, 8), B(plt_clr, 9), B(plt_clr, 10), B(plt_clr, 11)}},
    {OPT_COLOUR, "SketchClr", {B(sketch_clr, 0), B(sketch_clr, 1), B(sketch_clr, 2), B(sketch_clr, 3)}},
    {OPT_FACE, "DefaultFixedFace", {EV.default_fixed_face, nullptr, nullptr, nullptr}},
    {OPT_TOOLSET, "AnalysisToolSet", {&EV.analysis_toolset, nullptr, nullptr, nullptr}},
    {OPT_TOOLSET, "SketchToolSet", {&EV.sketch_toolset, nullptr, nullptr, nullptr}},
    {OPT_BYTE, "Mode_Options", {B(mode_options, 0), B(mode_options, 1), B(mode_options, 2), nullptr}},
    {OPT_BYTE, "AdvancedOpt", {B(advanced_opt, 0), B(advanced_opt, 1), B(advanced_opt, 2), nullptr}},
    {OPT_TOOLSET, "NewModel", {&EV.new_model_toolset, nullptr, nullptr, nullptr}},
    {OPT_BYTE, "Screen_Options", {B(screen_options, 0), nullptr, B(screen_options, 2), B(screen_options, 3)}},
    {OPT_INT, "PolarityOffset", {B(polarity_offset, 0), B(polarity_offset, 1), B(polarity_offset, 2), nullptr}},
    {OPT_BYTE, "SketchDefAppear", {B(sketch_def_appear, 0), B(sketch_def_appear, 1), nullptr, B(sketch_def_appear, 3)}},
    {OPT_BYTE, "SketchOpt3", {B(sketch_opt3, 0), B(sketch_opt3, 1), nullptr, nullptr}},
    {OPT_INT, "ArrowheadSize", {B(arrowhead_size, 0), B(arrowhead_size, 1), B(arrowhead_size, 2), nullptr}},
    {OPT_INT, "Init_rate_size", {B(init_rate_size, 0), B(init_rate_size, 1), B(init_rate_size, 2), B(init_rate_size, 3)}},
    // Divisions are at least 1, as the scaling page takes them.
    {OPT_INT, "GraphDiv", {B(graph_div, 0), B(graph_div, 1), nullptr, nullptr}, 1},
    {OPT_INT, "Init_shape_size", {B(init_shape_size, 0), B(init_shape_size, 1), B(init_shape_size, 2), nullptr}},
    {OPT_BYTE, "TypeShape", {nullptr, B(type_shape, 0), B(type_shape, 1), nullptr}},
    {OPT_BYTE, "TypeShape2", {B(type_shape2, 0), B(type_shape2, 1), nullptr, nullptr}},
    {OPT_BYTE, "GraphMark1", {B(graph_mark, 0), B(graph_mark, 1), B(graph_mark, 2), B(graph_mark, 3)}},
    {OPT_BYTE, "GraphMark2", {B(graph_mark, 4), B(graph_mark, 5), B(graph_mark, 6), B(graph_mark, 7)}},
    {OPT_BYTE, "GraphMark3", {B(graph_mark, 8), B(graph_mark, 9), B(graph_mark, 10), B(graph_mark, 11)}},
    {0, nullptr, {}},
    // Read, never written: the installer sets it.
    {OPT_TOOLSET, "PlexonAddIn", {&EV.plexon_addin, nullptr, nullptr, nullptr}},
    {0, nullptr, {}},
};

#undef B
#undef F

namespace {

// The next value of text at *p (NUL-terminated copy into value); false at
// the end of the text.
bool next_value(const char **p, std::string *value) {
    const char *s = *p;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') s++;
    // Only the end of the text stops the reader. An empty item between commas counts as a value:
    // "5,,7" gives "5", an empty text and "7", while the comma ending "5," adds no further value.
    if (!*s) return false;
    value->clear();
    if (*s == '"') {
        // A quoted value may contain commas. A quote after a backslash does not close it, and the
        // backslash stays in the value. With no closing quote, the rest of the text is taken.
        const char *start = ++s;
        while (*s && !(*s == '"' && s[-1] != '\\')) s++;
        value->assign(start, (size_t)(s - start));
        while (*s && *s != ',') s++;
    } else {
        const char *start = s;
        while (*s && *s != ',') s++;
        // Spaces before the comma stay in an unquoted value; only those ahead of it were skipped.
        value->assign(start, (size_t)(s - start));
    }
    if (*s == ',') s++;
    *p = s;
    return true;
}

// Accepts any text that begins with a number, so "12abc" gives 12. Without digits it returns false
// and leaves *out alone, which is how an empty item keeps a numeric option's present value.
bool read_long(const char *text, long *out) {
    char *end;
    long v = strtol(text, &end, 10);
    if (end == text) return false;
    *out = v;
    return true;
}

// The slot must hold null or memory from malloc, since the old text is freed here. The text passed
// in must not be the slot's own, because it is copied after that free.
void set_heap_text(char **slot, const char *text) {
    free(*slot);
    *slot = strdup(text);
}

// Stores one value in a field of the given kind. Unreadable numbers leave the field as it was,
// while texts and faces accept an empty value and become empty. The least value is checked only
// for integers and colours.
void convert_into(int kind, void *field, const char *value, long least) {
    long n;
    switch (kind) {
    case OPT_INT:
    case OPT_COLOUR:
        if (read_long(value, &n) && n >= least) *(int32_t *)field = (int32_t)n;
        break;
    case OPT_BYTE:
        // Larger numbers keep their low eight bits: 300 is stored as 44.
        if (read_long(value, &n)) *(unsigned char *)field = (unsigned char)(n & 0xFF);
        break;
    case OPT_FACE:
        snprintf((char *)field, 32, "%.31s", value);
        break;
    case OPT_FLOAT: {
        if (strncmp(value, "NA", 2) == 0) {
            // The missing value is copied as a bit pattern, because field_text recognises it by
            // comparing bits.
            memcpy(field, &NA_BITS, sizeof(float));
            break;
        }
        char *end;
        float f = strtof(value, &end);
        if (end != value) *(float *)field = f;
        break;
    }
    case OPT_TEXT:
    case OPT_TOOLSET:
        set_heap_text((char **)field, value);
        break;
    case OPT_FONT: {
        // Parsing works on a copy, so a text in which no face is found leaves the option's font
        // untouched, including any parts parsed before that was known.
        Font_desc font = *(Font_desc *)field;
        if (_str2font(&font, value, nullptr, nullptr) & FONT_HAS_FACE) *(Font_desc *)field = font;
        break;
    }
    default:
        break;
    }
}

}  // namespace

// _font2str writes to a stream, so a memory stream collects its output. An empty string comes back
// when the stream cannot be opened.
std::string option_font_text(const Font_desc &font) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    if (!stream) return std::string();
    _font2str(&font, stream, nullptr, 1);
    // Closing flushes the stream and settles buffer and size, so it must come before they are
    // used. The buffer then belongs to this function, which frees it after copying.
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

namespace {

// One field's text as it is written (with its comma, where the kind has one).
std::string field_text(int kind, const void *field) {
    char buffer[64];
    switch (kind) {
    case OPT_INT:
    case OPT_COLOUR:
        snprintf(buffer, sizeof buffer, "%ld,", (long)*(const int32_t *)field);
        return buffer;
    case OPT_BYTE:
        snprintf(buffer, sizeof buffer, "%d,", *(const unsigned char *)field);
        return buffer;
    case OPT_FACE:
        // No comma is added for faces and texts. In the table they stand alone in the first field,
        // and the null fields after them supply the commas: a face is written as "Arial,,,".
        return std::string((const char *)field, strnlen((const char *)field, 31));
    case OPT_FLOAT: {
        uint32_t bits;
        memcpy(&bits, field, sizeof bits);
        if (bits == NA_BITS) return "NA,";
        // %g keeps six significant digits, so 0.1234567 is saved as 0.123457 and reads back
        // slightly changed.
        snprintf(buffer, sizeof buffer, "%g,", (double)*(const float *)field);
        return buffer;
    }
    case OPT_TEXT:
    case OPT_TOOLSET: {
        // A text with a comma (a folder's name) is read back whole in quotes.
        const char *text = *(char *const *)field;
        // next_value would otherwise stop at the comma and keep only the first part. A text that
        // already contains a quote is written as it stands.
        if (text && strchr(text, ',') && !strchr(text, '"')) return std::string("\"") + text + "\"";
        return text ? text : "";
    }
    case OPT_FONT:
        return option_font_text(*(const Font_desc *)field) + ",";
    default:
        return std::string();
    }
}

void read_group(const Global_key *row) {
    // A key for which _get_profile_string returns zero is skipped, so its fields keep the values
    // they had. This lets defaults be set first and settings be laid over them.
    for (; row->key; row++)
        if (_get_profile_string(row->key, "")) read_global_option(*row, GV.line_buf);
}

}  // namespace

void read_global_option(const Global_key &row, const char *text) {
    // The text may be GV.line_buf itself: work on a copy.
    std::string copy = text ? text : "";
    const char *p = copy.c_str();
    std::string value;
    // A value is consumed even when its field is null, which keeps later values in place:
    // "1,2,3,4" for Screen_Options drops the 2 and stores the other three. When the text has fewer
    // values than the row has fields, the remaining fields are unchanged.
    for (int i = 0; i < 4 && next_value(&p, &value); i++)
        if (row.fields[i]) convert_into(row.kind, row.fields[i], value.c_str(), row.least);
}

void global_option_text(const Global_key &row, char *out, int size) {
    std::string text;
    // Null fields still write their comma, so that read_global_option finds each later value at
    // its own place.
    for (int i = 0; i < 4; i++) text += row.fields[i] ? field_text(row.kind, row.fields[i]) : ",";
    // A value that does not fit the settings line is cut, never a whole
    // UTF-8 character split.
    size_t n = text.size();
    if (size <= 0) return;
    if (n > (size_t)size - 1) {
        // text[n] is the first byte left out. If it continues a character, the cut moves back to
        // that character's lead byte: "abé" with size 4 would split the two-byte é, so only "ab"
        // is kept.
        n = (size_t)size - 1;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    }
    memcpy(out, text.data(), n);
    out[n] = 0;
}

void _read_global_opts() {
    const Global_key *row = Global_keys;
    read_group(row);
    while (row->key) row++;
    // row now stands on the first closing row, and the group after it starts one further on.
    read_group(row + 1);
    // quiet_level is read as a plain byte from MacroWarningNewOver, so any non-zero setting is
    // reduced to 1 once reading is done.
    if (EV.quiet_level != 0) EV.quiet_level = 1;
}

void copy_varfont_face() {
    // These are the slots whose face is null in the defaults table of _setup_globals; the other
    // slots get their face there. A slot moved from one group to the other needs both places
    // changed.
    static const int slots[] = {0, 1, 3, 4, 7, 8, 9, 10, 11, 12, 13};
    for (int s : slots) snprintf(Option_fonts[s].face, sizeof Option_fonts[s].face, "%s", EV.default_variable_face);
}

// Overwrites the size and face of each font slot, along with some sizes in EV, whatever was read
// before. It uses the default faces in EV, so these must be set first, and saved fonts must be
// read again afterwards.
void _setup_globals() {
    for (int i = 0; i < CUSTOM_COLOURS; i++) {
        char key[32];
        // The number is padded with a space to two places, so the key for 3 is "CustomColor 3",
        // with a space, and the one for 12 is "CustomColor12".
        snprintf(key, sizeof key, "CustomColor%2d", i);
        if (!_get_profile_string(key, "")) continue;
        // A key that is present but gives no colour falls back to light grey, while a key that is
        // not found keeps the colour already in the array.
        int32_t c = _str2color(GV.line_buf, nullptr);
        Custom_colours[i] = c == COLOUR_NONE ? DEFAULT_CUSTOM_COLOUR : c;
    }
    // The colour chooser keeps its own set, so the whole array is handed over, including entries
    // no key has changed.
    for (int i = 0; i < CUSTOM_COLOURS; i++) set_custom_colour(i, (uint32_t)Custom_colours[i]);
    copy_varfont_face();
    // Sizes of slots 0..16; null keeps the variable face set above.
    static const struct {
        int size;
        const char *face;
    } defaults[OPTION_FONT_SLOTS] = {
        {18, nullptr}, {8, nullptr},  {10, ""},         {12, nullptr}, {12, nullptr},
        {9, "Helvetica"}, {9, "Helvetica"}, {10, nullptr}, {12, nullptr}, {10, nullptr},
        {8, nullptr},  {16, nullptr}, {12, nullptr},     {48, nullptr}, {12, "Helvetica"},
        {7, "Times New Roman"}, {12, "Courier"},
    };
    for (int s = 0; s < OPTION_FONT_SLOTS; s++) {
        Option_fonts[s].point_size = (uint8_t)defaults[s].size;
        const char *face = defaults[s].face;
        if (face && !*face) face = EV.default_fixed_face;
        // A null face leaves the one copy_varfont_face wrote, which is why that call comes before
        // this loop.
        if (face) snprintf(Option_fonts[s].face, sizeof Option_fonts[s].face, "%s", face);
    }
    // These are starting values too: the next reading replaces them where ArrowheadSize or
    // PolarityOffset is in the settings.
    EV.arrowhead_size[0] = 14;
    EV.arrowhead_size[1] = 8;
    EV.polarity_offset[0] = 14;
}

void set_window_position_source(Window_position_source source) { Position_source = source; }

namespace {

// Loads the settings when they are not loaded, writes the options (and the
// "Model" key when asked) and closes the file with writing.
int write_options(int settings_loaded, bool with_model) {
    if (!settings_loaded) {
        const char *none = nullptr;
        _read_ini_file(nullptr, &none, 1);
    }
    // Whether the load worked is judged by the file being there, not by the call's result. Leaving
    // here means that no key has been written.
    if (!SS.ini_file) return -1;
    // The model is named only when its file is there to open next time.
    const std::string &path = current_model_path();
    if (with_model && !path.empty() && access(path.c_str(), R_OK) == 0) _write_profile_string("Model", path.c_str());
    recent_models_save(*recent_models());
    char text[512];
    for (const Global_key *row = Global_keys; row->key; row++) {
        // The buffer limits a row's text to 511 bytes; global_option_text cuts anything longer.
        global_option_text(*row, text, sizeof text);
        _write_profile_string(row->key, text);
    }
    // The lambda captures nothing and reaches the source through the file-level variable; it only
    // spreads the position record over the source's separate pointers.
    if (Position_source)
        _write_window_positions([](int row, Window_pos *pos) {
            return Position_source(row, &pos->visible, &pos->left, &pos->top, &pos->width, &pos->height);
        });
    // This comes last because the keys set above reach the file when it is closed with writing.
    _close_ini_file(1);
    return 1;
}

}  // namespace

// Saving the options also rewrites the current model's settings section
// (its runs, time axis and set-up), keeping the model file's time.
int write_global_opts(int settings_loaded) {
    // Needs both a loaded model and a path for it; otherwise only the global options are saved.
    // The return value comes from write_options alone: 1 when written, -1 without a settings file.
    if (GV.model && !current_model_path().empty()) _write_model_settings((Block_slot)GV.model, current_model_path().c_str());
    return write_options(settings_loaded, true);
}

// The "Model" key keeps its value.
int _preserve_current_options() {
    if (GV.model && !current_model_path().empty()) _write_model_settings((Block_slot)GV.model, current_model_path().c_str());
    // Passing 0 makes write_options load the settings first, so callers need not have done so.
    return write_options(0, false);
}

// The order matters. The first reading brings in the default faces, _setup_globals spreads them
// over the font slots and resets sizes, and the second reading restores what that overwrote. If
// DefaultFonts holds a 14 point font for slot 2, setup puts it back to 10 and the second reading
// returns it to 14. Without the first reading, slots with no saved font would miss the user's
// chosen faces.
void read_options_at_start() {
    set_option_defaults();
    _read_global_opts();
    _setup_globals();
    _read_global_opts();
}
