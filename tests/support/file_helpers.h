// Test support: whole-file reads and writes and temporary folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A new folder under /tmp named after prefix; empty on failure.
inline std::string make_temp_dir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    return mkdtemp(&tmpl[0]) ? tmpl : std::string();
}
