// The built-in default character tables: case maps, class bytes and sort
// order for code points 0..1415, used until the language resource file
// brings its own. Case pairs are those of Latin (ASCII, Latin-1, Extended-A
// and -B, IPA letters with capitals there), Greek, Cyrillic and Armenian
// whose UTF-8 forms have the same length, so words convert in place. The
// sort order of a character is the code point of its upper-case form, so
// that upper and lower case sort equal.
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

// A run of case mappings: every step-th code point from first to last maps
// to itself plus delta.
struct Case_run {
    int first, last, step, delta;
};

constexpr Case_run upper_runs[] = {
    {0x061, 0x07A, 1, -32},  {0x0B5, 0x0B5, 1, 743},  {0x0E0, 0x0F6, 1, -32},
    {0x0F8, 0x0FE, 1, -32},  {0x0FF, 0x0FF, 1, 121},  {0x101, 0x12F, 2, -1},
    {0x133, 0x137, 2, -1},   {0x13A, 0x148, 2, -1},   {0x14B, 0x177, 2, -1},
    {0x17A, 0x17E, 2, -1},   {0x180, 0x180, 1, 195},  {0x183, 0x185, 2, -1},
    {0x188, 0x188, 1, -1},   {0x18C, 0x18C, 1, -1},   {0x192, 0x192, 1, -1},
    {0x195, 0x195, 1, 97},   {0x199, 0x199, 1, -1},   {0x19A, 0x19A, 1, 163},
    {0x19E, 0x19E, 1, 130},  {0x1A1, 0x1A5, 2, -1},   {0x1A8, 0x1A8, 1, -1},
    {0x1AD, 0x1AD, 1, -1},   {0x1B0, 0x1B0, 1, -1},   {0x1B4, 0x1B6, 2, -1},
    {0x1B9, 0x1B9, 1, -1},   {0x1BD, 0x1BD, 1, -1},   {0x1BF, 0x1BF, 1, 56},
    {0x1C5, 0x1C5, 1, -1},   {0x1C6, 0x1C6, 1, -2},   {0x1C8, 0x1C8, 1, -1},
    {0x1C9, 0x1C9, 1, -2},   {0x1CB, 0x1CB, 1, -1},   {0x1CC, 0x1CC, 1, -2},
    {0x1CE, 0x1DC, 2, -1},   {0x1DD, 0x1DD, 1, -79},  {0x1DF, 0x1EF, 2, -1},
    {0x1F2, 0x1F2, 1, -1},   {0x1F3, 0x1F3, 1, -2},   {0x1F5, 0x1F5, 1, -1},
    {0x1F9, 0x21F, 2, -1},   {0x223, 0x233, 2, -1},   {0x23C, 0x23C, 1, -1},
    {0x242, 0x242, 1, -1},   {0x247, 0x24F, 2, -1},   {0x253, 0x253, 1, -210},
    {0x254, 0x254, 1, -206}, {0x256, 0x257, 1, -205}, {0x259, 0x259, 1, -202},
    {0x25B, 0x25B, 1, -203}, {0x260, 0x260, 1, -205}, {0x263, 0x263, 1, -207},
    {0x268, 0x268, 1, -209}, {0x269, 0x269, 1, -211}, {0x26F, 0x26F, 1, -211},
    {0x272, 0x272, 1, -213}, {0x275, 0x275, 1, -214}, {0x280, 0x280, 1, -218},
    {0x283, 0x283, 1, -218}, {0x288, 0x288, 1, -218}, {0x289, 0x289, 1, -69},
    {0x28A, 0x28B, 1, -217}, {0x28C, 0x28C, 1, -71},  {0x292, 0x292, 1, -219},
    {0x371, 0x373, 2, -1},   {0x377, 0x377, 1, -1},   {0x37B, 0x37D, 1, 130},
    {0x3AC, 0x3AC, 1, -38},  {0x3AD, 0x3AF, 1, -37},  {0x3B1, 0x3C1, 1, -32},
    {0x3C2, 0x3C2, 1, -31},  {0x3C3, 0x3CB, 1, -32},  {0x3CC, 0x3CC, 1, -64},
    {0x3CD, 0x3CE, 1, -63},  {0x3D0, 0x3D0, 1, -62},  {0x3D1, 0x3D1, 1, -57},
    {0x3D5, 0x3D5, 1, -47},  {0x3D6, 0x3D6, 1, -54},  {0x3D7, 0x3D7, 1, -8},
    {0x3D9, 0x3EF, 2, -1},   {0x3F0, 0x3F0, 1, -86},  {0x3F1, 0x3F1, 1, -80},
    {0x3F2, 0x3F2, 1, 7},    {0x3F3, 0x3F3, 1, -116}, {0x3F5, 0x3F5, 1, -96},
    {0x3F8, 0x3F8, 1, -1},   {0x3FB, 0x3FB, 1, -1},   {0x430, 0x44F, 1, -32},
    {0x450, 0x45F, 1, -80},  {0x461, 0x481, 2, -1},   {0x48B, 0x4BF, 2, -1},
    {0x4C2, 0x4CE, 2, -1},   {0x4CF, 0x4CF, 1, -15},  {0x4D1, 0x52F, 2, -1},
    {0x561, 0x586, 1, -48},
};

