// The housekeeping command family: loading models, runs, tool sets and settings, clearing
// runs, replacing the screen set, messages and questions, stopping a
// simulation, the screen's title, help documents, focus, subscripts, and
// calls into a user library that declares itself a Kestro plug-in.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dialogs/base_settings.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/control_panel.h"
#include "dialogs/common/dialog_hooks.h"
#include "dialogs/global_options.h"
#include "dialogs/common/questions.h"
#include "dialogs/subscript_panel.h"
#include "engine/builtins.h"
#include "engine/game.h"
#include "engine/run_inputs.h"
#include "include/kestro_plugin.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/pools.h"
#include "runtime/private_folder.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "runtime/trust.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "screens/dispatcher.h"
#include "screens/option_values.h"
#include "screens/screen_lock.h"
#include "shell/live_sim.h"
#include "shell/main_menu.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "shell/startup.h"
#include "shell/toolset_file.h"
#include "shell/workbench.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/tool_instance.h"

namespace {

// Carries out the housekeeping commands of custom screens. do_housekeeping_command matches the
// command word, reports unknown words when it is only checking, and otherwise hands the options to
// one handler, whose result it returns: mostly 1 for done and 0 for not done. Handlers that change
// models, runs or tool sets take the screen lock first, and file names are resolved by
// command_file or confined_path before use. User_library is the state kept between commands:
// LOADDLL sets it and EXTERNAL calls into it. The screen hooks may be null, so each is tested
// before its call.
void *User_library = nullptr;

// Null and empty text both count as not given.
bool given(const char *text) { return text && *text; }
// May be null, or a slot with nothing in it; the handlers that work on runs and graphs test for
// both.
Block_slot model() { return (Block_slot)GV.model; }

// Returns 0 when the lock is not had, the file is refused or no model could be made current, and 1
// when no file came out of the choice.
int load_model(const char *o1, const char *o2, CustomScreen *screen) {
    Screen_lock lock(SCREEN_LOCK_MS);
    if (!lock.held()) return 0;
    const Command_file model_file = command_file(o1, FILTER_MODELS | FILTER_ALL,
                                                 FILTER_B_PACKAGED_MODELS | FILTER_B_PACKAGED_APPS, FILTER_MODELS, 0, 1,
                                                 0, Use_ending{1, false});
    if (model_file.refused) return 0;
    // A live simulation belongs to the model now current, so it is ended before another takes its
    // place.
    kesapp_stop_livetune();
    if (model_file.path.empty()) return 1;
    const char *normal = _set_name_ending(model_file.path.c_str(), 1, 0);
    if (screen && screen_runtime_hooks.invalidate_screen_sketch) screen_runtime_hooks.invalidate_screen_sketch(screen);
    // A model open already (current, or kept by its diagram) is made
    // current as it is: a second copy read from its file would go its own
    // way, and its changes and runs with it.
    const char *full = _full_path(nullptr, normal);
    // The full path is used for the comparison, so the same file named in two ways is still found
    // open; the plain name serves when no full path can be made.
    Block_slot made = open_model_of_file(full ? full : normal);
    if (made) reactivate_open_model(made);
    else made = _activate_offline_model(0, normal, o2);
    _reset_mod_level();
    return made ? 1 : 0;
}

// Clears every run without an option, all but the first few for a single digit, or else the one
// run named. With five runs loaded, "2" clears the fifth, fourth and third.
int clear_runs(const char *o1) {
    Screen_lock lock(SCREEN_LOCK_MS);
    if (!lock.held()) return 0;
    Block_slot st = model();
    if (!st || !*st) return 1;
    Model_runs *runs = model_runs(st);
    // The digit must stand alone or be followed by blanks: "2" is a count, but "2012" is the name
    // of a run.
    const bool digit = o1 && o1[0] >= '0' && o1[0] <= '9' && (!o1[1] || command_blank(o1 + 1));
    if (!o1 || digit) {
        const size_t keep = o1 ? (size_t)(o1[0] - '0') : 0;
        // The names are copied because _set_runs works on the same list they come from.
        std::vector<std::string> names;
        for (size_t i = runs->entries.size(); i > keep; i--) names.push_back(runs->entries[i - 1].name);
        std::vector<const char *> list;
        // Pointers are taken once the vector is complete, as adding more names could move the
        // strings and leave the pointers dangling.
        for (const std::string &n : names) list.push_back(n.c_str());
        if (!list.empty()) _set_runs(st, -1, list.data(), (int)list.size());
        return 1;
    }
    std::string name = _set_name_ending(o1, 22, 1);
    const char *list[] = {name.c_str()};
    _set_runs(st, -1, list, 1);
    return 1;
}

int load_run(const char *o1) {
    const Command_file run = command_file(o1, FILTER_RUNS, 0, FILTER_RUNS, 0, 0, 0, Use_ending{0, true});
    if (run.refused) return 0;
    if (run.path.empty()) return 1;
    const char *name = run.path.c_str();
    int loaded = 0;
    {
        // The lock ends with this block, so the graphs are told of the change after it has been
        // released.
        Screen_lock lock(SCREEN_LOCK_MS);
        if (!lock.held()) return 0;
        Block_slot st = model();
        loaded = st && *st ? _load_run(st, 0, name, 0, 1) : 0;
    }
    // The graphs shown show the runs now loaded, as after a run.
    if (tools_runs_changed) tools_runs_changed();
    return loaded;
}

// Reads a custom graph file and makes it the current model's set of
// custom graphs: 1 when it was read (or no name was given), 0 otherwise.
int read_custom(const char *o1) {
    const Command_file graphs = command_file(o1, FILTER_CUSTOM_GRAPHS, 0, FILTER_CUSTOM_GRAPHS, 0, 19, 0);
    if (graphs.refused) return 0;
    if (graphs.path.empty()) return 1;
    const char *name = graphs.path.c_str();
    Screen_lock lock(SCREEN_LOCK_MS);
    if (!lock.held()) return 0;
    Block_slot st = model();
    if (!st || !*st) return 0;
    const int slot = _read_user_graphs(nullptr, name, 0, 0, current_model_dir().c_str());
    // The slot is stored below in one byte, so a number above 255 would be cut to a different set.
    if (slot <= 0 || slot > 255) return 0;
    model_header(st)->tool_set_index = (uint8_t)slot;
    return 1;
}

int load_toolset(const char *o1) {
    if (!given(o1)) return 1;
    const Checked_place file = confined_path(o1);
    if (file.empty()) return refuse_outside(o1);
    Screen_lock lock(SCREEN_LOCK_MS);
    if (!lock.held()) return 0;
    Tool_set *set = workbench_toolset();
    if (!set) return 0;
    // Cleared only when the path, the lock and the set are all at hand: a refused name leaves the
    // set untouched.
    _clear_workbench(set);
    return _read_toolset(set, file.c_str(), 0);
}

int read_ini(const char *o1) {
    if (!given(o1)) return 1;
    const Checked_place file = confined_path(o1);
    if (file.empty()) return refuse_outside(o1);
    // The settings are applied while the file is still open, and it is closed afterwards. The
    // command counts as done even when the file could not be read.
    if (_read_ini_file(file.c_str(), nullptr, 0) == 1) {
        apply_loaded_settings();
        _close_ini_file(0);
    }
    return 1;
}

// Each backslash followed by n becomes a line break, in place.
void line_breaks(char *text) {
    if (!text) return;
    // The writer never passes the reader, since two characters become one, so the text can be
    // rewritten where it stands.
    char *w = text;
    for (const char *r = text; *r; r++) {
        if (r[0] == '\\' && r[1] == 'n') {
            *w++ = '\n';
            // Skips the n; the loop's own step skips the backslash.
            r++;
        } else {
            *w++ = *r;
        }
    }
    *w = 0;
}

// One option is the text itself. With two, the second is the text; with three, the third is handed
// to the message box as well and the first chooses its style.
int message(CommandOption *options) {
    char *o1 = option_text(options, 1);
    if (given(o1) && builtin_services.expand_formed_vars) {
        const char *expanded = builtin_services.expand_formed_vars(o1);
        // Copied because line_breaks writes into the text, and stored back in the option so that
        // the loop below reaches it. Breaks that came in through expanded variables are therefore
        // converted too.
        if (expanded) options->text = o1 = _scr_alloc_strcpy(expanded);
    }
    for (CommandOption *o = options; o; o = o->next) line_breaks(o->text);
    int v = 0;
    // Text that is no number leaves v at 0, which takes the default style.
    if (o1) sscanf(o1, "%d", &v);
    char *o2 = option_text(options, 2), *o3 = option_text(options, 3);
    if (!o2) {
        if (o1) v_error(8, "%s", o1);
    } else if (o3) {
        // 3 or more gives style 16, exactly 2 gives 48, and anything else 64.
        message_box(o3, o2, v >= 3 ? 16 : v == 2 ? 48 : 64);
    } else {
        v_error(8, "%s", o2);
    }
    return 1;
}

// Replaces the loaded user library. Each way out before the last lines leaves none loaded, and a
// failed load is told by a message while the result is still 1.
int load_library_command(const char *o1) {
    unload_checked_library(User_library);
    // Set to null at once, so EXTERNAL cannot call into the library just unloaded if the new one
    // fails.
    User_library = nullptr;
    if (!given(o1)) return 1;
    // Opening a library runs its code: it must lie in the model's folder
    // and be safe from other users before it is opened.
    const Checked_place place = confined_path(user_library_path(o1, current_model_dir()).c_str());
    if (place.empty()) return refuse_outside(o1);
    std::string path = place.name();
    // A library of the open package is loaded from its copy beside it, as
    // checked there.
    Checked_place beside;
    if (_v_access(path.c_str(), 0) == 3) {
        const char *on_disk = _file_from_package(path.c_str(), 1, &beside);
        if (!on_disk) return 1;
        path = beside.empty() ? on_disk : beside.name();
    }
    std::string why;
    Checked_library checked = check_library(path.c_str(), &why);
    // A file that is there but fails the check is reported with its reason. A missing one goes on
    // to the load, where the general message covers it.
    if (access(path.c_str(), F_OK) == 0 && !checked.ok()) {
        v_error(8, fsid2str(MSG_LIBRARY_REFUSED), o1, why.c_str());
        return 1;
    }
    // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps the
    // library's names from serving other libraries.
    void *lib = load_checked_library(std::move(checked), RTLD_NOW | RTLD_LOCAL);
    // Only a library built for this program is kept.
    typedef int (*Version_fn)();
    Version_fn version = lib ? (Version_fn)dlsym(lib, "version_info") : nullptr;
    // A library without version_info is turned away just like one with another interface version,
    // and is unloaded again at once.
    if (lib && (!version || version() != KESTRO_INTERFACE_VERSION)) {
        unload_checked_library(lib);
        lib = nullptr;
    }
    if (!lib) {
        v_error(8, fsid2str(MSG_LIBRARY_NOT_LOADED), o1);
        return 1;
    }
    User_library = lib;
    return 1;
}

// The function is looked up by name and called without arguments, so it must take none and return
// an int. No library, no such function and a result of 0 all give 0.
int external(const char *o1) {
    if (!User_library || !given(o1)) return 0;
    typedef int (*User_fn)();
    User_fn fn = (User_fn)dlsym(User_library, o1);
    return fn && fn() ? 1 : 0;
}

int load_screen_set(CommandOption *options) {
    if (screen_runtime_hooks.takedown_screen) screen_runtime_hooks.takedown_screen(0, 0);
    char *o1 = option_text(options, 1), *o2 = option_text(options, 2);
    int number = 0;
    if (o1) {
        // The screen number follows an @ in the first option or, failing that, in the second.
        // "main@2" gives file main and screen 2; "@3" names no file and just sets up screen 3.
        char *at = strchr(o1, '@');
        if (!at && o2) at = strchr(o2, '@');
        if (at) {
            // Only one character is read, so "@12" means screen 1; an @ at the end means screen 0.
            number = at[1] ? at[1] - '0' : 0;
            if (number < 0) number = 0;
            *at = 0;
        }
        // The screen file (or package) lies in the model's folder.
        Checked_place place;
        if (given(o1) && (place = confined_path(o1)).empty()) return refuse_outside(o1);
        std::string file = place.name();
        // Points into the local copy, which must outlive the calls below that use it.
        if (given(o1)) o1 = &file[0];
        const int type = _get_file_type(o1, -1);
        // A package is opened first, and the name that comes back is the one read as the screen
        // file.
        if (type == 34 || type == 35) o1 = _open_file_package(o1, o2, 0, 0);
        if (given(o1) && _v_access(o1, 0) > 0 && screen_runtime_hooks.read_custom_file)
            screen_runtime_hooks.read_custom_file(o1);
    }
    if (screen_runtime_hooks.setup_screen) screen_runtime_hooks.setup_screen(0, number, nullptr, 0);
    // Returned through the dispatcher as it is, and distinct from the 0 and 1 of the other
    // handlers.
    return -1;
}

// A live simulation is stopped directly. Otherwise a request is left in GV.stop_request: 2 for
// SAVE, 3 for NOSAVE, 1 for anything else. With neither case at hand nothing happens and the
// result is still 1.
int stop_simulation(const char *o1, int check) {
    if (GV.running && !check) {
        kesapp_stop_livetune();
    } else if (EV.menu_command_depth || GV.sim_phase == 6) {
        GV.stop_request = is_command_word(o1, "SAVE") ? 2 : is_command_word(o1, "NOSAVE") ? 3 : 1;
    }
    return 1;
}

int set_title(CustomScreen *screen, CommandOption *options) {
    const char *o1 = option_text(options, 1), *o2 = option_text(options, 2);
    std::string title;
    // Without a %s to fill, the first option is the title and its variables are expanded. With
    // one, the first option instead selects what fills the places.
    if (!o2 || !strstr(o2, "%s")) {
        const char *text = o1 ? o1 : "";
        const char *expanded = builtin_services.expand_formed_vars ? builtin_services.expand_formed_vars(text) : text;
        title = expanded ? expanded : text;
    } else {
        std::string file = current_model_path().empty() ? "None" : current_model_path();
        if (!EV.history_comment[1]) file = _file_from_full(file.c_str());
        const std::string view = screen && screen_runtime_hooks.screen_view_name ? screen_runtime_hooks.screen_view_name()
                                                                                 : std::string();
        title = screen_title_text(o1, o2, file, view, _benchvar());
    }
    if (screen_runtime_hooks.set_screen_title) screen_runtime_hooks.set_screen_title(title.c_str());
    return 1;
}

int open_help(CommandOption *options, int check) {
    const char *o1 = option_text(options, 1);
    if (!o1) {
        // A check reports only a missing name; it never opens a document.
        if (check) source_error(5, 0, "WINHELP must name help file");
        return 1;
    }
    if (check) return 1;
    std::string document = help_document(o1, current_model_dir());
    // Only pages, mail addresses and documents: any other address could
    // start a program.
    if (!address_may_open(document)) {
        v_error(8, fsid2str(MSG_ADDRESS_REFUSED), document.c_str());
        return 0;
    }
    // A document of the open package is handed out as a disk file beside
    // it: the same bytes are used as they are, a different file of that
    // name is kept as ".bak". A private copy (the package's folder could
    // not take it) goes when this process ends, before the viewer may have
    // read it: the viewer is given a copy that outlasts the process.
    if (_v_access(document.c_str(), 0) == 3) {
        const char *on_disk = _file_from_package(document.c_str(), -1);
        if (!on_disk) return 0;
        document = on_disk;
        if (in_private_folder(document)) {
            const std::string lasting = handed_out_copy(document);
            if (lasting.empty()) {
                v_error(8, fsid2str(MSG_DOCUMENT_NOT_SHOWN), document.c_str());
                return 0;
            }
            document = lasting;
        }
    }
    splitup_options(options);
    // An argument vector: the name is never read by a shell. An opener that
    // could not be started is told there, and the command did not do its work.
    const int opened = g_open_document(document);
    // Reset once the opener has been called, so that the next document does not inherit these
    // arguments.
    EV.open_arg_count = 0;
    return opened == 0 ? 1 : 0;
}

}  // namespace

