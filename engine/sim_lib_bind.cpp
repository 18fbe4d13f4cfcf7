// Compiled-model libraries: before a run, the library made for the current
// model ("lib<model>_sim.so", "lib<model>_asim.so" for live simulation) is
// looked up in the working directory (or taken out of the open package),
// refused when it may not be loaded (runtime/trust.h), loaded, checked against the interface version and the model's
// stamp, and its section entries bound into EV.sim_lib_entries. Anything
// missing or different leaves the interpreter in charge and gives the
// reason as text.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/plugin.h"
#include "include/kestro_plugin.h"
#include "model/model.h"
#include "runtime/checked_place.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/pools.h"
#include "runtime/trust.h"

namespace {

// Entry names in the order of EV.sim_lib_entries.
const char *const entry_names[10] = {"comp_rate", "comp_delay", "comp_tstep", "comp_aux", "comp_init",
                                     "comp_reinit", "init_time", "init_tstep", "mdl_desc", "execute_curloop"};

std::string model_path() {
    if (EV.strings && *EV.strings && EV.model_path_ref &&
        EV.model_path_ref < ((Word_block_header *)*EV.strings)->capacity)
        return (const char *)(*EV.strings + EV.model_path_ref);
    Block_slot st = (Block_slot)GV.model;
    Model_extension *ext = st && *st ? st_extension(st) : nullptr;
    return ext ? _model_name(ext->header.stamp) : "";
}

const char *model_stamp() {
    Block_slot st = (Block_slot)GV.model;
    Model_extension *ext = st && *st ? st_extension(st) : nullptr;
    return ext ? ext->header.stamp : "";
}

void clear_entries() {
    for (void *&e : EV.sim_lib_entries) e = nullptr;
}

const char *message_text(int message) { return fsid2str(message); }

}  // namespace

char *_get_simdll_name(int with_ending, int live) {
    std::string name = _file_from_full(model_path().c_str());
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string file = "lib" + name + "_" + (live ? "a" : "") + "sim" + (with_ending ? ".so" : "");
    return _scr_alloc_strcpy(file.c_str());
}

void unbind_sim_lib() {
    clear_entries();
    unload_checked_library(EV.sim_lib);
    EV.sim_lib = nullptr;
}

const char *_model_match(int live) {
    std::string path = _full_path(nullptr, _get_simdll_name(1, live));
    // A member of the open package is used from its file beside the
    // package, loaded from the package's folder as checked.
    Checked_place beside;
    if (char *disk = _file_from_package(path.c_str(), 0, &beside)) path = beside.empty() ? disk : beside.name();
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return message_text(2092);
    // The library is found by name alone: one that may have been planted
    // or changed by another user is not run.
    // A library that is not used is a warning: the run goes on with the
    // interpreter and is made whole.
    std::string why;
    Checked_library checked = check_library(path.c_str(), &why);
    if (!checked.ok()) {
        v_error(7, fsid2str(2102), path.c_str(), why.c_str());
        return message_text(2103);
    }
    void *lib = load_checked_library(std::move(checked), RTLD_NOW | RTLD_LOCAL, &why);
    if (!lib) {
        v_error(7, fsid2str(2102), path.c_str(), !why.empty() ? why.c_str() : fsid2str(2101));
        return message_text(2103);
    }
    auto fail = [&](const char *reason) {
        unload_checked_library(lib);
        unbind_sim_lib();
        return reason;
    };
    typedef int (*Int_fn)();
    Int_fn version = (Int_fn)dlsym(lib, "version_info");
    if (!version) return fail(message_text(2099));
    int v = version();
    if (v != KESTRO_INTERFACE_VERSION) {
        char *text = (char *)_scr_alloc(80);
        const char *format = fsid2str(2098);
        // The numbered text is used only when it takes exactly two integers.
        const char *d1 = strstr(format, "%d");
        bool two_ints = d1 && strstr(d1 + 2, "%d") && !strchr(strstr(d1 + 2, "%d") + 2, '%') &&
                        !memchr(format, '%', (size_t)(d1 - format));
        if (two_ints) snprintf(text, 80, format, v, KESTRO_INTERFACE_VERSION);
        else snprintf(text, 80, "version %d, expected %d", v, KESTRO_INTERFACE_VERSION);
        return fail(text);
    }
    typedef const char *(*Desc_fn)();
    Desc_fn desc = (Desc_fn)dlsym(lib, "mdl_desc");
    if (!desc) return fail(message_text(2100));
    const char *d = desc();
    const char *stamp = model_stamp();
    if (!d || d[0] != (live ? 'A' : '(') || !stamp[0] || strcmp(d + 1, stamp + 1) != 0) return fail(message_text(2095));
    void *entries[10];
    for (int i = 0; i < 10; i++)
        if (!(entries[i] = dlsym(lib, entry_names[i]))) return fail(message_text(2631));
    typedef int (*Set_gv_fn)(void *);
    Set_gv_fn set_gv = (Set_gv_fn)dlsym(lib, "set_gv");
    if (!set_gv) return fail(message_text(2631));
    if (!GV.extern_callbacks[64 - KESTRO_FIRST_CALLBACK]) setup_sim_extern_callbacks();
    if (!set_gv(&GV)) return fail(message_text(2631));
    // A new binding replaces the previous one, which is unloaded (the same
    // library loaded again holds one reference only).
    unload_checked_library(EV.sim_lib);
    EV.sim_lib = lib;
    for (int i = 0; i < 10; i++) EV.sim_lib_entries[i] = entries[i];
    return nullptr;
}
