// The font chooser, the print options and the appearance dialog: modal
// dialogs over the global options, which the appearance dialog writes to
// the settings file when the user accepts it.
#include "dialogs/option_dialogs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "dialogs/common/colours_code_pages.h"
#include "dialogs/common/colour_chooser.h"
#include "dialogs/control_panel.h"
#include "dialogs/font_options.h"
#include "dialogs/global_options.h"
#include "dialogs/print_choices.h"
#include "dialogs/print_job.h"
#include "dialogs/subscript_panel.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/settings.h"

namespace {

// Runs three modal dialogs over global options. Each entry point calls dialog_box with a dialog
// procedure, which fills the controls from the globals on WM_INITDIALOG and reads them back on OK,
// before the dialog ends. The procedures are started with a zero parameter, so what they work on
// is passed in file-level variables; the font chooser and the print options save the outer values
// of these and put them back. The appearance dialog opens the font chooser from its buttons and
// holds the edited fonts in copies until OK.
enum {
    FONT_BOLD = 604, FONT_COLOUR = 605, FONT_FACE = 606, FONT_FACES = 607, FONT_ITALIC = 608, FONT_SAMPLE = 609,
    FONT_SIZE = 610, FONT_STRIKE = 611, FONT_UNDERLINE = 612, FONT_VERTICAL = 613, FONT_DOWNWARDS = 1739,
};
// The downwards mask 48 contains the vertical bit 16, so a box is ticked only when its whole mask
// is set: style 16 ticks vertical alone, style 48 ticks both. Testing for just a shared bit would
// tick downwards for every vertical font.
const struct {
    int id;
    uint8_t bits;
} Style_boxes[] = {{FONT_BOLD, 1}, {FONT_ITALIC, 2}, {FONT_UNDERLINE, 4}, {FONT_STRIKE, 8}, {FONT_VERTICAL, 16},
                   {FONT_DOWNWARDS, 48}};

Font_desc *Edited = nullptr;  // the font the open chooser edits
int Colour_flags = 0;         // the colour button's: 2 nearest colours, 4 "none" offered
// What OK ends the chooser with, taken from font_choice_result; _get_font sets it to 1 before each
// run.
int Option_choice = 1;

// Called once for each font that KestroEnumFontFamilies finds; the nonzero return lets the
// enumeration go on.
int font_callback(const tagKestroLOGFONT *font, const tagKestroTEXTMETRIC *, DWORD type, LPARAM) {
    if (font) add_font_family(&Font_list, font->lfFaceName, font->lfCharSet, (type & 4) != 0, false);
    return 1;
}

// Joins the masks of the ticked boxes. Bold with vertical and downwards gives 1 | 16 | 48 = 49;
// the shared bit 16 does no harm because the masks are joined by OR and not added.
uint8_t chosen_style(HWND dialog) {
    uint8_t style = 0;
    for (const auto &b : Style_boxes)
        if (KestroIsDlgButtonChecked(dialog, b.id)) style |= b.bits;
    return style;
}

// Downwards has a meaning only for vertical text. Its tick is cleared as well as the box disabled,
// because chosen_style reads disabled boxes too and would get the vertical bit back through the
// mask 48.
void enable_downwards(HWND dialog) {
    bool vertical = KestroIsDlgButtonChecked(dialog, FONT_VERTICAL) != 0;
    if (!vertical) KestroCheckDlgButton(dialog, FONT_DOWNWARDS, 0);
    KestroEnableWindow(KestroGetDlgItem(dialog, FONT_DOWNWARDS), vertical);
}

void init_chooser(HWND dialog) {
    validate_dialogsize(dialog, 0);
    char text[16];
    for (int size : Font_sizes) {
        snprintf(text, sizeof text, "%d", size);
        KestroSendDlgItemMessage(dialog, FONT_SIZE, CB_ADDSTRING, 0, (LPARAM)text);
    }
    if (Font_list.empty()) _enum_fonts();
    // The rows go in by the order of Font_list, because selfont_proc uses the selected row as an
    // index into it. Sorting the list box or changing Font_list while the chooser is open would
    // pick the wrong face.
    for (const Font_family &f : Font_list)
        KestroSendDlgItemMessage(dialog, FONT_FACES, LB_ADDSTRING, 0, (LPARAM)f.face.c_str());
    vwx_set_dlg_item_text(dialog, FONT_FACE, Edited->face);
    snprintf(text, sizeof text, "%d", Edited->point_size);
    vwx_set_dlg_item_text(dialog, FONT_SIZE, text);
    for (const auto &b : Style_boxes) KestroCheckDlgButton(dialog, b.id, (Edited->style & b.bits) == b.bits);
    KestroSendDlgItemMessage(dialog, FONT_COLOUR, COLOURBUTTON_SET, (WPARAM)Colour_flags, (LPARAM)Edited->colour);
    // Comes after the style boxes are ticked, since it reads the vertical one.
    enable_downwards(dialog);
}

// Only marks the sample as needing a repaint; dispfont_proc reads the controls when the paint
// message arrives.
void refresh_sample(HWND dialog) { KestroInvalidateRect(KestroGetDlgItem(dialog, FONT_SAMPLE), nullptr, 1); }

LRESULT selfont_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        init_chooser(dialog);
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    // WM_COMMAND carries the control's id in the low 16 bits of wparam and the notification code
    // in the high 16.
    const int id = (int)(wparam & 0xFFFF), code = (int)(wparam >> 16);
    switch (id) {
    case IDOK:
        // The face is cut to 31 characters, which with the null fill the 32 bytes of a LOGFONT
        // face name, and the size to 5. The result also ends the dialog, so it is what _get_font
        // returns; it differs from the 0 of a cancel.
        Option_choice = font_choice_result(Edited, dlg_text(dialog, FONT_FACE).substr(0, 31).c_str(),
                                    dlg_text(dialog, FONT_SIZE).substr(0, 5).c_str(), chosen_style(dialog),
                                    (int32_t)KestroSendDlgItemMessage(dialog, FONT_COLOUR, COLOURBUTTON_GET, 0, 0), true);
        KestroEndDialog(dialog, Option_choice);
        return 1;
    case IDCANCEL:
        KestroEndDialog(dialog, 0);
        return 1;
    case FONT_FACES:
        if (code == LBN_SELCHANGE) {
            LRESULT i = KestroSendDlgItemMessage(dialog, FONT_FACES, LB_GETCURSEL, 0, 0);
            // Without a selection the list box answers LB_ERR, which is -1, and the name field
            // keeps its text.
            if (i >= 0 && i < (LRESULT)Font_list.size())
                vwx_set_dlg_item_text(dialog, FONT_FACE, Font_list[(size_t)i].face.c_str());
            refresh_sample(dialog);
        }
        return 1;
    case FONT_VERTICAL:
        enable_downwards(dialog);
        refresh_sample(dialog);
        return 1;
    // Commands from the other controls, such as typing a face or a size or ticking a style, land
    // here, so the sample follows each of them.
    default:
        refresh_sample(dialog);
        return 1;
    }
}