constexpr Case_run lower_runs[] = {
    {0x041, 0x05A, 1, 32},   {0x0C0, 0x0D6, 1, 32},   {0x0D8, 0x0DE, 1, 32},
    {0x100, 0x12E, 2, 1},    {0x132, 0x136, 2, 1},    {0x139, 0x147, 2, 1},
    {0x14A, 0x176, 2, 1},    {0x178, 0x178, 1, -121}, {0x179, 0x17D, 2, 1},
    {0x181, 0x181, 1, 210},  {0x182, 0x184, 2, 1},    {0x186, 0x186, 1, 206},
    {0x187, 0x187, 1, 1},    {0x189, 0x18A, 1, 205},  {0x18B, 0x18B, 1, 1},
    {0x18E, 0x18E, 1, 79},   {0x18F, 0x18F, 1, 202},  {0x190, 0x190, 1, 203},
    {0x191, 0x191, 1, 1},    {0x193, 0x193, 1, 205},  {0x194, 0x194, 1, 207},
    {0x196, 0x196, 1, 211},  {0x197, 0x197, 1, 209},  {0x198, 0x198, 1, 1},
    {0x19C, 0x19C, 1, 211},  {0x19D, 0x19D, 1, 213},  {0x19F, 0x19F, 1, 214},
    {0x1A0, 0x1A4, 2, 1},    {0x1A6, 0x1A6, 1, 218},  {0x1A7, 0x1A7, 1, 1},
    {0x1A9, 0x1A9, 1, 218},  {0x1AC, 0x1AC, 1, 1},    {0x1AE, 0x1AE, 1, 218},
    {0x1AF, 0x1AF, 1, 1},    {0x1B1, 0x1B2, 1, 217},  {0x1B3, 0x1B5, 2, 1},
    {0x1B7, 0x1B7, 1, 219},  {0x1B8, 0x1B8, 1, 1},    {0x1BC, 0x1BC, 1, 1},
    {0x1C4, 0x1C4, 1, 2},    {0x1C5, 0x1C5, 1, 1},    {0x1C7, 0x1C7, 1, 2},
    {0x1C8, 0x1C8, 1, 1},    {0x1CA, 0x1CA, 1, 2},    {0x1CB, 0x1DB, 2, 1},
    {0x1DE, 0x1EE, 2, 1},    {0x1F1, 0x1F1, 1, 2},    {0x1F2, 0x1F4, 2, 1},
    {0x1F6, 0x1F6, 1, -97},  {0x1F7, 0x1F7, 1, -56},  {0x1F8, 0x21E, 2, 1},
    {0x220, 0x220, 1, -130}, {0x222, 0x232, 2, 1},    {0x23B, 0x23B, 1, 1},
    {0x23D, 0x23D, 1, -163}, {0x241, 0x241, 1, 1},    {0x243, 0x243, 1, -195},
    {0x244, 0x244, 1, 69},   {0x245, 0x245, 1, 71},   {0x246, 0x24E, 2, 1},
    {0x370, 0x372, 2, 1},    {0x376, 0x376, 1, 1},    {0x37F, 0x37F, 1, 116},
    {0x386, 0x386, 1, 38},   {0x388, 0x38A, 1, 37},   {0x38C, 0x38C, 1, 64},
    {0x38E, 0x38F, 1, 63},   {0x391, 0x3A1, 1, 32},   {0x3A3, 0x3AB, 1, 32},
    {0x3CF, 0x3CF, 1, 8},    {0x3D8, 0x3EE, 2, 1},    {0x3F4, 0x3F4, 1, -60},
    {0x3F7, 0x3F7, 1, 1},    {0x3F9, 0x3F9, 1, -7},   {0x3FA, 0x3FA, 1, 1},
    {0x3FD, 0x3FF, 1, -130}, {0x400, 0x40F, 1, 80},   {0x410, 0x42F, 1, 32},
    {0x460, 0x480, 2, 1},    {0x48A, 0x4BE, 2, 1},    {0x4C0, 0x4C0, 1, 15},
    {0x4C1, 0x4CD, 2, 1},    {0x4D0, 0x52E, 2, 1},    {0x531, 0x556, 1, 48},
};

