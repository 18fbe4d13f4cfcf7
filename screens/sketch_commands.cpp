// SKETCH commands: the diagram window that a SKETCH object shows on the
// current screen zooms, changes views, shows behaviour and switches
// visible-only live simulation. A command whose sketch is not on the
// screen does nothing.
#include <stdio.h>
#include <string.h>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/utf8.h"
#include "screens/dispatcher.h"
#include "sketch/sketch_select.h"
#include "sketch/sketch_window.h"

namespace {


// The screen object keeps a handle id, not the window itself, so the id is turned back into an
// HWND here. Index 0 means no such sketch and gives null, which the caller takes as nothing to do.
HWND sketch_window_named(CustomScreen *screen, const char *name) {
    const uint32_t index = find_screen_object(screen, SO_SKETCH, name, true);
    const ScreenObject *o = index ? screen_object(screen_objects(screen), index) : nullptr;
    return o ? (HWND)handle_id_get(o->window) : nullptr;
}

}  // namespace

// Below 10 only 5 is accepted: 7 is refused, while 10 and 500 both pass.
int zoom_percent_allowed(int percent) { return percent == 5 || (percent >= 10 && percent <= 500); }

// Returns 0 for an unknown command. With check set, only the command word is tested: the return
// comes before the sketch is looked up, so a missing sketch or a bad value goes unreported.
int _do_sketch_command(CustomScreen *screen, Block_slot objects, char *command, CommandOption *options, int check) {
    (void)objects;
    static const char *const known[] = {"ZOOM", "CHOOSEVIEW", "NEXTVIEW", "PREVVIEW", "SHOWBEHAVIOR",
                                        "SHOWHIDDEN", "LIVEVISIBLE", "RUNVISIBLE"};
    bool found = false;
    for (const char *k : known) found = found || is_command_word(command, k);
    if (!found) {
        if (check) source_error(5, 0, "Unknown SKETCH>%s", command);
        return 0;
    }
    if (check) return 1;
    HWND window = sketch_window_named(screen, option_text(options, 1));
    if (!window) return 1;
    const char *value = option_text(options, 2);
    if (is_command_word(command, "ZOOM")) {
        // For "?Zoom" the text after the question mark goes to the prompt, and its answer replaces
        // the value.
        if (value && value[0] == '?') value = _get_user_text(nullptr, value + 1, "75", nullptr);
        if (!value || !*value) return 1;
        // Text with no leading number leaves -1, which the range test refuses; "80%" reads as 80.
        int percent = -1;
        sscanf(value, "%d", &percent);
        if (!zoom_percent_allowed(percent)) {
            v_error(8, "%s", fsid2str(MSG_ZOOM_OUT_OF_RANGE));
            return 1;
        }
        if (Sketch_frame *s = sketch_of(window)) sketch_zoom(s, percent, nullptr);
        return 1;
    }
    // The view commands run as the window's own menu commands.
    if (is_command_word(command, "CHOOSEVIEW") || is_command_word(command, "NEXTVIEW") || is_command_word(command, "PREVVIEW")) {
        const int item = is_command_word(command, "CHOOSEVIEW") ? SKC_CHOOSE_VIEW : is_command_word(command, "NEXTVIEW") ? SKC_NEXT_VIEW
                                                                                                : SKC_PREVIOUS_VIEW;
        KestroPostMessage(window, WM_COMMAND, item, -1);
        return 1;
    }
    // Only the first character counts: "0" passes 0, any other text passes 1.
    if (is_command_word(command, "SHOWBEHAVIOR")) return value ? sketch_show_behavior(window, value[0] == '0' ? 0 : 1) : 1;
    if (is_command_word(command, "LIVEVISIBLE")) {
        if (GV.running && value)
            if (Sketch_frame *s = sketch_of(window)) live_visible_command(s, value);
        return 1;
    }
    if (is_command_word(command, "SHOWHIDDEN")) {
        if (!value) return 1;
        // A sign means a step from the present level, so "-1" steps down and is never read as
        // level -1.
        if (value[0] == '+') return sketch_show_hidden(window, 0, 1);
        if (value[0] == '-') return sketch_show_hidden(window, 0, -1);
        int level = -1;
        sscanf(value, "%d", &level);
        return sketch_show_hidden(window, level, 0);
    }
    // RUNVISIBLE: not while a live simulation runs.
    if (GV.running) return 1;
    // The first option named the sketch, so splitting starts at the one after it.
    splitup_options(options ? options->next : nullptr);
    return sketch_visible_sim(window);
}
