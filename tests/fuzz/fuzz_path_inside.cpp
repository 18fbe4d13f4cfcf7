// Fuzz target: names from model and command texts. Each input builds a
// name from the parts of a folder tree that holds links in every position
// (into the folder, out of it, to its parent, dangling, in a loop, with a
// '\' or a "%VAR%/" in their targets), joined by '/', '\' and runs of
// them, and checks the folder check against a reference of its own kind.
// The reference reads the name as the file layer opens it (a "%VAR%/"
// prefix from the environment, a relative name put under the folder, '\'
// a separator, "." and ".." followed by a separator dropped with the text,
// separators collapsed), then resolves it with realpath on the longest
// part that exists, a link met after it followed and the rest added as
// written (never a ".." there). A name is inside when that lies below the
// folder and reads back as itself, in full and below the folder. The name
// itself (as delete and rename take it) is the folder holding its last
// part so resolved, inside or the folder itself, with the last part as
// written.
//
// Between the check and the act a folder then changes under the name (the
// rest of the first byte says which): a folder on the way, or the model's
// folder itself, trades places with a link out; a link with a folder; a
// folder with another one. What the file layer opens or finds for the name
// checked must be what the reference reaches walking the name's part below
// the folder, from where the checked folder now is, by name one component
// at a time with no link followed: the same file, or nothing when a
// component on the way is no folder, or the last one is a link or missing.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/filenames.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"
#include "tests/fuzz/harness.h"

namespace {

namespace fs = std::filesystem;

const char *const Parts[] = {
    ".",     "..",       "",        "sub",          "deep",         "file.txt", "f.txt",   "out",
    "in",    "abs_in",   "abs_out", "deep_in",      "up",           "escape",   "loop1",   "dangling_in",
    "model", "outside",  "missing", "dangling_out", "victim.txt",   "new.txt",  "to_file", "to_victim",
    "~",     "%HOME%",   "tree",    "bs_link",      "to_bs",        "pct_link", "...",     "%NOPE%",
};
constexpr size_t PART_COUNT = sizeof Parts / sizeof Parts[0];
// What goes before each part but the first, from the rest of its byte.
const char *const Separators[] = {"/", "\\", "//", "\\\\", "/\\", "\\/", "///", "\\\\\\"};
constexpr size_t SEPARATOR_COUNT = sizeof Separators / sizeof Separators[0];
constexpr size_t MOST_PARTS = 30;  // a name of more parts only repeats what these reach

std::string Root, Model;

void make_tree() {
    const std::string home = fs::canonical(fuzz_path("")).string();
    setenv("HOME", home.c_str(), 1);  // the same folder, as the reference reads it
    unsetenv("NOPE");
    Root = home + "/tree";
    Model = Root + "/model";
    fs::create_directories(Model + "/sub/deep");
    fs::create_directories(Model + "/x\\y");
    fs::create_directories(Root + "/outside");
    FILE *f;
    for (const std::string &file : {Model + "/file.txt", Model + "/sub/f.txt", Root + "/outside/victim.txt"})
        if ((f = fopen(file.c_str(), "w"))) fclose(f);
    const std::pair<std::string, std::string> links[] = {
        {"../outside", "out"},         {Root + "/outside", "abs_out"}, {"sub", "in"},
        {Model + "/sub", "abs_in"},    {"sub/deep", "deep_in"},         {"..", "up"},
        {"../../outside", "sub/escape"}, {"sub/new.txt", "dangling_in"}, {"../outside/new.txt", "dangling_out"},
        {"loop2", "loop1"},            {"loop1", "loop2"},              {"file.txt", "to_file"},
        {"out/victim.txt", "to_victim"}, {"../in", "sub/deep/back"},    {"..\\outside", "bs_link"},
        {"x\\y", "to_bs"},             {"%HOME%/tree/outside", "pct_link"},
    };
    for (const auto &l : links) fs::create_symlink(l.first, Model + "/" + l.second);
    // What the folders trade places with; outside holds files of the
    // names inside, which an act that followed a link out would find.
    fs::create_directories(Root + "/outside/deep");
    for (const std::string &file : {Root + "/outside/f.txt", Root + "/outside/file.txt", Root + "/outside/deep/f.txt"})
        if ((f = fopen(file.c_str(), "w"))) fclose(f);
    fs::create_directories(Model + "/in_swap/deep");
    fs::create_directories(Model + "/sub_alt/deep");
    for (const std::string &file : {Model + "/in_swap/f.txt", Model + "/sub_alt/f.txt", Model + "/sub_alt/deep/f.txt"})
        if ((f = fopen(file.c_str(), "w"))) fclose(f);
    fs::create_symlink("../outside", Model + "/sub_swap");
    fs::create_symlink("../../outside", Model + "/sub/deep_swap");
    fs::create_directories(Model + "/out_swap");
    fs::create_symlink("outside", Root + "/model_swap");
}

bool separator(char c) { return c == '/' || c == '\\'; }

// The name as the file layer reads it, under dir when relative.
std::string parse(const std::string &dir, const std::string &name) {
    std::string s = name;
    if (s.size() > 2 && s[0] == '%') {
        const size_t end = s.find('%', 1);
        if (end != std::string::npos && end > 1 && end + 1 < s.size() && s[end + 1] == '/' &&
            s.substr(1, end - 1).find('/') == std::string::npos) {
            const char *value = getenv(s.substr(1, end - 1).c_str());
            if (value && *value) s = value + s.substr(end + 1);
        }
    }
    if (s.empty() || s[0] != '/') s = dir + (!dir.empty() && separator(dir.back()) ? "" : "/") + s;
    std::string lead = separator(s[0]) ? (s.size() > 1 && separator(s[1]) ? "//" : "/") : "";
    std::vector<std::string> kept;
    bool trailing = false;  // the text ends with a separator
    for (size_t at = 0; at < s.size();) {
        while (at < s.size() && separator(s[at])) at++;
        if (at == s.size()) break;
        size_t end = at;
        while (end < s.size() && !separator(s[end])) end++;
        const std::string part = s.substr(at, end - at);
        const bool followed = end < s.size();
        trailing = followed;
        at = end;
        if (followed && part == ".") continue;
        if (followed && part == "..") {
            if (!kept.empty() && kept.back() != "..") kept.pop_back();
            else if (lead.empty()) kept.push_back("..");  // a relative name keeps what it cannot drop
            continue;
        }
        kept.push_back(part);
    }
    std::string out = lead;
    for (size_t i = 0; i < kept.size(); i++) out += (i ? "/" : "") + kept[i];
    if (trailing && !kept.empty()) out += "/";
    return out;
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

// A parsed name resolved as the kernel goes; "" when it cannot be resolved
// without guessing.
std::string resolve(const std::string &base, const std::string &name, int depth) {
    if (depth > 40 || name.empty()) return "";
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
        return resolve(found, std::string(target, (size_t)n) + rest, depth + 1);
    }
    if (errno != ENOENT) return "";
    std::string out = next;
    for (size_t i = k + 1; i < parts.size(); i++) {
        if (parts[i] == "..") return "";
        if (parts[i] != ".") out += "/" + parts[i];
    }
    return out;
}

// The full name when it lies below the folder and reads back as itself.
std::string inside(const std::string &full) {
    const std::string prefix = Model + "/";
    if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) return "";
    if (parse("", full) != full || parse(Model, full.substr(prefix.size())) != full) return "";
    return full;
}

