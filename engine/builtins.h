// The model's built-in functions other than delays and random draws:
// lookups and time shapes, the message function, data series, queues and
// the calendar, vector functions (element maps, vector lookups, shifts,
// ranks, sorts, reorders), market clearing and allocation, the root finder
// and matrix inversion.
//
// The interpreter reaches them through interp_builtins; builtins_install()
// puts every entry in (the run set-up calls it before every run, like the
// other install functions of the engine). Plug-ins call the same functions.
//
// Arguments follow the opcode table: numeric arguments as doubles, lookups
// as the address of their Lookup_record, data series, queues and vectors as
// the address of their vector-argument record (Vecarg_record), texts as the
// address of the text. Results are doubles; NA is the missing value.
//
// Argument errors that make a run meaningless report a level-5 message and
// leave through ERRV.flt_jmp (code 255) when a run has armed it; without an
// armed point the function returns NA after the report. Nothing in these
// functions owns a destructor, so the jump is safe.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/interp.h"

// Puts every built-in of this header into interp_builtins.
void builtins_install();

// ------------------------------------------------------------ messages
// Numbered messages (level 5 unless said; texts in the language resource
// file) and the arguments they are given:
//   1123 (10) "%s"        a lookup used for an element its user chain does not cover (element)
//   1124, 1125            words "Below" and "Above" of message 1126
//   1126 (3) "%g %s %s %s"  lookup range warning: TIME, word, lookup element, element computed
//   1127 "%s %g"          a vector argument outside its variable (element, TIME); the run stops
//   1128 "%s %g"          VECTOR ELM MAP position outside the variable (element, TIME); NA
//   2391 "%s %g"          a bad VECTOR LOOKUP (element, TIME); the run stops
//   1129 .. 1132          rank and sort order: destination without dimension, source
//                         without dimension, counts differ, a vector does not fit; NA
//   1133 .. 1136          reorder: destination without dimension, source or order without
//                         dimension, counts differ, a vector does not fit; NA
//   1170 .. 1176          profile errors: 1171 "%s" with the detail text 1172 (type 1 or 2
//                         with fewer than 3 parameters), 1173 (type 3), 1174 (type 4), 1175
//                         (type 5 with fewer than 4 parameters or a priority not above 0),
//                         1176 (a type outside 0..5), 1170 (no detail); the run stops
//   1181 .. 1187          ALLOCATE AVAILABLE shapes: requests without dimension, requests
//                         not fitting, out without dimension, out not fitting, requests and
//                         out over different ranges, profiles with fewer than two dimensions
//                         or over another range, profiles not fitting (1187 also a profile
//                         of MARKET DEMAND / MARKET SUPPLY that does not fit); the run stops
//   1188 .. 1195          FIND MARKET PRICE shapes: demand quantities without dimension, not
//                         fitting, demand profiles over another range (or fewer than two
//                         dimensions), not fitting; 1192 .. 1195 the same for supply
//   1196 "%s"             MARKET MATCH profile error with its detail text; the run stops
//   1197                  MARKET MATCH does not settle; the run stops
//   1198 .. 1213          MARKET MATCH shapes, in pairs (wrong dimensions or ranges, then not
//                         fitting): buyers' quantities (1198 none, 1199 fit), sellers'
//                         quantities (1200, 1201), matches buyer x seller (1202, 1203), buyers'
//                         profiles (1204, 1205), buyers' pair profiles buyer x seller x k
//                         (1206, 1207), sellers' profiles (1208, 1209), sellers' pair profiles
//                         seller x buyer x k (1210, 1211), conversions buyer x seller (1212,
//                         1213); the run stops
// The shape checks of the market functions run at every call (they are a
// few comparisons), so a vector never reaches past its variable.
//   1214 "%d"             MARKETP with fewer than one requester; NA
//   1215                  FIND ZERO: floating-point failure at its first evaluation; the run stops
//   1216 "%d %s %g"       FIND ZERO with no unknowns (count, element, TIME)
//   1217 "%s %g"          FIND ZERO did not converge (element, TIME)
//   1218 "%s %g"          INVERT MATRIX of a singular matrix (element, TIME)
enum : int {
    BI_MSG_LOOKUP_NO_USER = 1123,
    BI_MSG_LOOKUP_BELOW = 1124,
    BI_MSG_LOOKUP_ABOVE = 1125,
    BI_MSG_LOOKUP_RANGE = 1126,
    BI_MSG_VECTOR_ARG = 1127,
    BI_MSG_ELM_MAP = 1128,
    BI_MSG_RANK_DEST = 1129,
    BI_MSG_RANK_SRC = 1130,
    BI_MSG_RANK_COUNTS = 1131,
    BI_MSG_RANK_FIT = 1132,
    BI_MSG_REORDER_DEST = 1133,
    BI_MSG_REORDER_SRC = 1134,
    BI_MSG_REORDER_COUNTS = 1135,
    BI_MSG_REORDER_FIT = 1136,
    BI_MSG_PROFILE_NONE = 1170,
    BI_MSG_PROFILE = 1171,
    BI_MSG_PROFILE_RECT = 1172,
    BI_MSG_PROFILE_NORMAL = 1173,
    BI_MSG_PROFILE_EXP = 1174,
    BI_MSG_PROFILE_CES = 1175,
    BI_MSG_PROFILE_TYPE = 1176,
    BI_MSG_ALLOC_FIRST = 1181,   // 1181 .. 1187
    BI_MSG_PRICE_FIRST = 1188,   // 1188 .. 1195
    BI_MSG_MATCH_PROFILE = 1196,
    BI_MSG_MATCH_DIVERGES = 1197,
    BI_MSG_MATCH_FIRST = 1198,   // 1198 .. 1213
    BI_MSG_MARKETP_COUNT = 1214,
    BI_MSG_ZERO_FAULT = 1215,
    BI_MSG_ZERO_NONE = 1216,
    BI_MSG_ZERO_FAILED = 1217,
    BI_MSG_SINGULAR = 1218,
    BI_MSG_VECTOR_LOOKUP = 2391,
};

