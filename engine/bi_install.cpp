// Puts the built-in functions of engine/builtins.h into the interpreter's
// table; the services they use from other subsystems start absent.
#include "engine/builtins.h"
#include "engine/plugin.h"

// Binds the interpreter to the built-ins by storing one function pointer per operation in the
// global interp_builtins, and defines the separate global builtin_services object, which the
// installer leaves untouched.
Builtin_services builtin_services;

// Must run before anything calls through these entries. It only assigns pointers, so a second call
// restores the same bindings, overwriting an entry replaced in between. Replacing an entry
// redirects only calls made through the table: _LOOKUP_EXTRAPOLATE, for example, calls _TABLE
// directly for x inside the points' range.
void builtins_install() {
    Interp_builtins &t = interp_builtins;
    t.table = _TABLE;
    t.lookup_area = _LOOKUP_AREA;
    t.lookup_backward = _LOOKUP_BACKWARD;
    t.lookup_extrapolate = _LOOKUP_EXTRAPOLATE;
    t.lookup_forward = _LOOKUP_FORWARD;
    t.lookup_invert = _LOOKUP_INVERT;
    t.lookup_slope = _LOOKUP_SLOPE;
    t.message = _MESSAGE;
    t.pulse = _PULSE;
    t.pulse_train = _PULSE_TRAIN;
    t.ramp = _RAMP;
    t.step = _STEP;
    t.time_base = _TIME_BASE;
    t.get_data_at_time = _GET_DATA_AT_TIME;
    t.get_data_between_times = _GET_DATA_BETWEEN_TIMES;
    t.get_data_first_time = _GET_DATA_FIRST_TIME;
    t.get_data_last_time = _GET_DATA_LAST_TIME;
    t.get_data_total_points = _GET_DATA_TOTAL_POINTS;
    t.get_data_attribute = _GET_DATA_ATTRIBUTE;
    t.get_time_value = _GET_TIME_VALUE;
    t.queue_getinfo = _QUEUE_GETINFO;
    t.vector_elm_map = VECTOR_ELM_MAP;
    t.vector_lookup = VECTOR_LOOKUP;
    t.vector_sort_order = _VECTOR_SORT_ORDER;
    t.vector_rank = _VECTOR_RANK;
    t.vector_reorder = _VECTOR_REORDER;
    t.shift_if_true = _SHIFT_IF_TRUE;
    t.allocate_available = _ALLOCATE_AVAILABLE;
    t.allocate_by_priority = _ALLOCATE_BY_PRIORITY;
    t.marketp = _MARKETP;
    t.alloc_p = ALLOC_P;
    t.find_market_price = _FIND_MARKET_PRICE;
    t.market_ds = _MARKET_DS;
    t.market_match = _MARKET_MATCH;
    t.invert_matrix = _INVERT_MATRIX;
    t.find_zero = _FIND_ZERO;
    t.vselect_error = vector_select_error;
}
