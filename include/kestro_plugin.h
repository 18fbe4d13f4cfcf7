/* kestro_plugin.h: the interface between Kestro and the libraries a user
 * writes for it: external-function libraries and compiled-model libraries.
 *
 * Both kinds are shared libraries (.so) with C exports. Kestro hands the
 * library one pointer, the address of its engine record; the record starts
 * with the block described here. A library reads the run's arrays and time
 * fields straight from the block and reaches the engine through the
 * call-back table (call-back word n, for n = 21..92, is
 * callbacks[n - KESTRO_FIRST_CALLBACK]).
 *
 * Layout: this is the 64-bit (LP64, little-endian) build. Fields keep the
 * order of the original 32-bit block; their offsets are those of this build
 * and are given beside each field. The magic and guard words tell that the
 * table is filled.
 *
 * Exports of an external-function library (C calling convention):
 *   int version_info(void);            must return KESTRO_INTERFACE_VERSION
 *   int funcversion_info(void);        your function-set version (low 16 bits kept)
 *   int set_gv(struct kestro_gv *gv);  optional; return non-zero to accept
 *   int user_definition(void);         must exist; never called
 *   int kestro_external(float *args, int nargs, int number);
 *       computes external function `number` from nargs arguments args[0..];
 *       writes the result into args[0] and returns non-zero, or returns 0
 *       on failure
 *       A data-definition function of the library (one whose function
 *       symbol in the model is the library's, defining a data series, a
 *       lookup or constants) is called the same way with args pointing to
 *       nargs + 1 words of union kestro_word: word 0 the record to fill
 *       (struct kestro_series or struct kestro_constants), then the quoted
 *       texts in the order written, then the numbers. Return non-zero when
 *       the record is filled. Its arrays need to last only until the call
 *       returns: Kestro copies them.
 *   int simulation_setup(int phase);   optional: 1 at run set-up (0 = fail),
 *                                      0 when each simulation starts
 *   int simulation_shutdown(int phase); optional: 0 after each simulation,
 *                                      1 when the run ends
 *
 * Exports of a compiled-model library lib<model>_sim.so (lib<model>_asim.so
 * for live simulation): version_info, mdl_desc (returns "(" or "A" followed
 * by the model's stamp after its first character), comp_rate, comp_delay,
 * comp_tstep, comp_aux, comp_init, comp_reinit, init_time, init_tstep,
 * execute_curloop (each int (void); 0 = failure) and set_gv.
 */
#ifndef KESTRO_PLUGIN_H
#define KESTRO_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KESTRO_INTERFACE_VERSION 5860
#define KESTRO_INTERFACE_MAGIC 0x3F278CB1u
#define KESTRO_INTERFACE_GUARD 0x872E1DF3u
#define KESTRO_FIRST_CALLBACK 21
#define KESTRO_LAST_CALLBACK 92
#define KESTRO_CALLBACK_COUNT (KESTRO_LAST_CALLBACK - KESTRO_FIRST_CALLBACK + 1)

/* The missing value NA: the float with bits 0xF6800000. */
#define KESTRO_NA_BITS 0xF6800000u
#define KESTRO_NA_DOUBLE (-1.298074214633707e33)

/* One vector argument: where it starts, the symbol's first value, its
 * shape record and its name. */
struct kestro_vecarg {
    void *start;
    float *values;
    void *shape;
    const char *name;
};

struct kestro_gv {
    uint32_t interface_magic;        /*   0 KESTRO_INTERFACE_MAGIC once filled */
    int32_t cur_var_offset;          /*   4 value offset of the element computed */
    float *values;                   /*   8 every element's value; [0] is TIME */
    float *rates;                    /*  16 the levels' rates */
    void *lookups;                   /*  24 52-byte lookup records */
    float *lookup_data;              /*  32 lookup points */
    void *data_series;               /*  40 texts of ":IS:" symbols */
    void *reserved;                  /*  48 */
    float time;                      /*  56 TIME */
    float time_step;                 /*  60 TIME STEP */
    float time_plus_half;            /*  64 TIME + TIME STEP/2 */
    float time_minus_half;           /*  68 TIME - TIME STEP/2 */
    float final_time;                /*  72 */
    float initial_time;              /*  76 */
    float next_save_time;            /*  80 */
    float saveper;                   /*  84 */
    struct kestro_vecarg *vecarg_info; /* 88 vector-argument records */
    uint8_t sim_phase;               /*  96 4 finished, 5 starting, 6 looping, 7 integrating */
    uint8_t game_state;              /*  97 */
    uint8_t integ_method;            /*  98 */
    uint8_t run_kind;                /*  99 */
    int32_t override_mode;           /* 100 live-tuning override flags */
    float *override_values;          /* 104 per element */
    uint8_t *override_flags;         /* 112 per element: non-zero = overridden */
    void *callbacks[KESTRO_CALLBACK_COUNT]; /* 120 call-back words 21..92 */
    uint32_t interface_guard;        /* 696 KESTRO_INTERFACE_GUARD once filled */
};

