/*
 * Finds the documents folder in two steps: the desktop's user-dirs file is read into a string and
 * one quoted value picked out of it, then the candidates are tried on disk in order. The parsing
 * step opens no file and depends on its two strings alone.
 */
#include "runtime/user_folders.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

std::string xdg_documents_dir(const std::string &user_dirs, const std::string &home) {
    std::istringstream in(user_dirs);
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        // A commented line begins with '#' and so fails this comparison. The first line that
        // passes settles the answer, good or bad, since each path below it returns.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
        value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        else if (value.empty() || value[0] != '/') return "";
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        std::string bare_home = home;
        while (bare_home.size() > 1 && bare_home.back() == '/') bare_home.pop_back();
        return value == bare_home ? "" : value;
    }
    return "";
}

std::string documents_folder() {
    const char *h = getenv("HOME");
    std::string home = h && *h ? h : "/";
    const char *config = getenv("XDG_CONFIG_HOME");
    std::string dirs = (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(dirs);
    std::stringstream text;
    if (in) text << in.rdbuf();
    struct stat st;
    // A user-dirs file that cannot be opened leaves the text empty, which makes the first
    // candidate "" and lets ~/Documents be tried.
    for (const std::string &d : {xdg_documents_dir(text.str(), home), home + "/Documents"})
        if (!d.empty() && stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return d;
    return home;
}