// The sample: the chosen face written in the chosen font.
LRESULT dispfont_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return KestroDefWindowProc(window, message, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return 0;
    HWND dialog = KestroGetParent(window);
    // Face, size and style come from the parent dialog's controls at each paint and not from
    // Edited, so the sample shows choices that are not accepted yet.
    std::string face = dlg_text(dialog, FONT_FACE);
    int size = atoi(dlg_text(dialog, FONT_SIZE).c_str());
    // atoi gives 0 for an empty or non-numeric size, and then just the background is left.
    if (!face.empty() && size > 0) {
        uint8_t style = chosen_style(dialog);
        tagKestroLOGFONT lf{};
        // GDI takes a negative height as the height of the characters and a positive one as that
        // of the whole cell, so size 12 becomes -12.
        lf.lfHeight = -size;
        lf.lfWeight = style & 1 ? 700 : 400;
        lf.lfItalic = (style & 2) != 0;
        lf.lfUnderline = (style & 4) != 0;
        lf.lfStrikeOut = (style & 8) != 0;
        snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face.c_str());
        HFONT font = KestroCreateFontIndirect(&lf);
        HGDIOBJ old = font ? KestroSelectObject(dc, font) : nullptr;
        text_out(dc, 2, 2, face.c_str(), (int)face.size());
        // The old font goes back into the device context first, because GDI does not delete a font
        // properly while it is selected.
        if (old) KestroSelectObject(dc, old);
        if (font) KestroDeleteObject(font);
    }
    KestroEndPaint(window, &ps);
    return 0;
}

