// Time shapes (STEP, RAMP, PULSE, PULSE TRAIN, TIME BASE) and the MESSAGE
// function. The shapes compare against TIME + TIME STEP/2 (and TIME - TIME
// STEP/2), never against TIME itself, so that a switch time that falls on a
// step is reached whatever the rounding of TIME.
#include <math.h>

#include "engine/bi_internal.h"
#include "runtime/recovery.h"

static double tph() { return (double)GV.time_plus_half; }
static double tmh() { return (double)GV.time_minus_half; }

double _STEP(double height, double start) { return tph() > start ? height : 0.0; }

double _RAMP(double slope, double start, double end) {
    if (tph() <= start) return 0.0;
    double e = (end > tph() || end <= start) ? (double)GV.time : end;
    return slope * (e - start);
}

double _PULSE(double start, double width) {
    if (width == 0.0) width = GV.time_step;
    return tph() > start && start + width > tph() ? 1.0 : 0.0;
}

double _PULSE_TRAIN(double start, double width, double interval, double end) {
    if (tmh() > end || start > tph()) return 0.0;
    if ((double)GV.time_step >= interval) return 1.0;
    // The number of whole intervals since the start, truncated toward zero.
    // Within the 32-bit range this is the processor's conversion; beyond it
    // (a start far before TIME) the truncation is done in double, so that a
    // valid train does not end the run.
    double q = (tph() - start) / interval;
    double k = (q > -2147483648.0 && q < 2147483648.0) ? (double)bi_trunc_int(q) : trunc(q);
    double s = start + interval * k;
    if (width == 0.0) width = GV.time_step;
    return s + width >= tph() ? 1.0 : 0.0;
}

double _TIME_BASE(double offset, double rate) { return offset + (double)GV.time * rate; }

double _MESSAGE(void *text_v, double kind) {
    const char *text = text_v ? (const char *)text_v : "";
    int phase = GV.sim_phase;
    if (phase == 5 || phase == 7) return 0.0;  // set-up and integration sub-steps repeat
    int level = 0;
    if (kind > 3.5)
        level = 8;
    else if (kind > 2.5)
        level = 7;
    else if (kind > 1.5)
        level = 6;
    else if (kind > 0.0)
        level = 3;
    if (EV.app_mode && builtin_services.custom_callback && builtin_services.custom_callback(text, kind)) return 1.0;
    if (!level) return 0.0;
    const char *shown = builtin_services.expand_formed_vars ? builtin_services.expand_formed_vars(text) : text;
    // The text is the model's own: never a format.
    v_error(level, "%s", shown ? shown : text);
    return 1.0;
}
