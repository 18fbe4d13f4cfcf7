// The start-up sequence and the orderly stop, as far as they run without
// windows: language file, log file, token list, settings, the empty model,
// the tool set, the recent models and the first model read on the worker
// thread; at the other end the settings written back and everything freed
// after the running jobs. The window side plugs in through Startup_hooks.
//
// Messages: "Reinstall Kestro" (8) without a language file; 2155 (5) a
// fatal message during start-up.
#pragma once

#include <functional>

#include "shell/toolset_file.h"

struct Startup_hooks {
    std::function<int()> register_classes;  // <0: message 2154 and no start
    std::function<int()> open_main_window;  // 0: no start
    // Reopens the windows remembered in the settings (they are loaded).
    std::function<void()> reopen_windows;
};

// 1 started; 0 stopped (log file, window classes); -1 a fatal message;
// -2 no language file.
// The program's entry has made the mutexes (setup_mutex) on the UI thread
// before it calls this.
int realmain_start(const char *command_line, const Startup_hooks &hooks);
// The whole start: once a start failed no second one is tried (0).
int shell_start(const char *command_line, const Startup_hooks &hooks);
// The orderly stop: waits for a model read (up to wait_ms), writes the
// settings (options, recent models, window places) and shuts down.
// 1 stopped, 0 a read still runs.
int maintain_stop(int wait_ms);
// Offers the changed custom graph sets of their own files for saving when
// the program stops (0: the user cancelled the stop); null: none.
extern int (*close_custom_graph_sets)(int ask);
// The final shutdown; safe to call more than once.
int _kestro_intern_shutdown();

bool app_started();
Tool_set *workbench_toolset();