// ------------------------------------------------------------ print options
enum {
    PRINT_ALL = 950, PRINT_SELECTION = 951, PRINT_KEEP_HEIGHT = 952, PRINT_KEEP_WIDTH = 953, PRINT_FRAME = 954,
    PRINT_FIT_PAGE_BOX = 955, PRINT_FIT_WIDTH_BOX = 956, PRINT_FOOTER_BELOW = 958, PRINT_HEIGHT = 959,
    PRINT_LANDSCAPE = 961, PRINT_TURN_AUTO = 962, PRINT_FOOTER_BOTTOM = 963, PRINT_PERCENT_EDIT = 964,
    PRINT_PORTRAIT = 965, PRINT_PRINTERS = 966, PRINT_SETUP = 968, PRINT_SIZE_BOX = 969, PRINT_HEADING = 970,
    PRINT_SCALE_NOTE = 971, PRINT_PERCENT_BOX = 972, PRINT_PAGE = 973, PRINT_WIDTH = 974,
};
// The position in this table is the Print_scaling value: init_print indexes it with
// print_scaling_of and accept_print casts the index back. Reordering the radios here would store
// another scaling than the one chosen.
const int Scaling_radios[] = {PRINT_SIZE_BOX, PRINT_FIT_WIDTH_BOX, PRINT_FIT_PAGE_BOX, PRINT_PERCENT_BOX};
// The orientation radios by the third print option: each window's own,
// landscape, portrait.
const int Turn_radios[] = {PRINT_TURN_AUTO, PRINT_LANDSCAPE, PRINT_PORTRAIT};
// The printers: a PDF file on one paper; the first the default one.
constexpr int MSG_DEFAULT_PRINTER = 673, MSG_PAPER_PRINTER = 674;
// The order follows PRINT_MODE_VIEW, PRINT_MODE_SELECTION and PRINT_MODE_ALL_VIEWS, since the
// index is stored as g_print_mode.
const int Print_mode_radios[] = {PRINT_PAGE, PRINT_SELECTION, PRINT_ALL};  // by print mode
void *Print_target = nullptr;  // the window the open print options prepare, or null
HWND Print_dialog = nullptr;   // the print options while they are open
bool Header_offered = false;   // the open print options edit a sketch's header
Print_target_info Target_info;  // what the open print options were told of their target
bool Percent_allowed = false;   // the target prints by a typed percentage

// The %g format keeps six significant digits and drops trailing zeros: 8.5 shows as 8.5 and
// 8.267717 as 8.26772. A value that is shown and read back can therefore lose digits.
void set_option_number(HWND dialog, int id, double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    vwx_set_dlg_item_text(dialog, id, text);
}

// Takes the number at the start of the first 20 characters, so "12 cm" gives 12. Text that starts
// with no number, an empty one included, returns false and leaves the value as it was.
bool read_option_number(HWND dialog, int id, double *value) {
    std::string text = dlg_text(dialog, id).substr(0, 20);
    char *end;
    double v = strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    *value = v;
    return true;
}

// Brings the size and percentage fields in line with the chosen scaling radio. The keep boxes lose
// their ticks outside the size scaling, because accept_print reads them whether they are enabled
// or not. Percent_allowed must be set before this runs.
void scaling_states(HWND dialog) {
    bool size = KestroIsDlgButtonChecked(dialog, PRINT_SIZE_BOX) != 0;
    if (!size) {
        KestroCheckDlgButton(dialog, PRINT_KEEP_WIDTH, 0);
        KestroCheckDlgButton(dialog, PRINT_KEEP_HEIGHT, 0);
    }
    for (int id : {(int)PRINT_WIDTH, (int)PRINT_HEIGHT, (int)PRINT_KEEP_WIDTH, (int)PRINT_KEEP_HEIGHT})
        KestroEnableWindow(KestroGetDlgItem(dialog, id), size);
    // The percentage is typed while printing by percentage is chosen.
    KestroEnableWindow(KestroGetDlgItem(dialog, PRINT_PERCENT_EDIT),
                       Percent_allowed && KestroIsDlgButtonChecked(dialog, PRINT_PERCENT_BOX) != 0);
}

}  // namespace

