// Section execution: each section function runs its list of code blocks
// through the interpreter, or, when a compiled-model library is bound, calls
// the library's entry for that section instead (through sim_lib_entry, the
// hook the binding fills). Also the runner of the current simultaneous loop.
#include <string.h>

#include "engine/interp_internal.h"
#include "engine/native_code.h"
#include "runtime/recovery.h"

void (*rate_override_hook)() = nullptr;
void (*init_time_override_hook)() = nullptr;
void (*flt_fault_reinstall_hook)() = nullptr;

Sim_lib_entry sim_lib_entry(int index) {
    if (index < 0 || index >= 10) return nullptr;
    return (Sim_lib_entry)EV.sim_lib_entries[index];
}

// The library's entry when bound, else the list's native code when it has
// some, else the interpreted list.
static void run_section(int index) {
    if (Sim_lib_entry entry = sim_lib_entry(index)) {
        entry();
        return;
    }
    if (native_run_section(index)) return;
    run_code_list(GV.section_code[index]);
}

void _comp_rate() {
    SS.computing_rates = 1;
    run_section(SEC_RATE);
    SS.computing_rates = 0;
    if (GV.override_mode && rate_override_hook) rate_override_hook();
}

void _comp_delay() {
    if (Sim_lib_entry entry = sim_lib_entry(SEC_DELAY)) {
        entry();
        return;
    }
    SS.computing_rates = 1;
    if (!native_run_section(SEC_DELAY)) run_code_list(GV.section_code[SEC_DELAY]);
    SS.computing_rates = 0;
}

void _comp_tstep() { run_section(SEC_TSTEP); }
void _comp_aux() { run_section(SEC_AUX); }
void _comp_init() { run_section(SEC_INIT); }
void _comp_reinit() { run_section(SEC_REINIT); }

void _init_time() {
    run_section(SEC_INIT_TIME);
    if (GV.override_mode && init_time_override_hook) init_time_override_hook();
}

void _init_tstep() { run_section(SEC_INIT_TSTEP); }

// The caller's floating-point recovery point is kept in a local copy (not in
// the one shared ERRV.flt_jmp_saved), so nested runs of this function, from
// a root finder inside a loop it runs or a library calling back, each
// restore their own caller's point. Nothing in this frame owns a destructor.
static int execute_curloop_guarded() {
    Sim_lib_entry entry = sim_lib_entry(9);
    if (entry) return entry();
    if (!SS.curloop_list) return 0;
    run_code_list(SS.curloop_list);
    return 1;
}

int kestro_execute_curloop() {
    sigjmp_buf saved;
    int saved_armed = ERRV.flt_armed;
    memcpy(&saved, &ERRV.flt_jmp, sizeof(sigjmp_buf));
    memcpy(&ERRV.flt_jmp_saved, &saved, sizeof(sigjmp_buf));
    volatile int result;
    ERRV.flt_armed = 1;
    if (sigsetjmp(ERRV.flt_jmp, 1) != 0) {
        if (flt_fault_reinstall_hook) flt_fault_reinstall_hook();
        result = -1;
    } else {
        result = execute_curloop_guarded();
    }
    memcpy(&ERRV.flt_jmp, &saved, sizeof(sigjmp_buf));
    ERRV.flt_armed = saved_armed;
    return result;
}
