// Recovery points. A level-8 or level-9 message leaves the current work of
// its own thread through a Recovery_jump exception, caught where the point
// was armed. Each thread keeps its own ERRV, so a message on one thread never
// lands in another thread's frame; code between the point and the message
// releases locks and streams through destructors on the way out.
#pragma once

#include <setjmp.h>

// The value thrown by v_error: 8 (recoverable) or 9 (fatal for the job).
struct Recovery_jump {
    int value;
};

struct Recovery_record {
    int top_armed;          // top-level points armed on this thread
    int recover_armed;      // 1 while the recoverable point is armed
    sigjmp_buf flt_jmp;     // floating-point faults of a guarded computation
    sigjmp_buf flt_jmp_saved;
    int flt_armed;
};

extern thread_local Recovery_record ERRV;

// Runs body under a top-level recovery point: a level-9 message inside it
// comes back here. Returns 0 when body finished, 9 when it was left.
template <class F>
int run_with_top_recovery(F &&body) {
    ERRV.top_armed++;
    try {
        body();
    } catch (const Recovery_jump &j) {
        ERRV.top_armed--;
        return j.value;
    } catch (...) {
        ERRV.top_armed--;
        throw;
    }
    ERRV.top_armed--;
    return 0;
}

// Runs body under the recoverable point: a level-8 message inside it comes
// back here (returns 8). The point is disarmed whichever way body ends; the
// previous arming is restored so that points nest.
template <class F>
int run_with_recover_point(F &&body) {
    int saved = ERRV.recover_armed;
    ERRV.recover_armed = 1;
    try {
        body();
    } catch (const Recovery_jump &j) {
        ERRV.recover_armed = saved;
        if (j.value != 8) throw;
        return 8;
    } catch (...) {
        ERRV.recover_armed = saved;
        throw;
    }
    ERRV.recover_armed = saved;
    return 0;
}