// Row 0 is the default printer and row n is print_papers()[n - 1]. init_print and accept_print
// both count on this shift by one, so a row added in front would have to change all three.
std::vector<std::string> printer_names() {
    auto shown = [](int message, const Print_paper &p) {
        char text[200];
        // The message text itself is the format, so its placeholders must take the name, the width
        // and the height in this order.
        snprintf(text, sizeof text, fsid2str(message), p.name, paper_inches(p.width_mm), paper_inches(p.height_mm));
        return std::string(text);
    };
    std::vector<std::string> names = {shown(MSG_DEFAULT_PRINTER, default_paper())};
    for (const Print_paper &p : print_papers()) names.push_back(shown(MSG_PAPER_PRINTER, p));
    return names;
}

namespace {

// Fills the controls from the stored print options and the target's choices. It also sets
// Header_offered and Percent_allowed, which accept_print and scaling_states use later while the
// dialog is open.
void init_print(HWND dialog) {
    Print_dialog = dialog;
    validate_dialogsize(dialog, 0);
    vwx_set_dlg_item_text(dialog, PRINT_HEADING, EV.print_text ? EV.print_text : "");
    KestroCheckDlgButton(dialog, PRINT_FRAME, EV.print_opts[0] != 0);
    KestroShowWindow(KestroGetDlgItem(dialog, 967), SW_HIDE);
    KestroCheckDlgButton(dialog, EV.print_opts[3] ? PRINT_FOOTER_BOTTOM : PRINT_FOOTER_BELOW, 1);
    // A stored orientation above 2 counts as 2, portrait, which keeps the index inside the table.
    KestroCheckDlgButton(dialog, Turn_radios[EV.print_opts[2] <= 2 ? EV.print_opts[2] : 2], 1);
    // The scaling and the two keep boxes share this byte. Bit 1 keeps the width and bit 2 the
    // height, so a value ending in binary 11 ticks both.
    const unsigned char bits = EV.size_options[2];
    KestroCheckDlgButton(dialog, Scaling_radios[print_scaling_of(bits)], 1);
    KestroCheckDlgButton(dialog, PRINT_KEEP_WIDTH, (bits & 1) != 0);
    KestroCheckDlgButton(dialog, PRINT_KEEP_HEIGHT, (bits & 2) != 0);
    const bool cm = EV.size_centimeter[0] != 0;
    set_option_number(dialog, PRINT_WIDTH, shown_length(EV.print_dimensions[0], cm));
    set_option_number(dialog, PRINT_HEIGHT, shown_length(EV.print_dimensions[1], cm));
    // What a print command prints: the window, its selection, or every
    // view (of a diagram) or graph window.
    // What can be printed depends on the target.
    const Print_choices choices = print_choices(Target_info, cm);
    const Print_choice *radios[] = {&choices.page, &choices.selection, &choices.all};
    for (int mode = 0; mode < 3; mode++) {
        HWND radio = KestroGetDlgItem(dialog, Print_mode_radios[mode]);
        if (!radios[mode]->text.empty()) vwx_set_dlg_item_text(dialog, Print_mode_radios[mode], radios[mode]->text.c_str());
        KestroEnableWindow(radio, radios[mode]->enabled);
        // A target can dictate the ticked mode with checked at 0 or more; a negative one leaves
        // the last chosen mode, brought into 0 to 2 by the remainder.
        KestroCheckDlgButton(dialog, Print_mode_radios[mode],
                             mode == (choices.checked >= 0 ? choices.checked : g_print_mode % 3));
    }
    for (int id : {(int)PRINT_FOOTER_BELOW, (int)PRINT_FOOTER_BOTTOM})
        KestroEnableWindow(KestroGetDlgItem(dialog, id), choices.footer_place);
    Percent_allowed = choices.percent;
    // The header is a sketch's: its own, or the one the sketch offers.
    const bool header = Header_offered = choices.header && !g_print_header_offer.empty();
    vwx_set_dlg_item_text(dialog, PRINT_SCALE_NOTE,
                          !header ? "" : g_print_header ? g_print_header : g_print_header_offer.c_str());
    KestroEnableWindow(KestroGetDlgItem(dialog, PRINT_SCALE_NOTE), header);
    g_print_percent = choices.print_percent;
    set_option_number(dialog, PRINT_PERCENT_EDIT, g_print_percent);
    // Printing makes PDF documents: a printer is a paper, the default one
    // the paper of the user's locale. Nothing more is set up.
    for (const std::string &name : printer_names())
        KestroSendDlgItemMessage(dialog, PRINT_PRINTERS, CB_ADDSTRING, 0, (LPARAM)name.c_str());
    int chosen = 0;
    const std::vector<Print_paper> &papers = print_papers();
    // Papers are compared by address, so chosen_paper must refer to an element of print_papers
    // itself. The third paper has index 2 and gets row 3; with no stored printer name row 0, the
    // default, stays chosen.
    for (size_t i = 0; i < papers.size(); i++)
        if (EV.printer_name && *EV.printer_name && &chosen_paper() == &papers[i]) chosen = (int)i + 1;
    KestroSendDlgItemMessage(dialog, PRINT_PRINTERS, CB_SETCURSEL, (WPARAM)chosen, 0);
    KestroEnableWindow(KestroGetDlgItem(dialog, PRINT_SETUP), 0);
    // Comes last because it reads the scaling radio ticked above and Percent_allowed.
    scaling_states(dialog);
}

// Returns a copy made by strdup that the caller must free, cut to 512 characters, or null for an
// empty field. Null is how the print text and the header say that there is none.
char *heap_text_of(HWND dialog, int id) {
    std::string text = dlg_text(dialog, id).substr(0, 512);
    return text.empty() ? nullptr : strdup(text.c_str());
}

// Moves the controls into the global print options. The texts it replaces are heap copies owned by
// the globals, so each old one is freed before the pointer is overwritten.
void accept_print(HWND dialog) {
    EV.print_opts[0] = KestroIsDlgButtonChecked(dialog, PRINT_FRAME) != 0;
    EV.print_opts[3] = KestroIsDlgButtonChecked(dialog, PRINT_FOOTER_BOTTOM) != 0;
    EV.print_opts[2] = KestroIsDlgButtonChecked(dialog, PRINT_TURN_AUTO) ? 0 : KestroIsDlgButtonChecked(dialog, PRINT_LANDSCAPE) ? 1 : 2;
    // The printer: the default one (no name kept) or a paper by its name.
    const LRESULT printer = KestroSendDlgItemMessage(dialog, PRINT_PRINTERS, CB_GETCURSEL, 0, 0);
    free(EV.printer_name);
    // Row 2 stores the name of print_papers()[1]. Row 0 and the -1 of an empty selection both
    // store null, which stands for the default printer.
    EV.printer_name = printer > 0 && printer <= (LRESULT)print_papers().size()
                          ? strdup(print_papers()[(size_t)printer - 1].name)
                          : nullptr;
    // PRINT_PERCENT holds if none of the four radios is ticked.
    Print_scaling choice = PRINT_PERCENT;
    for (int i = 0; i < 4; i++)
        if (KestroIsDlgButtonChecked(dialog, Scaling_radios[i])) choice = (Print_scaling)i;
    EV.size_options[2] = print_scaling_bits(choice, KestroIsDlgButtonChecked(dialog, PRINT_KEEP_WIDTH) != 0,
                                            KestroIsDlgButtonChecked(dialog, PRINT_KEEP_HEIGHT) != 0);
    if (choice == PRINT_PERCENT) {
        // Starts from 100 so that unreadable or out-of-range text has a fixed result: "150.7"
        // gives 150, while "0.5" and "abc" give 100. With another scaling chosen the earlier
        // percentage stays.
        g_print_percent = 100;
        double percent;
        if (read_option_number(dialog, PRINT_PERCENT_EDIT, &percent) && percent >= 1 && percent <= 10000)
            g_print_percent = (int)percent;
    }
    const bool cm = EV.size_centimeter[0] != 0;
    double width, height;
    // Width and height are stored as a pair: if either field holds no number, both keep their old
    // values. The unit flag is the one init_print showed them with, and the stored values are
    // inches.
    if (read_option_number(dialog, PRINT_WIDTH, &width) && read_option_number(dialog, PRINT_HEIGHT, &height)) {
        EV.print_dimensions[0] = (float)inches_of(width, cm);
        EV.print_dimensions[1] = (float)inches_of(height, cm);
    }
    free(EV.print_text);
    EV.print_text = heap_text_of(dialog, PRINT_HEADING);
    // When no header was offered, init_print left this field empty, and reading it would wipe a
    // header that is still set.
    if (Header_offered) {
        free(g_print_header);
        g_print_header = heap_text_of(dialog, PRINT_SCALE_NOTE);
    }
    for (int mode = 0; mode < 3; mode++)
        if (KestroIsDlgButtonChecked(dialog, Print_mode_radios[mode])) g_print_mode = mode;
}

// The controls are read on OK while the dialog still exists. The four scaling radios go through
// scaling_states, so the fields that belong to them are enabled at once.
LRESULT print_options_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        init_print(dialog);
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    switch ((int)(wparam & 0xFFFF)) {
    case IDOK:
        accept_print(dialog);
        KestroEndDialog(dialog, 1);
        return 1;
    case IDCANCEL:
        KestroEndDialog(dialog, 0);
        return 1;
    case PRINT_SIZE_BOX:
    case PRINT_FIT_WIDTH_BOX:
    case PRINT_FIT_PAGE_BOX:
    case PRINT_PERCENT_BOX:
        scaling_states(dialog);
        return 1;
    default:
        return 1;
    }
}