// Fills up to three %s places with the model, view or workbench variable, in the order the letters
// of select give. With select "-vw" and format "%s: %s", view "Main" and variable "Stock" make
// "Main: Stock". The format must not be null.
std::string screen_title_text(const char *select, const char *format, const std::string &model,
                              const std::string &view, const std::string &workbench) {
    // Places for which select has no letter get the model's name.
    std::string subs[3] = {model, model, model};
    int n = 0;
    // The first character of select is skipped, whatever it is, and letters other than m, v and w
    // are passed over.
    for (const char *p = select && *select ? select + 1 : ""; *p && n < 3; p++) {
        // Setting bit 0x20 turns a capital letter into its small one, so M and m select the same.
        const char c = (char)(*p | 0x20);
        if (c == 'm') subs[n++] = model;
        else if (c == 'v') subs[n++] = view;
        else if (c == 'w') subs[n++] = workbench;
    }
    std::string out;
    int used = 0;
    for (const char *p = format; *p; p++) {
        // Filled-in text is not scanned again, so a %s inside a name stays as it is. A fourth %s
        // is copied unchanged.
        if (p[0] == '%' && p[1] == 's' && used < 3) {
            out += subs[used++];
            p++;
        } else {
            out += *p;
        }
    }
    if (out.size() > 512) out.resize(512);
    return out;
}

