// Test support: a throw-away program folder and home folder. The program's
// folder is recorded as the application records it, HOME points at the
// home folder, and everything (settings included) is put back and removed
// afterwards.
#pragma once

#include <stdint.h>

#include <string>

class Program_folder {
public:
    Program_folder();
    ~Program_folder();
    Program_folder(const Program_folder &) = delete;
    Program_folder &operator=(const Program_folder &) = delete;

    std::string root, home, program;  // program ends in '/'

private:
    std::string old_home;
    bool had_home = false;
    uint32_t **strings = nullptr, **saved_strings = nullptr;
    uint32_t saved_ref = 0;
};
