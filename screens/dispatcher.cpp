// The command walk: families in order, IFTHENELSE conditionals, and the
// families that need no handler file of their own (MENU, BRANCH, PRINT and
// EXPORT, CUSTOM, WORKBENCH and ERROR).
#include "screens/dispatcher.h"

#include <stdarg.h>
#include <stdio.h>

#include <utility>

#include "rundata/exchange/exchange.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/threads.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"
#include "screens/option_values.h"
#include "shell/main_menu.h"
#include "shell/model_activation.h"
#include "shell/sim_dispatch.h"

Screen_runtime_hooks screen_runtime_hooks;

namespace {

thread_local Command_stop Stop;


const struct {
    const char *keyword;
    int command;
} Menu_name[] = {
    {"EXIT", 593},         {"LOAD_RUN", 537},        {"REDO_GRAPHS", 510}, {"RUN", 501},      {"RUN1", 500},
    {"GAME", 539},         {"RUN_OPTIMIZE", 534},    {"RUN_SENSITIVITY", 538}, {"LIVETUNE", 542}, {"DAT2KDF", 533},
    {"TAB2KDF", 540},      {"SS2KDF", 540},          {"WK12KDF", 549},     {"XLS2KDF", 550},  {"SENS2TAB", 584},
    {"KDF2TAB", 544},      {"KDF2WK1", 545},         {"KDF2DAT", 543},     {"KDF2XLS", 546},  {"KDF2DLIST", 586},
    {"ABOUT", 518},        {nullptr, 0},
};

// The MENU depth and the busy count, lowered however the command ends.
struct Menu_depth {
    Menu_depth() {
        EV.menu_command_depth++;
        busy_count_add(1);
    }
    ~Menu_depth() {
        busy_count_add(-1);
        EV.menu_command_depth--;
    }
};

// The files the options of a data command name: a file the command reads
// or writes must lie inside the model's folder, a relative name taken
// there, as for every other command, and is passed on as checked. Names
// beginning with "?" (the user chooses) or "!" stay. Each name is checked
// as the command will open it: a run with its run file's ending, an
// export's output with the export's ending, and an output the command
// makes from another name (none given, or "!") as it will make it.
struct Menu_files {
    const char *keyword;
    unsigned files;   // bits by option position
    int export_type;  // an export's output ending (its run first), or -1
    bool import;      // a conversion to a dataset: input, then output
};
const Menu_files Menu_file_commands[] = {
    {"DAT2KDF", 0x3, -1, true},   {"TAB2KDF", 0x7, -1, true},   {"SS2KDF", 0x7, -1, true},
    {"WK12KDF", 0x7, -1, true},   {"XLS2KDF", 0x7, -1, true},   {"KDF2TAB", 0x7, 5, false},
    {"KDF2WK1", 0x7, 6, false},   {"KDF2DAT", 0x7, 4, false},   {"KDF2XLS", 0x7, 7, false},
    {"KDF2DLIST", 0x7, 12, false}, {"SENS2TAB", 0x3, 5, false},
};

const char *menu_arg(int i) { return EV.open_args && i < EV.open_arg_count ? EV.open_args[i] : nullptr; }
bool menu_arg_given(const char *a) { return a && *a; }

// How the command opens option i.
Use_ending menu_file_use(const Menu_files &c, int i) {
    if (c.export_type >= 0 && i == 0) return Use_ending{0, true};
    if (c.export_type >= 0 && i == 1) return Use_ending{c.export_type, false, export_output_name};
    if (c.import && i == 1) return Use_ending{0, true};
    return Use_ending{};
}

bool menu_command_files(const char *keyword, std::vector<Checked_place> *held) {
    for (const Menu_files &c : Menu_file_commands) {
        if (!is_command_word(keyword, c.keyword)) continue;
        for (int i = 0; i < EV.open_arg_count && i < 8; i++) {
            const char *a = menu_arg(i);
            if (!menu_arg_given(a) || *a == '?' || *a == '!' || !(c.files & (1u << i))) continue;
            Checked_place path = confined_path(a, menu_file_use(c, i));
            if (path.empty()) return refuse_outside(a) != 0;
            EV.open_args[i] = _scr_alloc_strcpy(path.c_str());
            held->push_back(std::move(path));
        }
        // An output made from the run's or the input's name.
        const char *from = menu_arg(0), *output = menu_arg(1);
        if (!menu_arg_given(from) || *from == '?' || (menu_arg_given(output) && *output != '!')) return true;
        const std::string source = *from == '!' ? run_file_of(effective_run_name()) : std::string(from);
        const std::string made = c.import ? dataset_output_name(source, "")
                                          : std::string(_set_name_ending(source.c_str(), c.export_type, 1));
        Checked_place made_place = confined_path(made.c_str());
        if (made_place.empty()) return refuse_outside(made.c_str()) != 0;
        held->push_back(std::move(made_place));
        return true;
    }
    return true;
}

int menu_family(CommandItem *item, int check) {
    splitup_options(item->options);
    const int number = menu_command_number(item->command);
    int result = 1;
    // The places of the files checked, kept while the command acts on them.
    std::vector<Checked_place> held;
    if (number && !check && !menu_command_files(item->command, &held)) {
        EV.open_arg_count = 0;
        return 0;
    }
    if (number && !check) {
        Menu_depth depth;
        result = _do_main_menu(number);
    }
    EV.open_arg_count = 0;
    if (!number && check) source_error(5, 0, fsid2str(MSG_UNKNOWN_MENU), item->command);
    return result;
}

int branch_family(CustomScreen *screen, CommandItem *item, int check, uint32_t *label_out) {
    if (check) return 1;
    const uint32_t label = find_screen_object(screen, SO_BRANCH, item->command, false);
    if (!label) {
        note_command_stop("no label %s on the screen", item->command);
        return 0;
    }
    if (label_out) *label_out = label;
    return BRANCH_FOUND;
}

// PRINT and EXPORT: "!" the whole screen ("!!" with its frame), otherwise
// the named tool or sketch window's own print or copy command.
int print_export_family(CustomScreen *screen, CommandItem *item, int check) {
    if (check) return 1;
    const bool print = is_command_word(item->family, "PRINT");
    if (item->command[0] == '!') {
        if (screen_runtime_hooks.print_export_cur_screen)
            screen_runtime_hooks.print_export_cur_screen(print, item->command[1] == '!');
        return 1;
    }
    Block_slot objects = screen_objects(screen);
    uint32_t steps = objects ? block_header(objects)->capacity : 0;
    for (uint32_t i = screen ? screen->first_object : 0; i && steps--;) {
        const ScreenObject *o = screen_object(objects, i);
        if (!o) break;
        if ((o->type == SO_TOOL || o->type == SO_WIPTOOL || o->type == SO_SKETCH) && o->window &&
            str_nc_cmp(screen_text(objects, o->text), item->command) == 0) {
            HWND window = (HWND)handle_id_get(o->window);
            if (window) KestroPostMessage(window, WM_COMMAND, print ? 488 : 489, 0);
            break;
        }
        i = o->next;
    }
    return 1;
}

int tool_family(CustomScreen *screen, Block_slot objects, CommandItem *item, uint32_t object, int check) {
    if (check) return 1;
    if (screen) screen->pending_object = 0;
    if (screen_runtime_hooks.do_tool_activation)
        screen_runtime_hooks.do_tool_activation(screen, objects, item, object, 1);
    return 1;
}

int run_family(CustomScreen *screen, Block_slot objects, CommandItem *item, uint32_t object, int check,
               uint32_t *label_out) {
    const char *f = item->family;
    if (is_command_word(f, "MENU")) return menu_family(item, check);
    if (is_command_word(f, "SIMULATE")) return do_simulate_command(screen, objects, item->command, item->options, check);
    if (is_command_word(f, "GAME")) return do_game_command(item->command, item->options, check);
    if (is_command_word(f, "SPECIAL")) return do_housekeeping_command(screen, objects, item->command, item->options, check);
    if (is_command_word(f, "PRINT") || is_command_word(f, "EXPORT")) return print_export_family(screen, item, check);
    if (is_command_word(f, "CUSTOM") || is_command_word(f, "WORKBENCH") || is_command_word(f, "ERROR"))
        return tool_family(screen, objects, item, object, check);
    if (is_command_word(f, "TIMEAXIS")) return do_timeaxis_command(item->command, item->options, check);
    if (is_command_word(f, "BRANCH")) return branch_family(screen, item, check, label_out);
    if (is_command_word(f, "TEST")) {
        const std::string condition = item->command ? item->command : "";
        const int holds = do_test_command(item->command, check);
        if (!check && holds <= 0)
            note_command_stop(holds < 0 ? "the condition %s cannot be evaluated" : "the condition %s does not hold",
                              condition.c_str());
        return holds > 0 ? 1 : 0;
    }
    if (is_command_word(f, "FILE")) return do_file_command(item->command, item->options, check);
    if (is_command_word(f, "SKETCH")) return _do_sketch_command(screen, objects, item->command, item->options, check);
    if (is_command_word(f, "SETTING")) return do_setting_command(item->command, item->options, check);
    if (is_command_word(f, "TIMER")) return _do_timer_command(item->command, item->options, check);
    if (is_command_word(f, "LOG")) return _do_log_command(item->command, item->options, check);
    if (is_command_word(f, "LIVETUNE")) return do_livetune_command(item->command, item->options, check);
    if (!check) {
        note_command_stop(fsid2str(MSG_UNKNOWN_FAMILY), f);
        return 0;
    }
    source_error(5, 0, fsid2str(MSG_UNKNOWN_FAMILY), f);
    return 1;
}

}  // namespace

