#pragma once
// Scratch folders for benchmark programs. Every folder is made inside one
// folder per program, which is removed with all it holds when the program
// ends, so repeated benchmark runs leave nothing behind in /tmp.
#include <cstdlib>
#include <filesystem>
#include <string>

// A new empty folder, or "/tmp" when none could be made.
inline std::string new_bench_dir() {
    static struct Root {
        std::string dir;
        Root() {
            char t[] = "/tmp/kestro-bench-XXXXXX";
            if (mkdtemp(t)) dir = t;
        }
        ~Root() {
            std::error_code ec;
            if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        }
    } root;
    if (root.dir.empty()) return "/tmp";
    std::string t = root.dir + "/dXXXXXX";
    return mkdtemp(&t[0]) ? t : root.dir;
}
