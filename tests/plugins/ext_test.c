/* External-function library used by the tests. Built several times with
 * different defines to make libraries that fail one check each:
 *   EXT_VERSION        what version_info answers (default 5860)
 *   EXT_NO_DISPATCH    no kestro_external
 *   EXT_NO_DEFINITION  no user_definition
 *   EXT_REFUSE_GV      set_gv answers 0
 *   EXT_NO_SET_GV      no set_gv, no run hooks
 * Function 1 adds its arguments, function 2 multiplies the first two,
 * function 3 is a constant definition (no arguments: 42), function 4
 * always fails. Data definitions: function 5 fills a series (texts: a
 * label and a name; numbers: the count of points P and a slope k) with
 * the times 0..P-1 and, for element e, k * t + 100 * e; the label "no
 * times" leaves the times empty, "one missing" leaves element 1 without
 * values. Function 6 fills constants (texts: two names; number: a base)
 * with base + 10 * row + column. Loading it appends a line to the file named by the
 * environment variable EXT_MARK_ENV (KES_PLUGIN_LOADED unless defined, when
 * set), so that a test sees whether its code ever ran, and which copy ran. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "include/kestro_plugin.h"

#ifndef EXT_MARK_ENV
#define EXT_MARK_ENV "KES_PLUGIN_LOADED"
#endif

__attribute__((constructor)) static void note_loaded(void) {
    const char *mark = getenv(EXT_MARK_ENV);
    FILE *f = mark && *mark ? fopen(mark, "a") : NULL;
    if (!f) return;
    fputs("loaded\n", f);
    fclose(f);
}

#ifndef EXT_VERSION
#define EXT_VERSION KESTRO_INTERFACE_VERSION
#endif

static struct kestro_gv *gv;
static int setup_calls[2], shutdown_calls[2];
static int last_nargs = -1;

int version_info(void) { return EXT_VERSION; }
int funcversion_info(void) { return 0x70003; }

#ifndef EXT_NO_SET_GV
int set_gv(struct kestro_gv *g) {
#ifdef EXT_REFUSE_GV
    (void)g;
    return 0;
#else
    gv = g;
    return 1;
#endif
}
int simulation_setup(int phase) { setup_calls[phase & 1]++; return 1; }
int simulation_shutdown(int phase) { shutdown_calls[phase & 1]++; return 1; }
#endif

#ifndef EXT_NO_DEFINITION
int user_definition(void) { return 0; }
#endif

#ifndef EXT_NO_DISPATCH
static int fill_series(union kestro_word *words) {
    struct kestro_series *rec = (struct kestro_series *)words[0].record;
    const char *label = words[1].text;
    int points = (int)words[3].number;
    float slope = words[4].number;
    if (!strcmp(label, "no times")) return 1;
    rec->points = points;
    /* The times and one array per element, from the run's memory. */
    ((kestro_alloc_simmem_fn)KESTRO_CALLBACK(gv, KESTRO_CB_ALLOC_SIMMEM))(rec, NULL, 0);
    for (int t = 0; t < points; t++) {
        rec->times[t] = (float)t;
        for (intptr_t e = 0; e < rec->elements; e++) rec->values[e][t] = slope * t + 100.0f * (float)e;
    }
    if (!strcmp(label, "one missing") && rec->elements > 1) rec->values[1] = NULL;
    return 1;
}

static int fill_constants(union kestro_word *words) {
    static float cells[64][64];
    struct kestro_constants *rec = (struct kestro_constants *)words[0].record;
    float base = words[3].number;
    if (rec->rows_count > 64 || rec->columns > 64) return 0;
    for (intptr_t r = 0; r < rec->rows_count; r++) {
        for (intptr_t c = 0; c < rec->columns; c++) cells[r][c] = base + 10.0f * (float)r + (float)c;
        rec->rows[r] = cells[r];
    }
    return 1;
}

int kestro_external(float *args, int nargs, int number) {
    last_nargs = nargs;
    switch (number) {
    case 5: return fill_series((union kestro_word *)args);
    case 6: return fill_constants((union kestro_word *)args);
    case 1: {
        float sum = 0;
        for (int i = 0; i < nargs; i++) sum += args[i];
        args[0] = sum;
        return 1;
    }
    case 2:
        if (nargs < 2) return 0;
        args[0] = args[0] * args[1];
        return 1;
    case 3:
        args[0] = 42.0f;
        return 1;
    default:
        return 0;
    }
}
#endif

/* Probes for the tests: what the library saw, and call-backs called the
 * way a library author calls them. */
struct kestro_gv *probe_gv(void) { return gv; }
int probe_last_nargs(void) { return last_nargs; }
int probe_hook_calls(int which) {
    return which < 2 ? setup_calls[which] : shutdown_calls[which - 2];
}
int probe_varnames(const char *filter, int type, char *buf, int size) {
    return ((kestro_get_varnames_fn)KESTRO_CALLBACK(gv, KESTRO_CB_GET_VARNAMES))(filter, type, buf, size);
}
int probe_varattrib(const char *name, int attrib, char *buf, int size) {
    return ((kestro_get_varattrib_fn)KESTRO_CALLBACK(gv, KESTRO_CB_GET_VARATTRIB))(name, attrib, buf, size);
}
int probe_info(int code, char *buf, int size) {
    return ((kestro_get_info_fn)KESTRO_CALLBACK(gv, KESTRO_CB_GET_INFO))(code, buf, size);
}
int probe_varoff(const char *name) {
    return ((kestro_get_varoff_fn)KESTRO_CALLBACK(gv, KESTRO_CB_GET_VAROFF))(name);
}
void *probe_word(int word) { return KESTRO_CALLBACK(gv, word); }