/* One argument word of a data-definition function. */
union kestro_word {
    void *record;        /* word 0: the record to fill */
    const char *text;    /* a quoted text (UTF-8) */
    float number;        /* a number */
    intptr_t value;
};

/* The record of a data series or lookup definition (the first descriptor
 * of the alloc_simmem call-back). Kestro gives name, values (one null
 * pointer per element) and elements; the function sets points and points
 * times and every values[e] at arrays of that many floats (the call-back
 * hands out zeroed ones). Times left null, or an element left without
 * values, fail the definition. */
struct kestro_series {
    intptr_t mark;
    const char *name;    /* the first element's name, for messages */
    float *times;
    float **values;
    intptr_t elements;
    intptr_t points;
};

/* The record of a constants definition (the second descriptor of the
 * alloc_simmem call-back): rows pointers of columns floats each, row by
 * row; every row must be set. */
struct kestro_constants {
    intptr_t mark;
    const char *name;    /* the constant's name, for messages */
    float **rows;
    intptr_t columns;
    intptr_t rows_count;
};

/* Call-back words. Each slot holds a function pointer of the type given. */
enum kestro_callback_word {
    KESTRO_CB_ADD_VECARG_INFO = 21,      /* int (const uint32_t *symbols, int n) */
    KESTRO_CB_ALLOC_P = 22,
    KESTRO_CB_ALLOCATE_AVAILABLE = 23,
    KESTRO_CB_ALLOCATE_BY_PRIORITY = 24,
    KESTRO_CB_COMPARE_SIMULT_VALUES = 25,
    KESTRO_CB_FIND_MARKET_PRICE = 26,
    KESTRO_CB_EXTERNAL_FUNCTION = 27,    /* double (float *args, int nargs, int number) */
    KESTRO_CB_FIND_ZERO = 28,
    KESTRO_CB_RANDOM_0_1 = 50,           /* double (void) */
    KESTRO_CB_RANDOM_UNIFORM = 60,       /* double (double lo, double hi, double seed) */
    KESTRO_CB_EMPTY = 65,                /* always null */
    KESTRO_CB_VSELECT_ERROR = 71,
    KESTRO_CB_ERROR_MESSAGE = 72,        /* void (int level, const char *text) */
    KESTRO_CB_EXECUTE_CURLOOP = 73,
    KESTRO_CB_ALLOC_SIMMEM = 74,         /* void *(void *first, void *second, int size) */
    KESTRO_CB_VARNAME_FROM_OFFSET = 75,  /* int (int offset, char *buffer, int size) */
    KESTRO_CB_GET_VAL = 76,              /* int (const char *name, float *out) */
    KESTRO_CB_GET_DPVAL = 77,            /* int (const char *name, double *out) */
    KESTRO_CB_GET_VECVALS = 78,          /* int (const int *offsets, float *out, int n) */
    KESTRO_CB_GET_DPVECVALS = 79,        /* int (const int *offsets, double *out, int n) */
    KESTRO_CB_GET_VAROFF = 80,           /* int (const char *name): offset + 1, 0 unknown */
    KESTRO_CB_CHECK_STATUS = 81,         /* int (void) */
    KESTRO_CB_GET_VARNAMES = 82,         /* int (const char *filter, int type, char *buf, int size) */
    KESTRO_CB_GET_VARATTRIB = 83,        /* int (const char *name, int attrib, char *buf, int size) */
    KESTRO_CB_GET_INFO = 84,             /* int (int code, char *buf, int size) */
    KESTRO_CB_DDE_INITIATE = 85,
    KESTRO_CB_DDE_TERMINATE = 89,
    KESTRO_CB_TRANSMIT_DDE = 92
};

/* The call-back of word n. */
#define KESTRO_CALLBACK(gv, n) ((gv)->callbacks[(n) - KESTRO_FIRST_CALLBACK])

typedef int (*kestro_get_varnames_fn)(const char *filter, int type, char *buf, int size);
typedef int (*kestro_get_varattrib_fn)(const char *name, int attrib, char *buf, int size);
typedef int (*kestro_get_info_fn)(int code, char *buf, int size);
typedef int (*kestro_get_val_fn)(const char *name, float *out);
typedef int (*kestro_get_dpval_fn)(const char *name, double *out);
typedef int (*kestro_get_varoff_fn)(const char *name);
typedef int (*kestro_get_vecvals_fn)(const int *offsets, float *out, int n);
typedef int (*kestro_check_status_fn)(void);
typedef int (*kestro_varname_from_offset_fn)(int offset, char *buffer, int size);
typedef void (*kestro_error_message_fn)(int level, const char *text);
typedef void *(*kestro_alloc_simmem_fn)(void *series, void *constants, int size);

#ifdef __cplusplus
}
#endif

#endif
