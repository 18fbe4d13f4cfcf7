// Showing, reading back and taking down custom screens. The preparation
// that needs no window (hidden stretches, COMMAND objects, values to show)
// runs on the calling thread; controls are made, read and destroyed on the
// UI thread through ui_call.
#include <float.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/store/model_records.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/numtext.h"
#include "runtime/threads.h"
#include "screens/command_thread.h"
#include "screens/custom_timers.h"
#include "screens/dispatcher.h"
#include "screens/gauge.h"
#include "screens/screen_file.h"
#include "screens/screen_internal.h"
#include "screens/screen_layout.h"
#include "screens/screen_lock.h"
#include "screens/screen_tools.h"
#include "screens/screen_values.h"
#include "screens/screen_window.h"
#include "screens/value_refs.h"
#include "shell/main_menu.h"
#include "shell/model_activation.h"
#include "shell/main_window.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/window_calls.h"
#include "shell/workbench.h"
#include "sketch/sketch_window.h"
#include "dialogs/interactive_changes.h"

// Takes a custom screen from its records to its controls in two phases. On the calling thread,
// under the screen lock, setup picks the screen, walks its object chain in order, runs tests and
// commands and fills SS_shown.prepared by object index; then the UI thread, handed the lock,
// builds the controls. A refresh prepares the objects not hidden again and repaints, without
// choosing a screen or running commands. Opening a file takes the shown screen down before its
// records are replaced.
Shown_screen SS_shown;

namespace {

// Makes the working copy on first need. GV.mod_values is tested again afterwards, so true means
// the pointer can be used.
bool working_copy_ready() {
    if (GV.mod_values) return true;
    return ready_interactive_changes(0, 1) != 0 && GV.mod_values;
}

// The symbol of a model variable named by text (subscripts cut off).
const Symbol_record *model_symbol(const char *text) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !text || !*text) return nullptr;
    std::string base = text;
    // Without a bracket find gives npos and the whole text stays; "Sales [East]" becomes "Sales"
    // once the trailing blanks go.
    base = base.substr(0, base.find('['));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base.empty()) return nullptr;
    // The lookup gets a writable, NUL-terminated copy, so the caller's text stays untouched.
    std::vector<char> name(base.begin(), base.end());
    name.push_back(0);
    uint32_t symbol = _hfind(st, name.data());
    return symbol ? symbol_at(st, symbol) : nullptr;
}

}  // namespace

long constant_offset(const char *name) {
    const Symbol_record *sym = model_symbol(name);
    if (!sym) return -1;
    const int wanted = GV.game_state ? SYM_GAME : SYM_CONSTANT;
    return sym->type == wanted ? (long)sym->value_off : -1;
}

long lookup_record_of(const char *name) {
    const Symbol_record *sym = model_symbol(name);
    return sym && sym->type == SYM_LOOKUP ? (long)sym->value_off : -1;
}

float constant_value(long offset) {
    if (offset < 0) return NA;
    // The same offset indexes both arrays. Either may still be null, which gives NA.
    const float *values = GV.sim_phase <= 3 ? GV.mod_values : GV.values;
    return values ? values[offset] : NA;
}