// ------------------------------------------------------------ lookups
// One lookup element (GV.lookups; 52 bytes, stored in model and run files
// and seen by plug-ins). The five cache fields describe the segment the
// last plain lookup used.
struct Lookup_user_node {
    uint32_t warn_flags;    // handle id (runtime/handle_ids.h) of one byte per covered element; 0 none
    int32_t first_offset;   // value offset of the first covered element
    int32_t count;          // covered elements
    int32_t next;           // word index of the next node in Model_header.user_lists; 0 ends
};
// The node's warning bytes for this run (all "inside" when first made), or
// null when messages are silenced, the node lies outside the run's values or
// the run's budget for them is spent.
uint8_t *lookup_warn_bytes(Lookup_user_node *u);
struct Lookup_record {
    float seg_y;            // y at the left end of the cached segment
    float seg_dx;           // its width; 4096 in the end states
    float seg_dy;           // its rise; 0 in the end states
    float seg_x0;           // its left x; -FLT_MAX below the first point
    float seg_x1;           // its right x; FLT_MAX beyond the last point
    int32_t x_index;        // first x point in GV.lookup_data
    int32_t y_index;        // first y point
    int32_t seg;            // the cached segment; -1 below the first point, n - 1 beyond the last
    int32_t n_points;
    Lookup_user_node first_user;
};
static_assert(sizeof(Lookup_record) == 52, "a lookup record is 52 bytes");
static_assert(offsetof(Lookup_record, x_index) == 20, "");
static_assert(offsetof(Lookup_record, seg) == 28, "");
static_assert(offsetof(Lookup_record, first_user) == 36, "");

// Warning words of the range warnings (message 1126).
constexpr uint8_t LOOKUP_WARN_INSIDE = 0;
constexpr uint8_t LOOKUP_WARN_ABOVE = 1;
constexpr uint8_t LOOKUP_WARN_BELOW = 2;
// Message-exception bits (GV.message_exceptions) that silence them.
constexpr uint8_t MSGX_LOOKUP_ABOVE = 0x20;
constexpr uint8_t MSGX_LOOKUP_BELOW = 0x40;