// ------------------------------------------------------------ appearance
enum {
    LOOK_SMALL_DIALOGS = 615, LOOK_DIALOGS = 616, LOOK_SECOND = 617, LOOK_TEXT = 614, LOOK_VARIABLES = 630,
    LOOK_FIXED = 619, LOOK_SMOOTH = 766, LOOK_LARGE_BAR = 1301, LOOK_THIN = 764, LOOK_MEDIUM = 761, LOOK_WIDE = 770,
    LOOK_DASHED = 767, LOOK_ALWAYS = 885, LOOK_NEVER = 889, LOOK_PRINTING = 890,
};
// The font buttons and their slots.
const struct {
    // Button_fonts runs parallel to this table: entry i holds the font of button i, to be stored
    // in Option_fonts at that button's slot.
    int id, slot;
} Font_buttons[] = {{LOOK_SMALL_DIALOGS, 15}, {LOOK_SECOND, 16}, {LOOK_DIALOGS, 14}, {LOOK_TEXT, 5}};
// Set as soon as a font button is pressed, even if the chooser is then cancelled. Without it
// accept_appearance leaves the fonts and the panels alone.
bool Fonts_touched = false;
Font_desc Button_fonts[std::size(Font_buttons)];
Font_desc Face_fonts[2];  // the variables' face, the fixed-width face