Command_stop take_command_stop() {
    Command_stop stop;
    std::swap(stop, Stop);
    return stop;
}

void note_command_stop(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Stop.reason = text;
}

int menu_command_number(const char *keyword) {
    if (!keyword) return 0;
    for (int i = 0; Menu_name[i].keyword; i++)
        if (str_nc_cmp(Menu_name[i].keyword, keyword) == 0) return Menu_name[i].command;
    return 0;
}

int _do_screen_command(CustomScreen *screen, Block_slot objects, const char *text, uint32_t object, int check,
                       uint32_t *label_out) {
    CommandItem *item = get_commands(text);
    bool conditional = false;
    while (item) {
        CommandItem *next = item->next;
        if (!item->command || !*item->command) {
            if (is_command_word(item->family, "IFTHENELSE")) {
                if (check) {
                    int following = 0;
                    for (CommandItem *c = next; c && following < 3; c = c->next) following++;
                    if (conditional) source_error(5, 0, "%s", fsid2str(MSG_NESTED_CONDITIONAL));
                    if (following < 3) source_error(5, 0, "%s", fsid2str(MSG_SHORT_CONDITIONAL));
                }
                conditional = true;
                item = next;
                continue;
            }
            if (is_command_word(item->family, "CANCEL")) return 1;
            if (check) source_error(5, 0, fsid2str(MSG_BARE_WORD), item->family);
            if (!check) {
                Stop.command = item->family ? item->family : "";
                note_command_stop(fsid2str(MSG_BARE_WORD), item->family);
            }
            return 0;
        }
        // While a MENU command runs only a stop gets through.
        if (EV.menu_command_depth && !(is_command_word(item->family, "SPECIAL") && is_command_word(item->command, "STOPSIM"))) return 0;
        // The command as written: a handler may cut its words while reading them.
        const std::string written = check ? std::string() : std::string(item->family) + ">" + item->command;
        if (!check) Stop = Command_stop{};
        const int result = run_family(screen, objects, item, object, check, label_out);
        if (!check && result != BRANCH_FOUND && (conditional ? result < 0 : result <= 0)) Stop.command = written;
        if (conditional) {
            if (result < 0) return result;
            conditional = false;
            if (result == 0) next = next ? next->next : nullptr;  // the else-command runs next
            else if (next && next->next) next->next = next->next->next;  // the else-command never runs
        } else if (result <= 0) {
            return result;
        }
        item = next;
    }
    return 1;
}
