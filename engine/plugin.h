// Plug-in libraries: the interface block at the start of GV (its layout is
// struct kestro_gv of include/kestro_plugin.h), the call-back table, the
// external-function library and the compiled-model library binding.
#pragma once

#include <stdint.h>

// Fills the magic, call-back words 21..92 (word 65 stays null) and guard.
void setup_sim_extern_callbacks();

// Unloads the external-function library and, when path names a file, loads
// and binds that one. A library that may not be loaded (runtime/trust.h) is
// refused before it is opened (689). Failures are reported as warnings
// (688 with the reason, 689, 694, 695, 696 at level 7) and leave no
// library bound: a run that calls a function of the library is refused at
// its set-up (690), other work goes on.
void _setup_external_functions(const char *path);
// The library that goes with a model file: the model's name with ".so" in
// place of its ending, beside it. It is loaded only when it may be
// (runtime/trust.h: a planted library would run its code); otherwise any
// loaded library is unloaded. True when one was
// found and offered to _setup_external_functions.
bool setup_library_beside_model(const char *model_path);
// The run hooks of the bound library (nothing when none is bound or it
// lacks the hook); setup returns 0 when the library refused the run.
int ext_simulation_setup(int phase);
void ext_simulation_shutdown(int phase);

// Call-backs that exist only for plug-ins (C linkage: libraries call them).
extern "C" {
double e_EXTERNAL_FUNCTION(float *args, int nargs, int number);
void vselect_error(int ignored, int action, int count);
// The interpreter's report of a VECTOR SELECT (op 102): count 0 is an
// empty selection, reported when bit 0 of flags is set; a count above 1 is
// reported when bit 1 is set. A report does not return.
void vector_select_error(int action, int flags, int count);
void kestro_error_message(int level, const char *text);
void *kestro_alloc_simmem(void *first, void *second, int size);
int varname_from_offset(int offset, char *buffer, int size);
int e_get_val(const char *name, float *out);
int e_get_dpval(const char *name, double *out);
int e_get_vecvals(const int *offsets, float *out, int n);
int e_get_dpvecvals(const int *offsets, double *out, int n);
int e_get_varoff(const char *name);
int e_check_status();
}

// Compiled-model library binding.
// File name of the model's compiled library ("lib<model>_sim", "_asim" for
// the live variant, ".so" with the ending) in scratch memory.
char *_get_simdll_name(int with_ending, int live);
// Null when the library is bound; otherwise the reason text (scratch or a
// numbered text), and the interpreter is used.
const char *_model_match(int live);
// Drops the binding (the entries) and unloads the library.
void unbind_sim_lib();
