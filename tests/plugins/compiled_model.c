/* The compiled form of the tests' small model:
 *   Stock = INTEG(Flow, 100)   Flow = Stock * Rate   Rate = 0.03
 * Offsets are looked up by name through the call-back table when the
 * engine hands over its block. Variants by define:
 *   CM_DESC            what mdl_desc answers
 *   CM_VERSION         what version_info answers (default 5860)
 *   CM_NO_CURLOOP      no execute_curloop
 */
#include "include/kestro_plugin.h"

#ifndef CM_DESC
#define CM_DESC "(2026-01-01 00:00) From cm.kmf"
#endif
#ifndef CM_VERSION
#define CM_VERSION KESTRO_INTERFACE_VERSION
#endif

static struct kestro_gv *gv;
static int stock, flow, rate, initial_time;
static int calls;

int version_info(void) { return CM_VERSION; }
const char *mdl_desc(void) { return CM_DESC; }

int set_gv(struct kestro_gv *g) {
    kestro_get_varoff_fn varoff = (kestro_get_varoff_fn)KESTRO_CALLBACK(g, KESTRO_CB_GET_VAROFF);
    if (g->interface_magic != KESTRO_INTERFACE_MAGIC || g->interface_guard != KESTRO_INTERFACE_GUARD || !varoff)
        return 0;
    stock = varoff("Stock") - 1;
    flow = varoff("Flow") - 1;
    rate = varoff("Rate") - 1;
    initial_time = varoff("INITIAL TIME") - 1;
    if (stock < 0 || flow < 0 || rate < 0 || initial_time < 0) return 0;
    gv = g;
    return 1;
}

int comp_rate(void) {
    calls++;
    gv->rates[0] = 1.0f;
    gv->rates[stock] = gv->values[flow];
    return 1;
}
int comp_delay(void) { return 1; }
int comp_tstep(void) { return 1; }
int comp_aux(void) {
    calls++;
    gv->values[flow] = gv->values[stock] * gv->values[rate];
    return 1;
}
int comp_init(void) {
    gv->values[stock] = 100.0f;
    return 1;
}
int comp_reinit(void) { return comp_init(); }
int init_time(void) {
    gv->values[0] = gv->values[initial_time];
    return 1;
}
int init_tstep(void) { return 1; }
#ifndef CM_NO_CURLOOP
int execute_curloop(void) { return 0; }
#endif

int probe_calls(void) { return calls; }