extern "C" {
double _TABLE(void *rec, double x);
double _LOOKUP_EXTRAPOLATE(void *rec, double x);
double _LOOKUP_FORWARD(void *rec, double x);
double _LOOKUP_BACKWARD(void *rec, double x);
double _LOOKUP_INVERT(void *rec, double y);
double _LOOKUP_AREA(void *rec, double x1, double x2);
double _LOOKUP_SLOPE(void *rec, double x, double mode);

// ------------------------------------------------------------ time shapes and messages
double _STEP(double height, double start);
double _RAMP(double slope, double start, double end);
double _PULSE(double start, double width);
double _PULSE_TRAIN(double start, double width, double interval, double end);
double _TIME_BASE(double offset, double rate);
// 1 when the text was shown or handled by an application screen, else 0.
double _MESSAGE(void *text, double kind);

// ------------------------------------------------------------ data, queues, calendar
double _GET_DATA_AT_TIME(void *data, double t);
double _GET_DATA_BETWEEN_TIMES(void *data, double t, double mode);
double _GET_DATA_ATTRIBUTE(int code, void *data, double t1, double t2);
double _GET_DATA_FIRST_TIME(void *data);
double _GET_DATA_LAST_TIME(void *data);
double _GET_DATA_TOTAL_POINTS(void *data);
double _QUEUE_GETINFO(void *queue, double a1, double a2, int code);
double _GET_TIME_VALUE(double source, double offset, double item);

// ------------------------------------------------------------ vectors
double VECTOR_ELM_MAP(void *vec, double k);
double VECTOR_LOOKUP(void *vec, double x, double xmin, double xmax, double mode);
double _SHIFT_IF_TRUE(void *vec, double condition, double n, double add, double value);
double _VECTOR_RANK(void *dest, void *src, double direction);
double _VECTOR_SORT_ORDER(void *dest, void *src, double direction);
double _VECTOR_REORDER(void *dest, void *src, void *order);

// ------------------------------------------------------------ markets and allocation
double _ALLOCATE_AVAILABLE(void *out, void *requests, void *profiles, double available);
double _FIND_MARKET_PRICE(void *demand, void *demand_profiles, void *supply, void *supply_profiles);
double _MARKET_DS(void *quantity, void *profile, double x, int side);
double _MARKET_MATCH(void *matches, void *buyers, void *buyer_profiles, void *buyer_pair_profiles, void *sellers,
                     void *seller_profiles, void *seller_pair_profiles, void *conversion);
double _MARKETP(void *requests, void *priorities, int n, double width, double supply);
double _ALLOCATE_BY_PRIORITY(void *out, void *requests, void *priorities, int n, double width, double supply);
double ALLOC_P(double request, double priority, double width, double x);

// ------------------------------------------------------------ root finding and inversion
double _FIND_ZERO(void *unknowns, void *scales, void *errors, void *weights, void *starts, double n,
                  double fixed, double tolerance, double max_iterations, double reset);
double _INVERT_MATRIX(void *out, void *in, double n);
}

// ------------------------------------------------------------ vector arguments
// The element count of the last dimension of a vector argument; 0 when it
// has no dimension (or no shape).
int vecarg_length(const Vecarg_record *vec);
// True when elements lo .. hi - 1 (lo the smaller of i1 and i2) counted from
// the argument's start lie inside its variable. Otherwise message 1127 and
// the run stops; without an armed point the result is false.
bool validate_vector_arg(const Vecarg_record *vec, int64_t i1, int64_t i2);

// ------------------------------------------------------------ work records
// The market work record (GV.market_work), the root finder's record
// (SS.brzero_state, GV.brzero_size) and the inversion's (SS.invert_work,
// GV.invert_size) live in GV.run_pool and grow only when a larger problem
// comes. The run set-up sets GV.market_work, SS.brzero_state and
// SS.invert_work to null and both sizes to 0 when it makes the new pool;
// the functions also forget them by themselves when GV.run_pool is not the
// pool they were made in.

// ------------------------------------------------------------ neighbours
// Calendar fields of a time (the time basis services of the output tools).
struct Time_fields {
    int32_t year;
    int32_t day_number;     // days from year 0
    int32_t hour;
    double seconds;         // with fraction
    int32_t quarter;        // 1..4
    int32_t month;          // 1..12
    int32_t day;            // day of month
    int32_t weekday;        // day number mod 7; 0 Sunday
    int32_t minute;
    int32_t second;
};

// Services of other subsystems that the built-ins use. A null entry means
// the service is absent; the comment says what happens then.
struct Builtin_services {
    // The current model's calendar: its time unit (0 year .. 7 second) and
    // its start date in units of it (get_base_time); -1 when the model has
    // no calendar. Null: model-time calendar readings are NA.
    int (*model_calendar)(double *base_time);
    // fill_time_struct(value, fields, unit). Null: as model_calendar.
    void (*fill_time_struct)(double value, Time_fields *fields, int unit);
    // An application screen's call-back for a message text (nonzero:
    // handled). Null: no screen takes messages.
    int (*custom_callback)(const char *text, double kind);
    // The text with its variable references replaced by their current
    // values (_expand_formed_vars). Null: the text is shown as written.
    const char *(*expand_formed_vars)(const char *text);
};
extern Builtin_services builtin_services;
