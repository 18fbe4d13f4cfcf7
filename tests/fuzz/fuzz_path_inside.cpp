// Fuzz target: names from model and command texts. Each input builds a
// name from the parts of a folder tree that holds links in every position
// (into the folder, out of it, to its parent, dangling, in a loop) and
// checks the name the folder check resolves against a resolver of its own
// kind: realpath on the longest part of the name that exists, a link met
// after it followed, and the rest added as written (never a ".." there).
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/filenames.h"
#include "tests/fuzz/harness.h"

namespace {

namespace fs = std::filesystem;

const char *const Parts[] = {
    ".",     "..",      "",       "sub",         "deep",         "file.txt", "f.txt",   "out",
    "in",    "abs_in",  "abs_out", "deep_in",    "up",           "escape",   "loop1",   "dangling_in",
    "model", "outside", "missing", "dangling_out", "victim.txt", "new.txt",  "to_file", "to_victim",
};
constexpr size_t PART_COUNT = sizeof Parts / sizeof Parts[0];
constexpr size_t MOST_PARTS = 30;  // a name of more parts only repeats what these reach

std::string Root, Model;

void make_tree() {
    Root = fs::canonical(fuzz_path("")).string() + "/tree";
    Model = Root + "/model";
    fs::create_directories(Model + "/sub/deep");
    fs::create_directories(Root + "/outside");
    FILE *f;
    for (const std::string &file : {Model + "/file.txt", Model + "/sub/f.txt", Root + "/outside/victim.txt"})
        if ((f = fopen(file.c_str(), "w"))) fclose(f);
    const std::pair<std::string, std::string> links[] = {
        {"../outside", "out"},         {Root + "/outside", "abs_out"}, {"sub", "in"},
        {Model + "/sub", "abs_in"},    {"sub/deep", "deep_in"},         {"..", "up"},
        {"../../outside", "sub/escape"}, {"sub/new.txt", "dangling_in"}, {"../outside/new.txt", "dangling_out"},
        {"loop2", "loop1"},            {"loop1", "loop2"},              {"file.txt", "to_file"},
        {"out/victim.txt", "to_victim"}, {"../in", "sub/deep/back"},
    };
    for (const auto &l : links) fs::create_symlink(l.first, Model + "/" + l.second);
}

std::vector<std::string> split(const std::string &name) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= name.size();) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        if (slash > at) parts.push_back(name.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::string real(const std::string &path) {
    char out[PATH_MAX];
    return realpath(path.c_str(), out) ? std::string(out) : std::string();
}

// The reference: "" when the name cannot be resolved without guessing.
std::string reference(const std::string &base, const std::string &name, int depth) {
    if (depth > 40) return "";
    const std::vector<std::string> parts = split(name);
    const std::string start = name[0] == '/' ? "/" : base;
    // A prefix that exists is followed only by prefixes that exist: the
    // longest is found by halving.
    auto prefix_real = [&](size_t k) {
        std::string path = start;
        for (size_t i = 0; i < k; i++) path += "/" + parts[i];
        return real(path);
    };
    size_t k = 0, beyond = parts.size() + 1;
    std::string found = prefix_real(0);
    if (found.empty()) return "";
    while (beyond - k > 1) {
        const size_t mid = (k + beyond) / 2;
        const std::string r = prefix_real(mid);
        if (r.empty()) beyond = mid;
        else k = mid, found = r;
    }
    if (k == parts.size()) return found;
    const std::string &part = parts[k];
    if (part == "." || part == "..") return "";  // the part before is no folder
    const std::string next = (found == "/" ? "" : found) + "/" + part;
    std::string rest;
    for (size_t i = k + 1; i < parts.size(); i++) rest += "/" + parts[i];
    struct stat st;
    if (lstat(next.c_str(), &st) == 0) {
        // A link that exists but does not resolve: dangling (followed to
        // where it points), or in a loop.
        if (!S_ISLNK(st.st_mode) || (real(next).empty() && errno == ELOOP)) return "";
        char target[PATH_MAX];
        const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
        if (n <= 0) return "";
        return reference(found, std::string(target, (size_t)n) + rest, depth + 1);
    }
    if (errno != ENOENT) return "";
    std::string out = next;
    for (size_t i = k + 1; i < parts.size(); i++) {
        if (parts[i] == "..") return "";
        if (parts[i] != ".") out += "/" + parts[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    static bool ready = (make_tree(), true);
    (void)ready;
    if (size == 0) return 0;
    // The first byte: a relative name, or a full one from the tree or the folder.
    std::string name = data[0] % 3 == 0 ? "" : data[0] % 3 == 1 ? Root + "/" : Model + "/";
    for (size_t i = 1; i < size && i <= MOST_PARTS; i++) name += std::string(i > 1 ? "/" : "") + Parts[data[i] % PART_COUNT];
    if (name.empty()) return 0;
    const std::string expected = reference(Model, name, 0);
    const std::string got = resolved_name(Model, name.c_str());
    const bool expected_inside = expected.size() > Model.size() + 1 && expected.compare(0, Model.size() + 1, Model + "/") == 0;
    const std::string inside = path_inside(Model, name.c_str());
    if (got != expected || inside != (expected_inside ? expected : std::string())) {
        fprintf(stderr, "name %s\nresolved %s\nreference %s\ninside %s\n", name.c_str(), got.c_str(), expected.c_str(),
                inside.c_str());
        __builtin_trap();
    }
    return 0;
}