namespace {

// keep is written only when the text yields a reference, so callers set their pointer to null
// first.
std::string shown_value(Block_slot objects, uint32_t index, const ScreenObject &o, ValueRef **keep = nullptr) {
    ValueRef *ref = get_delim_str(screen_text(objects, o.text));
    if (!ref) return std::string();
    const char *v = get_delim_val(ref, objects, index, 0, 1);
    if (keep) *keep = ref;
    return v ? v : "";
}

// The word a value or a small graph shows in place of what it would read
// from a run when no run is loaded.
const char *no_run_word() { return fsid2str(MSG_SCREEN_NO_RUN); }

// The points of a small graph of a variable in a run.
void prepare_graph(Block_slot objects, uint32_t index, const ScreenObject &o, Prepared_object &p) {
    ValueRef *ref = nullptr;
    // Called for the reference it hands back; the value's text is dropped.
    shown_value(objects, index, o, &ref);
    p.text = value_ref_lacks_run(ref) ? no_run_word() : "";
    p.graph_values.clear();
    p.graph_times.clear();
    if (!ref || ref->run_handle < 0) return;
    const int n = time_cnt(ref->run_handle);
    // A line needs two points, so a shorter series leaves the graph empty.
    if (n <= 1) return;
    std::vector<float> values((size_t)n), times((size_t)n);
    double t0 = 0, t1 = 0;
    const int got = any_vals(ref->name, ref->time_base, ref->run_handle, values.data(), times.data(), &t0, &t1, nullptr);
    if (got <= 1) return;
    // any_vals may deliver fewer points than time_cnt announced, so just the filled part is
    // copied.
    p.graph_values.assign(values.begin(), values.begin() + got);
    p.graph_times.assign(times.begin(), times.begin() + got);
    p.graph_name = ref->name ? ref->name : "";
}

// p is a new entry during setup but the previous one on a refresh, so whatever a case does not
// assign keeps its last value.
void prepare_value(Block_slot objects, uint32_t index, ScreenObject &o, Prepared_object &p) {
    switch (o.type) {
    case SO_SHOWVAR: case SO_SHOWDATEVAR: case SO_SHOWEDATEVAR: {
        working_copy_ready();
        ValueRef *ref = nullptr;
        p.text = shown_value(objects, index, o, &ref);
        if (p.text.empty() && value_ref_lacks_run(ref)) p.text = no_run_word();
        break;
    }
    // Input objects change the working copy of the constants: it is made
    // before their controls, so that they are bound to the constants.
    case SO_MODVAR: case SO_DATEVAR: case SO_EDATEVAR: case SO_SLIDEVAR: case SO_SWITCHVAR: case SO_RADIOVAR:
    case SO_RADIO1VAR: case SO_LISTVAR: case SO_MODTABLE:
        working_copy_ready();
        break;
    case SO_RUNNAME: {
        const char *t = screen_text(objects, o.text);
        // The second character is read only after a star, so an empty text is not read past its
        // end.
        if (t[0] == '*' && t[1] == '0') p.text = effective_run_name();
        break;
    }
    case SO_WBVAR: p.text = _benchvar(); break;
    case SO_BITMAP: {
        // The picture's file: the text as a value reference, or the text
        // itself when that gives nothing; a relative name is the model's.
        working_copy_ready();
        auto in_model_dir = [](std::string name) {
            if (!name.empty() && name[0] != '/' && !current_model_dir().empty()) name = current_model_dir() + "/" + name;
            return name;
        };
        const std::string value = in_model_dir(shown_value(objects, index, o));
        struct stat st;
        // The reference's value wins only if such a file exists. The fallback name is not tested
        // here.
        p.text = !value.empty() && stat(value.c_str(), &st) == 0 ? value : in_model_dir(screen_text(objects, o.text));
        break;
    }
    case SO_GRAPHVAR: prepare_graph(objects, index, o, p); break;
    case SO_GAUGE: {
        working_copy_ready();
        ValueRef *ref = get_delim_str(screen_text(objects, o.text));
        get_delim_number(ref, &p.number);
        break;
    }
    case SO_COLORCIRCLE: case SO_COLORRECT: {
        working_copy_ready();
        p.cells = Colour_cells();
        p.cells.mode = o.type == SO_COLORRECT;
        p.cells.background = current_screen() ? current_screen()->bg_color : -1;
        // The value: a constant's working value, else the shown text read
        // back as a number (without its thousands separators).
        float value = NA;
        const long offset = constant_offset(screen_text(objects, o.text));
        if (offset >= 0) {
            value = constant_value(offset);
        } else {
            std::string copy;
            // The parser gets plain digits: "1,250" is read as 1250. An empty text leaves the
            // value NA, which still goes through the colour rules.
            for (char ch : shown_value(objects, index, o))
                if (ch != ',') copy += ch;
            if (!copy.empty()) _pstring2num(&copy[0], &value, 0);
        }
        int32_t colour = colour_by_rules(screen_text(objects, o.value), value);
        // These objects have a single cell; a negative colour from the rules is stored as 0.
        p.cells.colours.assign(1, colour < 0 ? 0 : colour);
        break;
    }
    default: break;
    }
}

// Handed to the UI thread by address. It may live on the caller's stack because the caller waits
// for the call to end.
struct Show_request {
    int application, index, mode;
    std::string name;
};

}  // namespace

