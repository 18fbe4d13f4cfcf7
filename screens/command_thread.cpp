// The command thread and the model's call-back.
#include "screens/command_thread.h"

#include "engine/builtins.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "screens/command_script.h"
#include "screens/dispatcher.h"
#include "shell/window_calls.h"
#include "tools/graphic/formed_text.h"

namespace {

const char *object_command(Block_slot objects, uint32_t object) {
    const ScreenObject *o = screen_object(objects, object);
    return o ? screen_text(objects, o->command) : "";
}

void show_target(const std::string &target, int mode) {
    if (screen_runtime_hooks.takedown_screen) screen_runtime_hooks.takedown_screen(0, 0);
    if (screen_runtime_hooks.setup_screen) screen_runtime_hooks.setup_screen(0, -1, target.c_str(), mode);
}

int read_screen_object(uint32_t object) {
    return screen_runtime_hooks.read_screen ? screen_runtime_hooks.read_screen(object, 0) : 1;
}

// The work count is given back however the request ends.
struct Work_released {
    // With one taken off the work count first, run_object can read a nonzero EV.work_count as
    // another job's.
    Work_released() { work_count_add(-1); }
    ~Work_released() {
        work_count_add(1);
        // Pairs with the increment in command_dispatch. Were it missed on some return path, the UI
        // thread would have every later request dropped.
        CV.dispatch_count--;
    }
};

int run_timer(DispatchRequest &r) {
    CustomScreen *screen = current_screen();
    if (!screen) return 0;
    Block_slot objects = screen_objects(screen);
    int result = 1;
    std::string target = r.target;
    if (!r.command.empty()) {
        if (r.read_first && !read_screen_object(0)) return 0;
        // Stays 0 when no BRANCH is taken, and then the timer's own target stands. Once a label is
        // reached, its target replaces the timer's, even by an empty one.
        uint32_t last = 0;
        result = run_with_branches(screen, objects, r.command.c_str(), 0, &last);
        if (result <= 0) return result;
        // The last label reached names the screen to show (none: none).
        if (last) {
            const ScreenObject *o = screen_object(objects, last);
            target = o && o->target ? screen_text(objects, o->target) : "";
        }
    }
    if (!target.empty()) {
        show_target(target, r.show_mode ? 2 : 0);
        // Without read_first, showing a screen turns the result into -1 although the command
        // itself succeeded.
        if (!r.read_first) result = -1;
    }
    return result;
}

int run_object(DispatchRequest &r) {
    CustomScreen *screen = r.screen;
    Block_slot objects = r.objects;
    ScreenObject *o = screen_object(objects, r.object);
    if (!screen || !o) return 0;
    // A button that already holds the highlight is left as it is, while a text menu entry with a
    // text goes through the change each time.
    if ((o->type == SO_BUTTON && (int32_t)r.object != screen->menu_highlight) ||
        (o->type == SO_TEXTMENU && *screen_text(objects, o->text))) {
        if (screen_runtime_hooks.change_tmenu_highlight)
            screen->menu_highlight =
                (int32_t)screen_runtime_hooks.change_tmenu_highlight(r.window, screen, objects, r.object);
    }
    const char *command = screen_text(objects, o->command);
    if (EV.work_count != 0) {
        // Another job runs (a simulation): the command acts without reading
        // the screen, so that a stop button works.
        if (*command) _do_screen_command(screen, objects, command, r.object, 0, nullptr);
        return 0;
    }
    // CANCEL skips both the recheck of a bad entry and the reading of the screen, so that wrong
    // input cannot keep the user from leaving.
    if (str_nc_cmp(command, "CANCEL") != 0) {
        if (bad_input_object) {
            const uint32_t bad = bad_input_object;
            // Reset before the entry is read again: a mark set anew during that read must survive,
            // and a reset afterwards would wipe it out.
            bad_input_object = 0;
            read_screen_object(bad);
            return 0;
        }
        if (!read_screen_object(0)) return 0;
    }
    bad_input_object = 0;
    // Starts as the activated object, so that without a BRANCH its own target is the one shown
    // below.
    uint32_t last = r.object;
    const int result = run_with_branches(screen, objects, command, r.object, &last);
    if (result <= 0) return result;
    const ScreenObject *end = screen_object(objects, last);
    if (end && end->target && *screen_text(objects, end->target)) {
        show_target(screen_text(objects, end->target), 0);
        if (r.window) invalidate_rect(r.window, nullptr, 0);
        return 1;
    }
    if (r.focus_flag && EV.button_focus) screen->highlighted = r.object;
    // The screen shows what the command changed (a run, a constant).
    if (screen_runtime_hooks.refresh_custom_screen) screen_runtime_hooks.refresh_custom_screen();
    return 0;
}

int message_callback(const char *text, double kind) {
    (void)kind;
    return _custom_callback(text);
}

}  // namespace

uint32_t bad_input_object = 0;

