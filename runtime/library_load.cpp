// Loading the very library file that was checked (see trust.h). The loader
// opens it by a name of the checked descriptor and knows a loaded library
// by the name it was opened by: the descriptor stays open as long as the
// library stays loaded, so that no other library is ever opened under the
// same name while it is.
#include <ctype.h>
#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/trust.h"

namespace {

std::mutex loads_mutex;
// The descriptors of each loaded library, one per load not yet undone (the
// same file loaded twice is one library with two loads).
std::map<void *, std::vector<int>> loads;

// The loader's reason with the descriptor's name (fd_name, not followed by
// another digit) put back as the file the road named.
std::string named_as_given(std::string reason, const std::string &fd_name, const std::string &given) {
    for (size_t at = reason.find(fd_name); at != std::string::npos; at = reason.find(fd_name, at)) {
        const size_t end = at + fd_name.size();
        if (end < reason.size() && isdigit((unsigned char)reason[end])) {
            at = end;
            continue;
        }
        reason.replace(at, fd_name.size(), given);
        at += given.size();
    }
    return reason;
}

}  // namespace

void *load_checked_library(Checked_library checked, int flags, std::string *why) {
    if (!checked.ok()) return nullptr;
    const std::string name = checked.name();
    void *lib = dlopen(name.c_str(), flags);
    if (!lib) {
        const char *reason = dlerror();
        if (why) *why = named_as_given(reason ? reason : "", name, checked.given());
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(loads_mutex);
    loads[lib].push_back(checked.release());
    return lib;
}

int unload_checked_library(void *lib) {
    if (!lib) return -1;
    const int r = dlclose(lib);
    std::lock_guard<std::mutex> hold(loads_mutex);
    auto at = loads.find(lib);
    if (at != loads.end()) {
        close(at->second.back());
        at->second.pop_back();
        if (at->second.empty()) loads.erase(at);
    }
    return r;
}