// Loads working copies of the fonts and ticks the boxes from the option bytes. The button texts
// are built from the captions the dialog already has, so each caption supplies the part before the
// font.
void init_appearance(HWND dialog) {
    validate_dialogsize(dialog, 0);
    Fonts_touched = false;
    for (size_t i = 0; i < std::size(Font_buttons); i++) {
        Button_fonts[i] = Option_fonts[Font_buttons[i].slot];
        vwx_set_dlg_item_text(dialog, Font_buttons[i].id,
                              font_button_text(dlg_text(dialog, Font_buttons[i].id), font_description(Button_fonts[i])).c_str());
    }
    Face_fonts[0] = Font_desc{};
    // A variable or fixed font is stored as a face name alone, so the rest of the description
    // keeps its defaults. The cut at 31 characters leaves room for the null in 32 bytes.
    snprintf(Face_fonts[0].face, sizeof Face_fonts[0].face, "%.31s", EV.default_variable_face);
    Face_fonts[1] = Font_desc{};
    snprintf(Face_fonts[1].face, sizeof Face_fonts[1].face, "%.31s", EV.default_fixed_face);
    vwx_set_dlg_item_text(dialog, LOOK_VARIABLES,
                          font_button_text(dlg_text(dialog, LOOK_VARIABLES), EV.default_variable_face).c_str());
    vwx_set_dlg_item_text(dialog, LOOK_FIXED,
                          font_button_text(dlg_text(dialog, LOOK_FIXED), EV.default_fixed_face).c_str());
    KestroCheckDlgButton(dialog, LOOK_SMOOTH, (EV.graphics_opts[1] & 0xC0) != 0);
    KestroCheckDlgButton(dialog, LOOK_LARGE_BAR, EV.screen_opt2[1] != 0);
    // The low two bits hold the line choice: 2 is thin, 1 is medium, and both 0 and 3 tick wide.
    const int line = EV.graphics_opts[0] & 3;
    KestroCheckDlgButton(dialog, line == 2 ? LOOK_THIN : line == 1 ? LOOK_MEDIUM : LOOK_WIDE, 1);
    KestroCheckDlgButton(dialog, LOOK_DASHED, (EV.graphics_opts[0] & 8) != 0);
    // 2 means always and 0 never; any other value ticks the printing radio.
    KestroCheckDlgButton(dialog,
                         EV.graphics_opts[3] == 2 ? LOOK_ALWAYS : EV.graphics_opts[3] == 0 ? LOOK_NEVER : LOOK_PRINTING, 1);
    KestroCheckDlgButton(dialog, 1763, 1);
    for (int id : {716, 717, 1763, 1764, 1765}) KestroEnableWindow(KestroGetDlgItem(dialog, id), 0);
}

