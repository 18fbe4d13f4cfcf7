// Test support: a settings file written into a folder and loaded as the
// program's settings.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/settings.h"
#include "tests/support/file_helpers.h"

// Writes "[kestro]" and the lines to dir/s.ini and loads it; its path.
inline std::string load_settings_file(const std::string &dir, const std::string &lines) {
    std::string path = dir + "/s.ini";
    spit(path, "[kestro]\n" + lines);
    const char *p = path.c_str();
    EXPECT_EQ(_read_ini_file(nullptr, &p, 0), 1);
    return path;
}

// The value of a key in the settings file the program wrote into home (as
// it writes it at exit); empty when the key is not there.
inline std::string setting_in_home(const std::string &home, const char *key) {
    std::ifstream in(home + "/.kesread");
    std::string line, prefix = std::string(key) + "=";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::string();
}
