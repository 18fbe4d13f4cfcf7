// Test support: a settings file written into a folder and loaded as the
// program's settings.
#pragma once

#include <gtest/gtest.h>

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