// A font button pressed: its font edited in the chooser, the text after
// "- " replaced by the new font (the face alone for the face buttons).
// The buttons show the fonts as a user reads them; the fonts themselves
// are kept here until OK.
Font_desc *button_font(int id) {
    for (size_t i = 0; i < std::size(Font_buttons); i++)
        if (Font_buttons[i].id == id) return &Button_fonts[i];
    return id == LOOK_VARIABLES ? &Face_fonts[0] : id == LOOK_FIXED ? &Face_fonts[1] : nullptr;
}

// Does nothing for a caption without "- " or an id without a font. The chooser works on a local
// copy, so a cancel, result 0, leaves both the kept font and the caption as they were; results 1
// and 2 both store the copy.
void edit_button_font(HWND dialog, int id) {
    std::string text = dlg_text(dialog, id);
    Font_desc *kept = button_font(id);
    if (text.find("- ") == std::string::npos || !kept) return;
    Font_desc font = *kept;
    if (!_get_font(&font, 0)) return;
    *kept = font;
    bool face_only = id == LOOK_VARIABLES || id == LOOK_FIXED;
    vwx_set_dlg_item_text(dialog, id, font_button_text(text, face_only ? font.face : font_description(font)).c_str());
}

// Stores the fonts only if a font button was pressed, which also spares the panels from being made
// again when just a tick has changed. The line, marker and toolbar choices are stored each time.
void accept_appearance(HWND dialog) {
    if (Fonts_touched) {
        for (size_t i = 0; i < std::size(Font_buttons); i++) Option_fonts[Font_buttons[i].slot] = Button_fonts[i];
        snprintf(EV.default_variable_face, sizeof EV.default_variable_face, "%.31s", Face_fonts[0].face);
        snprintf(EV.default_fixed_face, sizeof EV.default_fixed_face, "%.31s", Face_fonts[1].face);
        copy_varfont_face();
        // The panels are made again in the new fonts, where and as they were.
        bool control_shown = Panel.shown, subscripts_shown = Subscript_panel.shown;
        bool control_made = Panel.dialog != nullptr, subscripts_made = Subscript_panel.dialog != nullptr;
        control_startup(-1, 0, 0, 0, 0);
        subscript_startup(-1, 0, 0, 0, 0);
        if (control_made) control_startup(control_shown, -1, -1, -1, -1);
        if (subscripts_made) subscript_startup(subscripts_shown, -1, -1, -1, -1);
    }
    // The reverse of the mapping in init_appearance: thin 2, medium 1, otherwise 0 for wide. The
    // markers fall back to 1, printing.
    const int line = KestroIsDlgButtonChecked(dialog, LOOK_THIN) ? 2 : KestroIsDlgButtonChecked(dialog, LOOK_MEDIUM) ? 1 : 0;
    const int markers =
        KestroIsDlgButtonChecked(dialog, LOOK_ALWAYS) ? 2 : KestroIsDlgButtonChecked(dialog, LOOK_NEVER) ? 0 : 1;
    apply_appearance(EV.graphics_opts, KestroIsDlgButtonChecked(dialog, LOOK_SMOOTH) != 0, line,
                     KestroIsDlgButtonChecked(dialog, LOOK_DASHED) != 0, markers);
    EV.screen_opt2[1] = KestroIsDlgButtonChecked(dialog, LOOK_LARGE_BAR) != 0;
}

