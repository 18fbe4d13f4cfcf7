// Loading the very library file that was checked (see trust.h). The loader
// opens it by a name of the checked descriptor and knows a loaded library
// by the name it was opened by: the descriptor stays open as long as the
// library stays loaded, so that no other library is ever opened under the
// same name while it is.
#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "runtime/trust.h"

namespace {

std::mutex loads_mutex;
// The descriptors of each loaded library, one per load not yet undone (the
// same file loaded twice is one library with two loads).
std::map<void *, std::vector<int>> loads;

}  // namespace

void *load_checked_library(Checked_library checked, int flags) {
    if (!checked.ok()) return nullptr;
    void *lib = dlopen(checked.name().c_str(), flags);
    if (!lib) return nullptr;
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
