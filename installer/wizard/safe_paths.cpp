// Clean relative and absolute paths for names from outside.
#include "installer/wizard/safe_paths.h"

#include <vector>

namespace {

// Cleans names as text alone: each is split at either kind of slash, empty and "." parts are
// dropped, and the rest is joined with "/". The disk is never consulted, so links are not
// resolved. On a refusal the caller's out is left unchanged.
bool split_clean(const std::string &name, std::vector<std::string> *parts) {
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts->push_back(part);
        part.clear();
        return true;
    };
    for (char c : name) {
        // The cast keeps bytes of 128 and above, as in UTF-8 names, from counting as negative
        // where char is signed.
        if ((unsigned char)c < 32 || c == 127) return false;
        if (c == '/' || c == '\\') {
            if (!flush()) return false;
        } else {
            part.push_back(c);
        }
    }
    // The last part has no separator after it, so it is checked and stored here.
    return flush();
}

std::string join(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

}  // namespace

bool safe_relative_path(const std::string &name, std::string *out) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    std::vector<std::string> parts;
    // A name such as "./" leaves no parts and is refused.
    if (!split_clean(name, &parts) || parts.empty()) return false;
    *out = join(parts);
    return true;
}

bool path_under(const std::string &folder, const std::string &name, std::string *out) {
    std::string relative;
    if (!safe_relative_path(name, &relative)) return false;
    *out = folder;
    if (out->empty() || out->back() != '/') *out += '/';
    *out += relative;
    return true;
}

bool clean_absolute_folder(const std::string &folder, std::string *out) {
    if (folder.empty() || folder[0] != '/') return false;
    std::vector<std::string> parts;
    if (!split_clean(folder, &parts)) return false;
    *out = "/" + join(parts);
    // "/" alone has no parts and already ends in a slash.
    if (out->back() != '/') *out += '/';
    return true;
}