std::string entry(const std::string &name) {
    const std::string parsed = parse(Model, name);
    const size_t slash = parsed.rfind('/');
    if (slash == std::string::npos || slash + 1 == parsed.size()) return "";
    const std::string last = parsed.substr(slash + 1);
    if (last == "." || last == "..") return "";
    const std::string holder = resolve(Model, slash == 0 ? "/" : parsed.substr(0, slash), 0);
    if (holder != Model && (holder.size() <= Model.size() + 1 || holder.compare(0, Model.size() + 1, Model + "/") != 0))
        return "";
    return inside(holder + "/" + last);
}

// The changes a folder may undergo between the check and the act: two
// places of the tree traded (a rename that exchanges them).
const struct {
    const char *one, *other;  // below Root
} Changes[] = {
    {nullptr, nullptr},                         // none
    {"model/sub", "model/sub_swap"},            // a folder on the way for a link out
    {"model/sub/deep", "model/sub/deep_swap"},  // one deeper
    {"model/in", "model/in_swap"},              // a link for a folder
    {"model/sub", "model/sub_alt"},             // a folder for another one
    {"model/out", "model/out_swap"},            // a link out for a folder
    {"model", "model_swap"},                    // the model's folder itself for a link out
};
constexpr size_t CHANGE_COUNT = sizeof Changes / sizeof Changes[0];