struct Default_tables {
    uint16_t lower[CHAR_TABLE_SIZE];
    uint16_t upper[CHAR_TABLE_SIZE];
    uint8_t classes[CHAR_TABLE_SIZE];
    uint16_t order[CHAR_TABLE_SIZE];
};

constexpr Default_tables build_tables() {
    Default_tables t{};
    for (int c = 0; c < CHAR_TABLE_SIZE; c++) {
        t.lower[c] = static_cast<uint16_t>(c);
        t.upper[c] = static_cast<uint16_t>(c);
    }
    for (const Case_run &r : upper_runs)
        for (int c = r.first; c <= r.last; c += r.step) t.upper[c] = static_cast<uint16_t>(c + r.delta);
    for (const Case_run &r : lower_runs)
        for (int c = r.first; c <= r.last; c += r.step) t.lower[c] = static_cast<uint16_t>(c + r.delta);
    for (int c = '0'; c <= '9'; c++) t.classes[c] = CHAR_CLASS_DIGIT;
    const int white[] = {' ', '\t', '\r', '\n', '\v', '\f', 0xA0};
    for (int c : white) t.classes[c] = CHAR_CLASS_WHITE;
    // Through the lower-case form, so that a capital with no small letter
    // of its own (Greek capital theta symbol) still sorts with its letter.
    for (int c = 0; c < CHAR_TABLE_SIZE; c++) t.order[c] = t.upper[t.lower[c]];
    return t;
}

constexpr int utf8_length(int cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

// Every mapping stays inside the table and keeps its UTF-8 length.
constexpr bool tables_sound(const Default_tables &t) {
    for (int c = 0; c < CHAR_TABLE_SIZE; c++) {
        if (t.upper[c] >= CHAR_TABLE_SIZE || t.lower[c] >= CHAR_TABLE_SIZE) return false;
        if (utf8_length(t.upper[c]) != utf8_length(c) || utf8_length(t.lower[c]) != utf8_length(c)) return false;
    }
    return true;
}

constexpr Default_tables default_tables = build_tables();
static_assert(tables_sound(default_tables), "default case maps must keep UTF-8 lengths");

// Upper and lower case of a letter sort equal.
constexpr bool order_consistent(const Default_tables &t) {
    for (int c = 0; c < CHAR_TABLE_SIZE; c++)
        if (t.order[t.lower[c]] != t.order[c] || t.order[t.upper[c]] != t.order[c]) return false;
    return true;
}
static_assert(order_consistent(default_tables), "cases of a letter must sort equal");

constexpr Char_tables default_char_tables = {
    default_tables.lower,
    default_tables.upper,
    default_tables.classes,
    default_tables.order,
};

}  // namespace

const Char_tables *char_tables_defaults() { return &default_char_tables; }

void char_tables_use_defaults() { GGV.char_tables = default_char_tables; }