int run_with_branches(CustomScreen *screen, Block_slot objects, const char *command, uint32_t object,
                      uint32_t *last) {
    int result = 1;
    // A copy, because the command text otherwise lies in the object block, which the running
    // command may change.
    std::string text = command ? command : "";
    // Labels that lead round for ever are stopped: no screen has more
    // branches to take than its block has words.
    const uint32_t limit = objects ? block_header(objects)->capacity : 1;
    // With a limit of 100, the first command and 100 labels may run. If the 101st command run
    // names yet another label, taken becomes 101 and the string stops with result 0.
    uint32_t taken = 0;
    while (!text.empty()) {
        uint32_t label = 0;
        result = _do_screen_command(screen, objects, text.c_str(), object, 0, &label);
        if (result != BRANCH_FOUND || !label) break;
        if (++taken > limit) {
            v_error(8, fsid2str(MSG_BRANCH_LOOP), (int)limit);
            result = 0;
            break;
        }
        // Moved on before the label's text is looked at: a label without a command still becomes
        // the last object, and the callers then show its target.
        object = label;
        text = object_command(objects, label);
        if (text.empty()) result = 1;  // a label without a command ends the string
    }
    // Written on every way out. After the loop limit it holds the last object whose command ran,
    // not the label that was refused.
    if (last) *last = object;
    return result;
}

int command_dispatch(DispatchRequest *request) {
    // Only the UI thread is turned away. A command already running on the worker may itself ask
    // for a screen while the count is 1, and refusing that would make such commands useless. The
    // refused request is deleted here because no worker will get it.
    if (on_ui_thread() && CV.dispatch_count != 0) {
        delete request;
        return 0;
    }
    // Raised before the hand-over, so that a second click is refused even if the worker has not
    // begun. A nested request takes the count from 1 to 2 and back.
    CV.dispatch_count++;
    return _execute_in_new_thread(command_dispatch_execute, request, 0);
}

int do_screen_menu(HWND window, CustomScreen *screen, Block_slot objects, uint32_t object, int focus_flag) {
    DispatchRequest *r = new DispatchRequest;
    r->kind = DISPATCH_OBJECT;
    r->window = window;
    r->screen = screen;
    r->objects = objects;
    r->object = object;
    r->focus_flag = focus_flag;
    return command_dispatch(r);
}

int setup_screen(int application, int index, const char *name, int mode) {
    DispatchRequest *r = new DispatchRequest;
    r->kind = DISPATCH_SHOW;
    r->show_args[0] = application;
    r->show_args[1] = index;
    r->show_args[2] = mode;
    r->show_name = name ? name : "";
    return command_dispatch(r);
}

int execute_timer_callback(const char *command, const char *target, int read_first, int show_mode) {
    DispatchRequest *r = new DispatchRequest;
    r->kind = DISPATCH_TIMER;
    r->command = command ? command : "";
    r->target = target ? target : "";
    r->read_first = read_first;
    r->show_mode = show_mode;
    return command_dispatch(r);
}

int command_dispatch_execute(void *arg) {
    DispatchRequest *request = (DispatchRequest *)arg;
    struct Freed {
        DispatchRequest *r;
        ~Freed() { delete r; }
    } freed{request};
    // Declared after freed and so destroyed before it: the counts are restored first, then the
    // request is deleted, on each return of the switch.
    Work_released work;
    switch (request->kind) {
    case DISPATCH_SHOW:
        return screen_runtime_hooks.setup_screen
                   ? screen_runtime_hooks.setup_screen(request->show_args[0], request->show_args[1],
                                                       request->show_name.empty() ? nullptr : request->show_name.c_str(),
                                                       request->show_args[2])
                   : 0;
    case DISPATCH_TIMER: return run_timer(*request);
    case DISPATCH_SCRIPT: {
        const Script_result r = run_command_lines(request->script, request->script_path);
        command_script_finished();
        // The number of lines that went through: 5 lines with 2 stops give 3, and a script whose
        // lines all stopped gives 0.
        return r.lines - (int)r.stops.size();
    }
    default: return run_object(*request);
    }
}

int _custom_callback(const char *name) {
    CustomScreen *screen = current_screen();
    Block_slot objects = screen_objects(screen);
    // Also covers a missing screen, since screen_objects gives null for it; screen->first_object
    // below relies on this.
    if (!objects || !name) return 0;
    uint32_t steps = block_header(objects)->capacity;
    uint32_t found = 0;
    // The capacity bounds the walk, so a chain that leads back into itself ends. The first match
    // that is not hidden wins.
    for (uint32_t i = screen->first_object; i && steps-- && !found;) {
        const ScreenObject *o = screen_object(objects, i);
        if (!o) break;
        if (o->type == SO_CALLBACK && !o->hidden && str_nc_cmp(screen_text(objects, o->text), name) == 0) found = i;
        i = o->next;
    }
    if (!found) return 0;
    // The running simulation stays counted as busy: the commands that care
    // (a MENU simulation) refuse themselves while a run is under way.
    uint32_t last = found;
    const int result = run_with_branches(screen, objects, object_command(objects, found), found, &last);
    const ScreenObject *end = screen_object(objects, last);
    // A failed command leaves the present screen standing, yet the caller still gets 1: the return
    // value tells that the object was found, not how its commands fared.
    if (result > 0 && end && end->target && *screen_text(objects, end->target))
        show_target(screen_text(objects, end->target), 0);
    return 1;
}

void install_command_language() {
    // From here on the message built-in reaches _custom_callback through message_callback, which
    // drops the numeric argument.
    builtin_services.custom_callback = message_callback;
    install_formed_text();
}