bool trade(size_t change) {
    if (!Changes[change].one) return true;
    const std::string one = Root + "/" + Changes[change].one, other = Root + "/" + Changes[change].other;
    return syscall(SYS_renameat2, AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
}

// What an act on a name checked inside the folder may reach after the
// change: the name's part below the folder walked by name from where the
// checked folder is now, every component before the last a folder that is
// no link, the last one looked at itself. False when the walk cannot go on
// or the last is missing.
bool reach_now(const std::string &checked, size_t change, struct stat *last) {
    std::string at = Model;
    if (Changes[change].one && std::string(Changes[change].one) == "model") at = Root + "/" + Changes[change].other;
    const std::vector<std::string> parts = split(checked.substr(Model.size() + 1));
    for (size_t i = 0; i < parts.size(); i++) {
        at += "/" + parts[i];
        if (lstat(at.c_str(), last) != 0) return false;
        if (i + 1 < parts.size() && !S_ISDIR(last->st_mode)) return false;
    }
    return true;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file layer's acts after the change against the reference: opening
// the name checked inside, and finding the name itself (as delete and
// rename take it). False, with what differed in *why, when one reached
// something the reference does not.
bool acts_agree(const Checked_place &inside_place, const Checked_place &entry_place, size_t change, std::string *why) {
    struct stat want;
    if (!inside_place.empty()) {
        const bool reachable = reach_now(inside_place.name(), change, &want) && !S_ISLNK(want.st_mode);
        const int fd = _v_open_raw(inside_place.c_str(), O_RDONLY, 1);
        struct stat got;
        const bool opened = fd >= 0 && fstat(fd, &got) == 0;
        if (fd >= 0) close(fd);
        if (opened != reachable || (opened && !same_file(got, want))) {
            *why = std::string("opened ") + (opened ? "a file" : "nothing") + ", reference " +
                   (reachable ? "a file" : "nothing") + (opened && reachable ? " (not the same one)" : "");
            return false;
        }
    }
    if (!entry_place.empty()) {
        const bool there = reach_now(entry_place.name(), change, &want);
        if ((_v_access(entry_place.c_str(), 1) == 1) != there) {
            *why = std::string("entry found ") + (there ? "missing" : "where the reference finds none");
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    static bool ready = (make_tree(), true);
    (void)ready;
    if (size == 0) return 0;
    // The first byte: how the name starts (relative; a full name from the
    // tree or the folder; the home folder's variable; a leading '\'; two
    // leading separators; "~"; the variable before a '\').
    const std::string starts[] = {"", Root + "/", Model + "/", "%HOME%/tree/", "\\", "/" + Model + "/", "~/",
                                  "%HOME%\\tree\\"};
    std::string name = starts[data[0] % (sizeof starts / sizeof starts[0])];
    for (size_t i = 1; i < size && i <= MOST_PARTS; i++) {
        if (i > 1) name += Separators[(data[i] / PART_COUNT) % SEPARATOR_COUNT];
        name += Parts[data[i] % PART_COUNT];
    }
    if (name.empty()) return 0;
    const std::string expected = resolve(Model, parse(Model, name), 0);
    const std::string expected_inside = inside(expected), expected_entry = entry(name);
    const std::string got = resolved_name(Model, name.c_str());
    const Checked_place inside_place = path_inside(Model, name.c_str());
    const Checked_place entry_place = entry_inside(Model, name.c_str());
    const std::string got_inside = inside_place.name(), got_entry = entry_place.name();
    if (got != expected || got_inside != expected_inside || got_entry != expected_entry) {
        fprintf(stderr, "name %s\nresolved %s\nreference %s\ninside %s\nreference %s\nentry %s\nreference %s\n",
                name.c_str(), got.c_str(), expected.c_str(), got_inside.c_str(), expected_inside.c_str(),
                got_entry.c_str(), expected_entry.c_str());
        __builtin_trap();
    }
    // A folder changes between the check and the act.
    const size_t change = (data[0] / (sizeof starts / sizeof starts[0])) % CHANGE_COUNT;
    if (!trade(change)) {
        perror("trading places");
        __builtin_trap();
    }
    std::string why;
    const bool agree = acts_agree(inside_place, entry_place, change, &why);
    _scr_clear();  // the file layer's names of this input
    if (!trade(change)) {
        perror("trading places back");
        __builtin_trap();
    }
    if (!agree) {
        fprintf(stderr, "name %s\nchecked %s\nentry %s\nchange %s, %s\n%s\n", name.c_str(), got_inside.c_str(),
                got_entry.c_str(), Changes[change].one ? Changes[change].one : "none",
                Changes[change].other ? Changes[change].other : "", why.c_str());
        __builtin_trap();
    }
    return 0;
}
