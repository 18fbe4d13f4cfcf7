// The slider settings dialog: a click on a slider outside its value box
// opens it over the slider to set the value, the range and the increment;
// with "keep in the model" the range and increment go into the variable's
// record so later sliders take them too.
#include <stdio.h>
#include <string.h>

#include <string>

#include "dialogs/window_dialogs.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/live_sim.h"
#include "sketch/sketch_window.h"

namespace {

enum : int {
    TEMPLATE_SLIDER = 263,
    MSG_SLIDER_OF = 1632,
    ID_INCREMENT = 1466,
    ID_MAXIMUM = 1467,
    ID_MINIMUM = 1468,
    ID_KEEP = 1469,
    ID_ELEMENTS = 1470,
    ID_ELEMENTS_LABEL = 1471,
    ID_NAME = 1472,
    ID_VALUE = 1473,
    ID_CHANGES = 1735,
    PLACE_DIALOG = WM_USER + 100,  // posted to the dialog: close up and centre it once it shows
};

// The slider the open dialog edits (the dialog is modal on the UI thread).
Sketch_frame *Edited = nullptr;
int Edited_index = -1;

uint32_t float_word(float v) { return __builtin_bit_cast(uint32_t, v); }

void put_number(HWND dialog, int id, float v) {
    char text[64];
    snprintf(text, sizeof text, "%g", (double)v);
    vwx_set_dlg_item_text(dialog, id, text);
}

std::string field(HWND dialog, int id) {
    char text[256] = {};
    get_dlg_item_text(dialog, id, text, sizeof text);
    return text;
}

// Centred over the slider, inside the main window.
void centre_on_slider(HWND dialog, const Sketch_slider &k) {
    POINT at{k.x + SLIDER_WIDTH / 2, k.y + SLIDER_HEIGHT / 2};
    KestroClientToScreen(Edited->area, &at);
    place_dialog_over_point(dialog, at);
}

// The edited slider; null when the sliders went while the dialog was open.
Sketch_slider *edited() {
    return Edited && Edited_index < (int)Edited->sliders.size() ? &Edited->sliders[Edited_index] : nullptr;
}

void init(HWND dialog) {
    if (!edited()) return;
    const Sketch_slider &k = *edited();
    const char *name = Edited->w.model ? symbol_name(Edited->w.model, k.symbol) : nullptr;
    vwx_set_dlg_item_text(dialog, ID_NAME, (std::string(fsid2str(MSG_SLIDER_OF)) + (name ? name : "")).c_str());
    put_number(dialog, ID_VALUE, k.scale.value);
    put_number(dialog, ID_MINIMUM, k.scale.minimum);
    put_number(dialog, ID_MAXIMUM, k.scale.maximum);
    if (k.scale.increment != 0) put_number(dialog, ID_INCREMENT, k.scale.increment);
    // The sliders drive constants without subscripts here: the element list
    // and the changes button have nothing to offer.
    for (int id : {ID_ELEMENTS, ID_ELEMENTS_LABEL, ID_CHANGES})
        if (HWND child = KestroGetDlgItem(dialog, id)) KestroShowWindow(child, SW_HIDE);
    // Closed up before it shows, at the size the template gave; its frame is
    // known once it shows: it moves over the slider then.
    close_up_hidden_controls(dialog);
    KestroPostMessage(dialog, PLACE_DIALOG, 0, 0);
}

void place_settings(HWND dialog) {
    if (const Sketch_slider *k = edited()) centre_on_slider(dialog, *k);
}

// OK: the entries are checked (a fault keeps the dialog open), then the
// slider takes them. 2 when the value changed, else 1; 0 to stay open.
int accept(HWND dialog) {
    Slider_entries typed{field(dialog, ID_VALUE), field(dialog, ID_MINIMUM), field(dialog, ID_MAXIMUM),
                         field(dialog, ID_INCREMENT)};
    Slider_settings set{};
    if (int fault = check_slider_settings(typed, &set)) {
        v_error(8, "%s", fsid2str(fault));
        return 0;
    }
    if (!edited()) return 1;
    Sketch_slider &k = *edited();
    const bool value_changed = set.value != k.scale.value;
    k.scale.minimum = set.minimum;
    k.scale.maximum = set.maximum;
    k.scale.increment = set.increment;
    k.scale.value = set.value;
    k.scale.shown = true;
    k.scale.position = slider_position(set.value, set.minimum, set.maximum);
    if (KestroIsDlgButtonChecked(dialog, ID_KEEP) && Edited->w.model && *Edited->w.model) {
        Symbol_record *sym = symbol_at(Edited->w.model, k.symbol);
        sym->value_a = float_word(set.minimum);
        sym->value_b = float_word(set.maximum);
        sym->range_step = float_word(set.increment);
    }
    if (!value_changed) return 1;
    mod_level_set(k.offset, set.value);
    return 2;
}

LRESULT sldcnt_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        init(dialog);
        return 1;
    }
    if (message == PLACE_DIALOG) {
        place_settings(dialog);
        return 1;
    }
    if (message != WM_COMMAND) return KestroDefWindowProc(dialog, message, wparam, lparam);
    switch ((int)(wparam & 0xFFFF)) {
    case IDOK:
        if (int result = accept(dialog)) KestroEndDialog(dialog, result);
        return 1;
    case IDCANCEL:
        KestroEndDialog(dialog, 0);
        return 1;
    default:
        return 1;
    }
}

}  // namespace

int slider_settings(Sketch_frame *s, int index) {
    if (!s || index < 0 || index >= (int)s->sliders.size() || Edited) return 0;
    Edited = s;
    Edited_index = index;
    const int result = dialog_box(TEMPLATE_SLIDER, s->frame, sldcnt_proc, 0);
    Edited = nullptr;
    Edited_index = -1;
    if (index < (int)s->sliders.size()) {
        const Sketch_slider &k = s->sliders[index];
        KestroInvalidateRect(s->area, nullptr, 1);
        if (result == 2) _do_inplace_sim(LIVE_CHANGED, nullptr, (int)k.offset, -1);
    }
    return result;
}
