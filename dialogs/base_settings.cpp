// The options' defaults and the reload of the base settings. See
// base_settings.h.
#include "dialogs/base_settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "dialogs/global_options.h"
#include "dialogs/print_job.h"
#include "model/store/store.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/model_reading.h"
#include "shell/startup.h"
#include "shell/toolset_file.h"
#include "shell/window_calls.h"
#include "shell/window_order.h"

namespace {

// A bound field back to its state before any settings: numbers 0, texts
// empty. Fonts keep theirs: _setup_globals gives them size and face.
void clear_field(int kind, void *field) {
    switch (kind) {
    case OPT_INT:
    case OPT_COLOUR:
        *(int32_t *)field = 0;
        break;
    case OPT_BYTE:
        *(unsigned char *)field = 0;
        break;
    case OPT_FLOAT:
        *(float *)field = 0.0f;
        break;
    case OPT_FACE:
        *(char *)field = 0;
        break;
    case OPT_TEXT:
    case OPT_TOOLSET:
        free(*(char **)field);
        *(char **)field = nullptr;
        break;
    default:
        break;
    }
}

void clear_group(const Global_key *row) {
    for (; row->key; row++)
        for (void *field : row->fields)
            if (field) clear_field(row->kind, field);
}

// The first values of an option array.
template <typename T, size_t N>
void set_all(T (&field)[N], std::initializer_list<long long> values) {
    size_t i = 0;
    for (long long v : values)
        if (i < N) field[i++] = (T)v;
}

}  // namespace

void set_option_defaults() {
    const Global_key *row = Global_keys;
    clear_group(row);
    while (row->key) row++;
    clear_group(row + 1);

    set_all(EV.type_shape, {8, 8});
    set_all(EV.type_shape2, {3, 8});
    set_all(EV.init_shape_size, {40, 80, 40});
    set_all(EV.init_rate_size, {12, 16, 2, 100});
    set_all(EV.plt_clr, {0xFF0000, 0x0000FF, 0x008000, 0x808080, 0x000000, 0x000080, 0xFFFF00,
                                      0x800080, 0x800000, 0x00FF00, 0xFF00FF, 0x008080});
    set_all(EV.graph_clr, {0xFFFFFF, 0x000000, 0x808080});
    set_all(EV.sketch_clr, {0xFF0000, 0xFFFFFFFF, 0x000000, 0xFFFFFFFF});
    set_all(EV.graph_clr2, {0xC0C0C0, 0xFFFFFF, 0xC0C0C0});
    memcpy(EV.graph_mark, "123456789:BC", sizeof EV.graph_mark);
    set_all(EV.print_opts, {1, 1});
    set_all(EV.xls_options, {'R', 'C', 0, 2});
    EV.graphics_opts[3] = 2;
    EV.screen_opt2[3] = 1;
    EV.name_format[2] = 1;
    // The second value is the quiet level; the fourth makes the windows ask
    // before a run file is replaced.
    set_all(EV.macro_warning_new_over, {0, 0, 1, 1});
    EV.history_comment[0] = 1;
    EV.raw_scaling_flag[1] = 1;
    set_all(EV.fs_settings, {1, 0, 1});
    EV.mode_options[0] = 1;
    EV.mode_options[2] = 10;
    set_all(EV.sketch_def_appear, {1, 1});
    set_all(EV.sketch_opt3, {1, 1});  // the second: hover tips on sketch words
    EV.arrowhead_size[2] = 5;

    EV.graph_div[0] = 4;
    EV.graph_div[1] = 4;
    EV.fs_settings2 = 2.0f;
    // The page is the default printer's paper (the user's locale's).
    EV.print_dimensions[0] = (float)paper_inches(default_paper().width_mm);
    EV.print_dimensions[1] = (float)paper_inches(default_paper().height_mm);
    snprintf(EV.default_variable_face, sizeof EV.default_variable_face, "%s", "Helvetica");
    snprintf(EV.default_fixed_face, sizeof EV.default_fixed_face, "%s", "Courier");
    for (int i = 0; i < CUSTOM_COLOURS; i++) Custom_colours[i] = 0xC0C0C0;
}

void apply_loaded_settings() {
    // The panels' page choices stay as the open panels show them: a tab
    // click compares with them. The window-group option is the session's
    // (on from the start, turned by Group windows).
    const unsigned char pages[2] = {EV.control_page_index, EV.subscript_choice};
    const unsigned char groups = EV.screen_opt2[0] & GROUP_WINDOWS;
    read_options_at_start();
    EV.control_page_index = pages[0];
    EV.subscript_choice = pages[1];
    EV.screen_opt2[0] = (unsigned char)((EV.screen_opt2[0] & ~GROUP_WINDOWS) | groups);
    _setup_functions(nullptr);
}

int reload_base_settings() {
    const char *none = nullptr;
    // Without a settings file the defaults stand; settings loaded already
    // (by a caller) are used and left loaded.
    const bool loaded_here = !SS.ini_file && _read_ini_file(nullptr, &none, 1) == 1;
    apply_loaded_settings();
    if (loaded_here) _close_ini_file(0);
    _clear_workbench(workbench_toolset());
    return _read_toolset(workbench_toolset(), "", 0);
}

void package_opened(char kind, uint8_t flags, const std::vector<Package_member_path> &members) {
    run_on_window_thread([&] {
        reload_base_settings();
        if (kind != 'm' || !(flags & (PACKAGE_LOAD_SETTINGS | PACKAGE_LOAD_TOOLSET))) return;
        for (const Package_member_path &m : members) {
            if (m.kind == PACKAGE_MEMBER_TOOLSET) {
                _clear_workbench(workbench_toolset());
                _read_toolset(workbench_toolset(), m.path.c_str(), 0);
            } else if (m.kind == PACKAGE_MEMBER_SETTINGS && !SS.ini_file &&
                       _read_ini_file(m.path.c_str(), nullptr, 0) == 1) {
                apply_loaded_settings();
                _close_ini_file(0);
            }
        }
    });
}

void install_base_settings_reload() {
    package_settings_hook = package_opened;
    base_settings_reload = [] { reload_base_settings(); };
}