// Phase one, on the calling thread: the screen is chosen and its objects
// prepared; COMMAND objects run in their place.
int setup_screen_execute(int application, int index, const char *name, int mode) {
    // Returns 1 when the setup ran through, 0 when it was refused and -1 when a COMMAND ended it.
    // screen_ui_call and the nested call for CLOSESCREEN take this lock again on the same thread,
    // which relies on the mutex letting its owner in twice.
    Screen_lock lock(SCREEN_LOCK_MS);
    if (!lock.held() || !CV.screens || CV.screen_count <= 0) return 0;
    if (application) {
        EV.app_mode = 1;
        screen_title_mode = index >= 0 ? 1 : 0;
    }
    // A name overrides the index passed in.
    if (name && *name) {
        int found = find_screen_index(name);
        const char *target = screen_alias_target(name);
        // The alias exists but its target does not; this is reported in addition to what the mode
        // decides below.
        if (found < 0 && target && find_screen_index(target) < 0) v_error(8, fsid2str(282), target);
        const bool current = found >= 0 && found == CV.current_screen && custom_screen_window();
        if (found < 0 || current) {
            // Mode 0 quietly stays with the current screen. Other modes report and stop: an
            // unknown name in mode 2 gives message 285, a screen already shown in mode 1 gives
            // 284.
            if (mode == 0) {
                index = CV.current_screen;
            } else {
                const int message = current ? (mode == 2 ? 283 : 284) : (mode == 2 ? 285 : 286);
                v_error(8, fsid2str(message), name);
                return 0;
            }
        } else {
            index = found;
        }
    }
    // Kept from before the index is corrected: -1 shows screen 0, and the negative value later
    // asks for a maximised window.
    const int requested_index = index;
    if (index < 0 || index >= CV.screen_count) index = 0;
    CV.current_screen = index;
    CustomScreen *screen = &CV.screens[index];
    // Stays -1 while the objects are walked; each way out below sets it back to 0.
    screen->menu_highlight = -1;
    screen->wb_action = 0;
    Block_slot objects = screen_objects(screen);
    // The keys are object indexes within one screen's block, so entries of the last screen would
    // be taken for this one's.
    SS_shown.prepared.clear();
    bool skip = false;
    bool selected_entry = false;
    uint32_t first_entry = 0;
    // An object takes at least one word, so a sound chain ends within capacity steps and a looping
    // one is cut off.
    uint32_t steps = objects ? block_header(objects)->capacity : 0;
    for (uint32_t i = screen->first_object; i && steps--;) {
        ScreenObject *o = screen_object(objects, i);
        if (!o) break;
        const uint32_t next = o->next;
        // A failed CONDITIONAL hides what follows up to the next CONDITIONAL, which is always
        // tested itself. With a false test, a BUTTON, an empty test and a TEXTMENU, the button is
        // hidden and the menu entry shown.
        if (skip && o->type != SO_CONDITIONAL) {
            o->hidden = 1;
            i = next;
            continue;
        }
        o->hidden = 0;
        o->window = 0;
        switch (o->type) {
        case SO_CONDITIONAL: {
            std::string test = screen_text(objects, o->text);
            // An empty test ends a hidden stretch. Without a working copy nothing can be tested,
            // so the objects are shown.
            if (test.empty() || !working_copy_ready()) skip = false;
            else skip = do_test_command(&test[0], 0) == 0;
            break;
        }
        case SO_COMMAND: {
            // Copies, so that the texts outlast whatever the command does to the object block; the
            // block is fetched again below for the same reason.
            std::string command = screen_text(objects, o->command), target = screen_text(objects, o->target);
            const int r = execute_timer_callback(command.c_str(), target.empty() ? nullptr : target.c_str(), 0, 1);
            // A failed command, or one that made another screen current, ends this setup before
            // any control is made for the wrong screen.
            if (r < 0 || CV.current_screen != index) {
                screen->menu_highlight = 0;
                return -1;
            }
            objects = screen_objects(screen);
            break;
        }
        case SO_TEXTMENU:
            // Remembers the first entry with a text, for use after the walk if no entry shown is
            // already selected.
            if (o->selected) selected_entry = true;
            else if (!first_entry && *screen_text(objects, o->text)) first_entry = i;
            break;
        // With several SETWB objects the last one reached counts.
        case SO_SETWB: screen->wb_action = i; break;
        case SO_CLOSESCREEN: {
            // Reached while showing: this screen gives way to its target.
            std::string target = screen_text(objects, o->target);
            screen->menu_highlight = 0;
            takedown_screen(0, 1);
            return setup_screen_execute(0, -1, target.c_str(), 1);
        }
        case SO_TIMER: {
            const char *timer = screen_text(objects, o->text);
            // The timer has to exist before it is set; empty command and target texts are passed
            // as null.
            if (create_custom_timer(timer) >= 0) {
                const char *cmd = screen_text(objects, o->command), *target = screen_text(objects, o->target);
                set_custom_timer(timer, i, screen_text(objects, o->value), *cmd ? cmd : nullptr,
                                 *target ? target : nullptr);
            }
            break;
        }
        default: prepare_value(objects, i, *o, SS_shown.prepared[i]); break;
        }
        i = next;
    }
    // An index is kept rather than a pointer, since a COMMAND later in the chain may have changed
    // the block.
    if (!selected_entry && first_entry)
        if (ScreenObject *o = screen_object(objects, first_entry)) o->selected = 1;
    const bool maximise = screen_title_mode == 1 || requested_index < 0;
    // Filling the display is used up by one screen; with 2 the title still names the following
    // ones.
    if (screen_title_mode == 1) screen_title_mode = 2;
    Show_request request{application, index, maximise ? 1 : 0, name ? name : ""};
    // The window thread makes the controls while this thread, which holds
    // the lock, waits for it.
    screen_ui_call([](intptr_t r) -> intptr_t {
        const Show_request *q = (const Show_request *)r;
        return build_screen_controls(q->index, q->mode != 0);
    }, (intptr_t)&request);
    screen->menu_highlight = 0;
    return 1;
}