LRESULT fontset_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        init_appearance(dialog);
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    const int id = (int)(wparam & 0xFFFF);
    switch (id) {
    case IDOK:
        accept_appearance(dialog);
        KestroEndDialog(dialog, 1);
        return 1;
    case IDCANCEL:
        KestroEndDialog(dialog, 0);
        return 1;
    case LOOK_SMALL_DIALOGS:
    case LOOK_DIALOGS:
    case LOOK_SECOND:
    case LOOK_TEXT:
    case LOOK_VARIABLES:
    case LOOK_FIXED:
        Fonts_touched = true;
        edit_button_font(dialog, id);
        return 1;
    default:
        return 1;
    }
}

}  // namespace

// Does nothing if the class exists, so _get_font can call it on each run. The class has to be
// known before a dialog with the sample control is created.
void register_font_sample_class() {
    if (mw_find_class("kestro_font", nullptr)) return;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "kestro_font";
    record.lpfnWndProc = dispfont_proc;
    record.hbrBackground = 6;
    KestroRegisterClass(&record);
}

// Empties the list first, so a repeated call does not add the families to the old ones.
// font_callback fills it.
void _enum_fonts() {
    Font_list.clear();
    KestroEnumFontFamilies(nullptr, nullptr, font_callback, 0);
}

// Registers the control classes, points Edited at the caller's font and runs the chooser until it
// is closed. The font must stay valid for that time. The earlier Edited and Colour_flags are put
// back, so a chooser opened from within another leaves the outer one's font in place.
int _get_font(Font_desc *font, int colour_mode) {
    register_font_sample_class();
    register_colour_classes();
    Font_desc *saved = Edited;
    int saved_flags = Colour_flags;
    Edited = font;
    Colour_flags = colour_mode & (COLOUR_OPTION_NEAREST | COLOUR_OPTION_NONE);
    Option_choice = 1;
    int result = dialog_box(164, nullptr, selfont_proc, 0);
    Edited = saved;
    Colour_flags = saved_flags;
    return result;
}

int g_print_mode = PRINT_MODE_VIEW;
int g_print_percent = 100;
char *g_print_header = nullptr;
std::string g_print_header_offer;

int _print_options(void *target, const Print_target_info *info) {
    void *saved = Print_target;
    const Print_target_info saved_info = Target_info;
    Print_target = target;
    Target_info = info ? *info : Print_target_info{};
    // A description given by the caller wins; otherwise the print_target_info hook is asked, if
    // one is set. A target that still has no kind becomes PRINT_TARGET_OTHER, which keeps it apart
    // from having no target at all.
    if (!info && target) Target_info = print_target_info ? print_target_info(target) : Print_target_info{};
    if (!info && target && Target_info.kind == PRINT_TARGET_NONE) Target_info.kind = PRINT_TARGET_OTHER;
    int result = dialog_box(186, nullptr, print_options_proc, 0);
    Print_target = saved;
    Target_info = saved_info;
    // The window is gone once dialog_box returns, so print_options_window must stop handing out
    // its handle.
    Print_dialog = nullptr;
    return result;
}

HWND print_options_window() { return Print_dialog; }

// The settings file is read first, and without one the dialog never opens. OK returns the result
// of write_global_opts; on any other result the file is closed here with nothing written.
int _global_options_options() {
    const char *none = nullptr;
    _read_ini_file(nullptr, &none, 1);
    if (!SS.ini_file) return -1;
    int result = dialog_box(182, nullptr, fontset_proc, 0);
    if (result == 1) return write_global_opts(1);
    _close_ini_file(0);
    return result;
}