std::string help_document(const char *name, const std::string &model_dir) {
    std::string document = name ? name : "";
    // An address has its colon before the first slash. "mailto:x" has no slash, and npos, the
    // largest value, still makes the test true; "/a:b" is a path.
    const bool address = document.find(':') != std::string::npos && document.find(':') < document.find('/');
    if (!address && document.find('/') == std::string::npos && !model_dir.empty())
        document = model_dir + "/" + document;
    return document;
}

std::string user_library_path(const char *name, const std::string &model_dir) {
    std::string path = file2native(name);
    // The path has a slash even without a model folder ("./name"), because dlopen searches the
    // system's library folders for a name without one.
    if (path.find('/') == std::string::npos) path = (model_dir.empty() ? std::string(".") : model_dir) + "/" + path;
    return path;
}

void kesapp_stop_livetune() {
    if (!GV.running) return;
    stop_simprep(0);
}

int do_housekeeping_command(CustomScreen *screen, Block_slot objects, char *command, CommandOption *options, int check) {
    (void)objects;
    char *o1 = option_text(options, 1);
    if (is_command_word(command, "ALIASSCREEN")) return screen_runtime_hooks.alias_screen ? screen_runtime_hooks.alias_screen(options) : 1;
    if (is_command_word(command, "SETFOCUS")) {
        int n = 0;
        if (o1) sscanf(o1, "%d", &n);
        if (screen_runtime_hooks.set_focus_object) screen_runtime_hooks.set_focus_object(n);
        return 1;
    }
    // Placed before the check test below because open_help deals with checking itself.
    if (is_command_word(command, "WINHELP") || is_command_word(command, "HTMLHELP")) return open_help(options, check);
    // The words handled from here on. A new command needs an entry here as well as its own branch,
    // or it is treated as unknown.
    static const char *const known[] = {"LOADMODEL", "READCUSTOM", "READINI", "CLEARRUNS", "LOADRUN", "LOADTOOLSET",
                                        "NOINTERACTION", "RUNCOMMAND", "SETWBITEM", "VARSELECT", "SECONDCLICK",
                                        "STOP", "MESSAGE", "ASKYESNO", "LOADAPPINT", "LOADDLL", "EXTERNAL", "EXIT1",
                                        "REFRESH", "RESETINPUT", "STOPSIM", "SETTITLE", "SUBSCRIPT", "BUTTONFOCUS"};
    bool found = false;
    for (const char *k : known) found = found || is_command_word(command, k);
    if (!found) {
        if (check) source_error(5, 0, fsid2str(MSG_UNKNOWN_HOUSEKEEPING), command);
        return 1;
    }
    // A check ends here, so none of the branches below takes effect while a screen is only being
    // checked.
    if (check) return 1;
    if (is_command_word(command, "LOADMODEL")) return load_model(o1, option_text(options, 2), screen);
    if (is_command_word(command, "READCUSTOM")) return read_custom(o1);
    if (is_command_word(command, "READINI")) return read_ini(o1);
    if (is_command_word(command, "CLEARRUNS")) return clear_runs(o1);
    if (is_command_word(command, "LOADRUN")) return load_run(o1);
    if (is_command_word(command, "LOADTOOLSET")) return load_toolset(o1);
    if (is_command_word(command, "SETWBITEM")) {
        if (o1) _set_wb_item(o1, 0, (int)strlen(o1), 0, nullptr);
        return 1;
    }
    if (is_command_word(command, "VARSELECT")) {
        std::string chosen, current = _benchvar();
        // Offers the present workbench variable as the starting choice. A choice not made returns
        // 0 and leaves that variable in place.
        if (!_get_one_var("", o1 ? o1 : " ", 0, 0, 0, current.empty() ? nullptr : current.c_str(), &chosen))
            return 0;
        _set_wb_item(chosen.c_str(), 0, (int)chosen.size(), 0, nullptr);
        return 1;
    }
    if (is_command_word(command, "STOP")) {
        // The text goes in as an argument, not as the format, so percent signs in it are shown as
        // written.
        v_error(8, "%s", o1 ? o1 : "");
        return 1;
    }
    if (is_command_word(command, "MESSAGE")) return message(options);
    // The user's answer is the command's result; without a question the result is 1.
    if (is_command_word(command, "ASKYESNO")) return o1 ? ask_yes_or_no("%s", o1) : 1;
    if (is_command_word(command, "LOADAPPINT")) return load_screen_set(options);
    if (is_command_word(command, "LOADDLL")) return load_library_command(o1);
    if (is_command_word(command, "EXTERNAL")) return external(o1);
    if (is_command_word(command, "EXIT1")) {
        // A game under way is ended before its screen is taken down.
        if (GV.game_state) _end_game();
        if (screen_runtime_hooks.takedown_screen) screen_runtime_hooks.takedown_screen(1, 0);
        return 1;
    }
    if (is_command_word(command, "REFRESH")) {
        if (screen_runtime_hooks.refresh_custom_screen) screen_runtime_hooks.refresh_custom_screen();
        return 1;
    }
    if (is_command_word(command, "RESETINPUT")) {
        if (screen_runtime_hooks.reset_modvar) screen_runtime_hooks.reset_modvar();
        return 1;
    }
    if (is_command_word(command, "STOPSIM")) return stop_simulation(o1, check);
    if (is_command_word(command, "SETTITLE")) return set_title(screen, options);
    if (is_command_word(command, "SUBSCRIPT")) {
        if (!o1 || !model()) return 1;
        // Collects the text of each option in order, passing over those without any.
        std::vector<std::string> words;
        for (CommandOption *o = options; o; o = o->next)
            if (o->text) words.push_back(o->text);
        // Selects the elements named, or asks the user where a word is a question.
        _custom_select_subscripts(model(), words);
        return 1;
    }
    if (is_command_word(command, "BUTTONFOCUS")) {
        // Any text that is not empty turns it on, even "0"; no text turns it off.
        EV.button_focus = given(o1) ? 1 : 0;
        return 1;
    }
    return 1;  // NOINTERACTION, RUNCOMMAND, SECONDCLICK: nothing to do
}