void refresh_custom_screen() {
    // When the lock stays busy this refresh is dropped and the screen keeps its old values.
    Screen_lock lock(1000);
    if (!lock.held()) return;
    CustomScreen *screen = current_screen();
    Block_slot objects = screen_objects(screen);
    if (!screen || !objects || !custom_screen_window()) return;
    uint32_t steps = block_header(objects)->capacity;
    for (uint32_t i = screen->first_object; i && steps--;) {
        ScreenObject *o = screen_object(objects, i);
        if (!o) break;
        // Hidden flags stay as setup left them: prepare_value does nothing for CONDITIONAL and
        // COMMAND objects, so no test or command runs again.
        if (!o->hidden) prepare_value(objects, i, *o, SS_shown.prepared[i]);
        i = o->next;
    }
    screen_ui_call([](intptr_t) -> intptr_t { return refresh_screen_controls(); }, 0);
}

int open_screen_file(const char *path) {
    if (!path || !*path) return 0;
    // The controls of a screen shown now belong to the screens the file
    // replaces: they go first, so that none of them reaches the new ones.
    if (custom_screen_window()) takedown_screen(0, 0);
    // On failure the old screen's window is already gone and nothing is shown in its place.
    if (read_custom_file(path, 0) <= 0) {
        v_error(8, fsid2str(294), path);
        return 0;
    }
    // The screens take the model over; it is given back when they end.
    if (!EV.app_mode) set_aside_current_model();
    setup_screen(1, -1, nullptr, 0);
    return CV.screen_count;
}

namespace {

int read_screens_hook(const char *name) {
    if (custom_screen_window()) takedown_screen(0, 0);  // as when a screen file is opened
    return read_custom_file(name, 0);
}
int setup_screen_hook(int application, int index, const char *name, int mode) {
    return setup_screen_execute(application, index, name, mode);
}
int print_hook(int print, int whole) { return print_export_cur_screen(print, whole); }
void set_focus_object_hook(int n) {
    // The number travels as the argument itself, so no storage has to outlive the call.
    screen_ui_call([](intptr_t n) -> intptr_t { return focus_nth_object((int)n); }, n);
}

}  // namespace

// Plain assignments, so a second call changes nothing. Callers reach these functions through the
// hooks once this has run.
void install_custom_screens() {
    screen_runtime_hooks.read_screen = read_screen;
    screen_runtime_hooks.takedown_screen = takedown_screen;
    screen_runtime_hooks.setup_screen = setup_screen_hook;
    screen_runtime_hooks.print_export_cur_screen = print_hook;
    screen_runtime_hooks.reset_modvar = reset_modvar;
    screen_runtime_hooks.refresh_custom_screen = refresh_custom_screen;
    screen_runtime_hooks.set_focus_object = set_focus_object_hook;
    screen_runtime_hooks.read_custom_file = read_screens_hook;
    screen_runtime_hooks.alias_screen = alias_screen;
    screen_runtime_hooks.do_tool_activation = do_tool_activation;
    screen_runtime_hooks.invalidate_screen_sketch = invalidate_screen_sketch;
    screen_runtime_hooks.invalidate_custom_control = invalidate_custom_control;
    screen_runtime_hooks.change_tmenu_highlight = change_tmenu_highlight;
    screen_runtime_hooks.set_screen_title = set_screen_window_title;
    screen_runtime_hooks.screen_view_name = screen_box_view_name;
    screen_file_opener = open_screen_file;
    app_screen_window = [] { return (void *)custom_screen_window(); };
    app_screen_takedown = takedown_screen;
}
