// The external-function library: at most one loaded at a time, its
// interface version checked, GV handed to it, its dispatcher bound for the
// interpreter's external-function calls, and its optional run hooks.
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/plugin.h"
#include "include/kestro_plugin.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/checked_place.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/vfile.h"
#include "runtime/trust.h"

namespace {

constexpr int MSG_LIBRARY_REFUSED = 689;

typedef int (*Int_fn)();
typedef int (*Set_gv_fn)(void *);
typedef int (*Dispatch_fn)(float *, int, int);
typedef int (*Phase_fn)(int);

void unload() {
    unload_checked_library(EV.ext_lib);
    EV.ext_lib = nullptr;
    EV.ext_dispatch = nullptr;
    EV.ext_sim_setup = nullptr;
    EV.ext_sim_shutdown = nullptr;
}

// The model store reaches the loader through its hook.
const bool registered = (model_hooks.setup_external_functions = _setup_external_functions, true);

}  // namespace

void _setup_external_functions(const char *path) {
    (void)registered;
    unload();
    if (!path || !*path) return;
    // A library of the open package is loaded from its copy beside the
    // package (the user says whether it replaces a file of its name), from
    // the package's folder as checked.
    Checked_place beside;
    if (_v_access(path, 0) == 3) {
        if (!(path = _file_from_package(path, 1, &beside))) return;
        if (!beside.empty()) path = beside.c_str();
    }
    if (!GV.extern_callbacks[64 - KESTRO_FIRST_CALLBACK]) setup_sim_extern_callbacks();
    // Opening a library runs its code: one another user could have
    // planted or changed is refused before it is opened.
    // A library that cannot be bound is a warning: work that calls none of
    // its functions goes on, and a run that calls one is refused when it
    // is set up (run_setup.cpp).
    std::string why;
    if (access(path, F_OK) != 0) {
        v_error(7, fsid2str(688), path, strerror(errno));
        return;
    }
    Checked_library checked = check_library(path, &why);
    if (!checked.ok()) {
        v_error(7, fsid2str(MSG_LIBRARY_REFUSED), path, why.c_str());
        return;
    }
    void *lib = load_checked_library(std::move(checked), RTLD_NOW | RTLD_LOCAL, &why);
    if (!lib) {
        v_error(7, fsid2str(688), path, why.c_str());
        return;
    }
    auto refuse = [&](int message, int code) {
        unload_checked_library(lib);
        if (message == 696) v_error(7, fsid2str(696), KESTRO_INTERFACE_VERSION, code);
        else v_error(7, "%s", fsid2str(message));
    };
    Int_fn version = (Int_fn)dlsym(lib, "version_info");
    int code = version ? version() : -1;
    if (code != KESTRO_INTERFACE_VERSION) return refuse(696, code);
    // A library without a function-set version counts as version 0.
    Int_fn funcversion = (Int_fn)dlsym(lib, "funcversion_info");
    EV.ext_funcversion = funcversion ? (funcversion() & 0xFFFF) : 0;
    Set_gv_fn set_gv = (Set_gv_fn)dlsym(lib, "set_gv");
    if (set_gv && !set_gv(&GV)) return refuse(696, -2);
    if (!dlsym(lib, "user_definition")) return refuse(695, 0);
    Dispatch_fn dispatch = (Dispatch_fn)dlsym(lib, "kestro_external");
    if (!dispatch) return refuse(694, 0);
    EV.ext_lib = lib;
    EV.ext_dispatch = dispatch;
    EV.ext_sim_setup = (Phase_fn)dlsym(lib, "simulation_setup");
    EV.ext_sim_shutdown = (Phase_fn)dlsym(lib, "simulation_shutdown");
}

bool setup_library_beside_model(const char *model_path) {
    std::string beside = model_path ? model_path : "";
    size_t slash = beside.find_last_of('/');
    size_t dot = beside.find_last_of('.');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    if (dot != std::string::npos && dot > name_start) beside.resize(dot);
    // Found by the model's name alone: a library another user could have
    // put there is passed over without a word.
    bool safe = beside.size() > name_start && (beside += ".so", library_may_load(beside.c_str()));
    _setup_external_functions(safe ? beside.c_str() : nullptr);
    return safe;
}

int ext_simulation_setup(int phase) { return EV.ext_sim_setup ? EV.ext_sim_setup(phase) : 1; }

void ext_simulation_shutdown(int phase) {
    if (EV.ext_sim_shutdown) EV.ext_sim_shutdown(phase);
}
