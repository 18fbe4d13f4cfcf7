// Test support: with KESTRO_SHOT_DIR naming a folder, window tests keep
// pictures of the screen there for a person to look at (nothing in them
// is checked).
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "winapi/winapi.h"

extern char **environ;

// Saves the whole screen as <KESTRO_SHOT_DIR>/<name>.png when the variable
// is set. Events are pumped for pump_ms first, so that the screen shows
// the latest drawing; a step that runs inside the event loop passes 0.
inline void screenshot(const char *name, int pump_ms = 300) {
    const char *folder = getenv("KESTRO_SHOT_DIR");
    if (!folder || !*folder) return;
    if (pump_ms > 0) kestro_app_pump(pump_ms);
    std::string path = std::string(folder) + "/" + name + ".png";
    const char *argv[] = {"import", "-window", "root", path.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    bool saved = posix_spawnp(&pid, "import", nullptr, nullptr, (char *const *)argv, environ) == 0 &&
                 waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!saved) ADD_FAILURE() << "no screenshot " << path;
}
