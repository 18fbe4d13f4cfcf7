// The argument modes of the opcodes that call built-in functions, one row
// per opcode as the interpreter passes them; every other opcode works on
// values only and takes what the opcode table says.
#include "model/codegen/opcode_args.h"

#include "model/codegen/code_block.h"

namespace {

constexpr uint16_t A0 = 1, A1 = 2, A2 = 4, A3 = 8, A4 = 16;

struct Call_row {
    uint8_t op;
    int8_t taken;            // dynamic form for the delays
    uint16_t raw;
    int8_t initial_taken;    // the delays' initial form; -1 for the others
    uint16_t initial_raw;
};

const Call_row call_rows[] = {
    // lookups, messages, data series and queues: the first argument is raw
    {34, 3, A0, -1, 0},   {35, 2, A0, -1, 0},   {36, 2, A0, -1, 0},   {37, 2, A0, -1, 0},
    {153, 2, A0, -1, 0},  {158, 3, A0, -1, 0},  {41, 2, A0, -1, 0},   {129, 2, A0, -1, 0},
    {149, 3, A0, -1, 0},  {150, 1, A0, -1, 0},  {151, 1, A0, -1, 0},  {152, 1, A0, -1, 0},
    {163, 3, A0, -1, 0},  {164, 3, A0, -1, 0},  {165, 3, A0, -1, 0},  {166, 3, A0, -1, 0},
    {180, 3, A0, -1, 0},  {137, 1, A0, -1, 0},  {140, 1, A0, -1, 0},  {141, 1, A0, -1, 0},
    {139, 2, A0, -1, 0},  {142, 2, A0, -1, 0},  {144, 2, A0, -1, 0},  {138, 3, A0, -1, 0},
    {143, 3, A0, -1, 0},  {120, 6, A0, -1, 0},
    // vectors
    {119, 2, A0, -1, 0},  {177, 5, A0, -1, 0},  {155, 3, A0 | A1, -1, 0}, {173, 3, A0 | A1, -1, 0},
    {156, 3, A0 | A1 | A2, -1, 0}, {63, 5, A0, -1, 0},
    // markets and allocation
    {169, 4, A0 | A1 | A2, -1, 0}, {122, 6, A0 | A1 | A2, -1, 0}, {39, 5, A0 | A1, -1, 0},
    {170, 4, A0 | A1 | A2 | A3, -1, 0}, {171, 3, A0 | A1, -1, 0}, {172, 3, A0 | A1, -1, 0},
    {254, 8, 0xFF, -1, 0},
    // root finding and matrices
    {29, 3, A0 | A1, -1, 0}, {22, 10, A0 | A1 | A2 | A3 | A4, -1, 0},
    // step tests against a reference run: its name and the variable
    {107, 5, A0 | A1, -1, 0}, {108, 6, A0 | A1, -1, 0},
    // delay-type opcodes: dynamic form, then initial form
    {130, 2, 0, 2, 0},    {135, 2, 0, 2, 0},    {145, 2, 0, 2, 0},    {131, 2, 0, 1, 0},
    {132, 1, 0, 2, 0},    {133, 2, 0, 3, A0},   {134, 4, 0, 5, A0 | A1}, {136, 3, A0, 2, 0},
    {154, 3, 0, 3, A0},   {157, 3, 0, 3, 0},    {159, 1, 0, 3, 0},    {160, 1, 0, 4, A0 | A1},
    {161, 1, 0, 3, 0},    {162, 2, 0, 3, 0},
};

struct Call_index {
    int8_t row[256];
    Call_index() {
        for (int8_t &r : row) r = -1;
        for (int i = 0; i < (int)(sizeof call_rows / sizeof call_rows[0]); i++) row[call_rows[i].op] = (int8_t)i;
    }
};
const Call_index call_index;

}  // namespace

Opcode_args opcode_args(int op, bool initial) {
    if (op < 0 || op >= OPCODE_LIMIT) return {0, 0};
    if (op < 256 && call_index.row[op] >= 0) {
        const Call_row &r = call_rows[call_index.row[op]];
        if (initial && r.initial_taken >= 0) return {r.initial_taken, r.initial_raw};
        return {r.taken, r.raw};
    }
    const Opcode_info &info = opcode_table[op];
    return {info.place ? info.taken : (int8_t)0, 0};
}
