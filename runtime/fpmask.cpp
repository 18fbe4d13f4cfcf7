// Floating-point masks: switches this thread's SSE exceptions between the
// silent mode of the user interface and the trapping mode of simulation
// runs, and clears the sticky exception flags.
#include "runtime/fpmask.h"

#include <xmmintrin.h>

void v_fpmask() { _mm_setcsr(_mm_getcsr() | FP_MASK_ALL); }

void v_fpclear() { _mm_setcsr(_mm_getcsr() & ~FP_FLAGS_ALL); }

void v_fpunmask() { _mm_setcsr((_mm_getcsr() & ~FP_MASK_ALL) | FP_MASK_RUN); }

unsigned v_fpstate() { return _mm_getcsr(); }

unsigned v_fpflags() { return _mm_getcsr() & FP_FLAGS_ALL; }
