/*
 * Gives a test its own home and program folders under a fresh temporary root by swapping HOME and
 * two runtime globals, then puts them back on destruction.
 */
#include "tests/support/program_folder.h"

#include <stdlib.h>

#include <filesystem>

#include "runtime/blocks.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/settings.h"
#include "runtime/vfile.h"

namespace fs = std::filesystem;

Program_folder::Program_folder() {
    char tmpl[] = "/tmp/kes_progXXXXXX";
    root = mkdtemp(tmpl);
    home = root + "/home";
    program = root + "/program/";
    fs::create_directories(home);
    fs::create_directories(program);
    const char *h = getenv("HOME");
    had_home = h != nullptr;
    if (h) old_home = h;
    setenv("HOME", home.c_str(), 1);
    saved_strings = EV.strings;
    saved_ref = EV.program_dir_ref;
    strings = _cblk_start_raw(0, 0, 0);
    // The reference is an allocation in this block, so the block and the reference are swapped
    // together.
    EV.strings = strings;
    EV.program_dir_ref = _cblk_alloc_strcpy(strings, program.c_str(), 0);
}

Program_folder::~Program_folder() {
    _close_ini_file(0);
    _handle_free(SS.ini_path);
    SS.ini_path = nullptr;
    _clean_fileio_memory();
    // The globals go back to the saved block before the test's own is cleared, so they never refer
    // to cleared strings.
    EV.strings = saved_strings;
    EV.program_dir_ref = saved_ref;
    _cblk_clear(strings);
    if (had_home) setenv("HOME", old_home.c_str(), 1);
    else unsetenv("HOME");
    fs::remove_all(root);
}
