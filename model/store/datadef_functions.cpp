// The data-definition functions: calls that take a variable's values from
// an outside file (a data series, a lookup, constants, the elements of a
// subscript range). The reader keeps them in equation trees; the values
// come from the data-exchange functions when the model is analysed. Their
// symbols carry the type of what they define, the function code, the
// number of arguments (word 24) and of text arguments (word 20).
#include "model/store/datadef_functions.h"

#include "runtime/utf8.h"

namespace {

constexpr Builtin_function builtin(const char *name, uint8_t type, uint16_t code, uint8_t n, uint8_t texts) {
    return Builtin_function{name, type, code, n, texts, 0, 0, 0, 0, 0, 0};
}

// Files read cell by cell: file, sheet (or tab), time row or column and
// first data cell; constants: file, sheet, first cell; subscripts: file,
// sheet, first cell, last cell, prefix. Stored runs and datasets: file
// and variable, then numbers: constants the time to take (an empty file
// name: the value itself); data and lookups a time offset and a time scale
// (an empty file name: one point at the first number with the second as
// its value).
const Builtin_function datadef_functions[] = {
    builtin("GET RUN CONSTANTS", DD_CONSTANT, 174, 3, 2),    builtin("GET RUN DATA", DD_DATA, 175, 4, 2),
    builtin("GET RUN LOOKUPS", DD_LOOKUP, 176, 4, 2),
    builtin("GET DIRECT DATA", DD_DATA, 190, 4, 4),          builtin("GET XLS DATA", DD_DATA, 191, 4, 4),
    builtin("GET DIRECT LOOKUPS", DD_LOOKUP, 192, 4, 4),     builtin("GET XLS LOOKUPS", DD_LOOKUP, 193, 4, 4),
    builtin("GET DIRECT CONSTANTS", DD_CONSTANT, 194, 3, 3), builtin("GET XLS CONSTANTS", DD_CONSTANT, 195, 3, 3),
    builtin("GET DIRECT SUBSCRIPT", DD_SUBSCRIPT, 196, 5, 5), builtin("GET XLS SUBSCRIPT", DD_SUBSCRIPT, 197, 5, 5),
};

}  // namespace

const Builtin_function *datadef_function_by_name(const char *name) {
    // Every variable name of a model is looked up here: all these names
    // start with GET.
    if (!name || (name[0] != 'G' && name[0] != 'g')) return nullptr;
    for (const Builtin_function &f : datadef_functions)
        if (str_nc_cmp(f.name, name) == 0) return &f;
    return nullptr;
}
