// Full paths of file names: a "%VAR%/" prefix taken from the environment,
// relative names put under a directory, "." and ".." components resolved,
// '\' separators turned into '/' and runs of separators collapsed.
//
// This is the one parse of a name: the folder check (path_inside) reads a
// name through it before it looks at the disk, so that the name checked
// and the name opened are one.
//
// The environment value is used as plain text: it is not expanded again and
// nothing here passes through a shell, so the result is always a plain path.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The name with a leading "%VAR%/" replaced by the value of VAR, when VAR
// is set and not empty; otherwise the name unchanged.
std::string expand_variable(const char *name) {
    if (name[0] != '%') return name;
    const char *end = strchr(name + 1, '%');
    if (!end || end == name + 1 || end[1] != '/') return name;
    std::string var(name + 1, end);
    if (var.find('/') != std::string::npos) return name;
    const char *value = getenv(var.c_str());
    if (!value || !*value) return name;
    return std::string(value) + (end + 1);
}

// Resolves "." and ".." components followed by a separator and collapses
// separators, writing into out (room for s.size() + 1 bytes).
void normalise(const std::string &s, char *out) {
    size_t n = s.size(), i = 0, o = 0;
    if (n > 0 && is_sep(s[0])) {
        out[o++] = '/';
        i = 1;
        // Two separators at the very start stay two (a network path).
        if (i < n && is_sep(s[i])) {
            out[o++] = '/';
            i++;
        }
        while (i < n && is_sep(s[i])) i++;
    }
    const size_t root = o;
    while (i < n) {
        size_t j = i;
        while (j < n && !is_sep(s[j])) j++;
        size_t len = j - i;
        bool followed = j < n;
        if (followed && len == 1 && s[i] == '.') {
            i = j;
        } else if (followed && len == 2 && s[i] == '.' && s[i + 1] == '.') {
            // Drop the last component written; at the root of a full path
            // there is nothing to drop, and a relative path keeps ".." that
            // it cannot resolve.
            size_t k = o;
            if (k > root) {
                k--;  // its separator
                while (k > root && out[k - 1] != '/') k--;
            }
            bool last_is_up = o > root && o - k == 3 && out[k] == '.' && out[k + 1] == '.';
            if (o > root && !last_is_up) {
                o = k;
            } else if (root == 0) {
                memcpy(out + o, "../", 3);
                o += 3;
            }
            i = j;
        } else {
            memcpy(out + o, s.data() + i, len);
            o += len;
            i = j;
            if (followed) out[o++] = '/';
        }
        while (i < n && is_sep(s[i])) i++;
    }
    out[o] = 0;
}

}  // namespace

std::string parsed_name(const char *dir, const char *name) {
    const std::string body = expand_variable(name ? name : "");
    std::string path;
    if (!body.empty() && body[0] == '/') {
        path = body;
    } else {
        std::string d;
        if (dir && *dir) {
            d = dir;
        } else if (EV.work_dir[0]) {
            d = std::string(EV.work_dir, strnlen(EV.work_dir, sizeof EV.work_dir));
        } else {
            char buffer[PATH_MAX];
            d = getcwd(buffer, sizeof buffer) && buffer[0] ? buffer : ".";
        }
        if (!d.empty() && !is_sep(d.back())) d += '/';
        path = d + body;
    }
    std::string out(path.size() + 1, '\0');
    normalise(path, &out[0]);
    out.resize(strlen(out.c_str()));
    return out;
}

char *_full_path(const char *dir, const char *name) { return _scr_alloc_strcpy(parsed_name(dir, name).c_str()); }
