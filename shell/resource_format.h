// The language resource file (.krf): its on-disk layout, shared by the
// loader, the template and menu builders and the resource compiler.
//
// Little-endian. A block read whole into memory:
//   0   ResFileHeader (60 bytes)
//   60  N x u32  text offsets (file offsets; 0 has no text)
//   ..  M x u32  record offsets (0 = no such record)
//   ..  CaseTables (9912 bytes)
//   ..  S bytes  string area: NUL-terminated UTF-8 texts
// then the records, each a 12-byte ResRecordHead and its data.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr uint8_t RES_VERSION[4] = {5, 10, 2, 1};  // build version bytes of this program
constexpr uint32_t RES_GUARD = 0xBF4C37A1u;
constexpr uint32_t RES_KIND = 101;
constexpr int RES_CASE_TABLE_CODES = 1416;
constexpr uint32_t RES_CASE_TABLES_SIZE = 9912;

struct ResFileHeader {
    uint8_t version[4];
    uint32_t guard;
    uint32_t kind;
    uint32_t string_size;    // S
    uint32_t file;           // run-time: the open file id
    uint32_t text_count;     // N
    uint32_t record_count;   // M
    uint32_t pool;           // run-time
    char language[28];       // NUL-terminated UTF-8
};
static_assert(sizeof(ResFileHeader) == 60, "header layout");
static_assert(offsetof(ResFileHeader, text_count) == 20, "text count at 20");
static_assert(offsetof(ResFileHeader, language) == 32, "language name at 32");

struct ResRecordHead {
    uint32_t type;
    uint32_t length;  // data bytes after the head
    uint32_t guard;
};
static_assert(sizeof(ResRecordHead) == 12, "record head layout");

enum Res_record_type : uint32_t {
    RES_ICON = 1,
    RES_MENU = 6,
    RES_CURSOR = 8,
    RES_DIALOG = 9,
    RES_BITMAP = 10,
    RES_SIGNATURES = 100,  // the conversions of every numbered text (record 0)
};

// Record 0 holds, for texts 1 .. N-1 in order, each text's conversion
// signature as a NUL-terminated string (see printf_signature).
constexpr int RES_SIGNATURE_RECORD = 0;

#pragma pack(push, 2)
struct DlgTemplateHeader {
    uint32_t style;
    int16_t x, y, width, height;  // dialog units
    uint16_t caption;             // text number
    int16_t item_count;
};
struct DlgTemplateItem {
    uint32_t style;
    uint32_t id;
    int16_t x, y, width, height;  // dialog units
    uint16_t text;                // text number
    uint8_t control_class;        // index into Dct_strings
    uint8_t pad;
};
#pragma pack(pop)
static_assert(sizeof(DlgTemplateHeader) == 16, "dialog header layout");
static_assert(sizeof(DlgTemplateItem) == 20, "dialog item layout");

struct MenuTemplateEntry {
    uint32_t text;    // text number, 0 = empty
    uint32_t second;  // command id, or the child count of a popup
    uint32_t flags;
};
static_assert(sizeof(MenuTemplateEntry) == 12, "menu entry layout");
constexpr uint32_t MENU_PREFIX_BYTES = 20;  // unused bytes in front of the entries

// Menu flags: Win32 ones, and the file's own in bits 26-29.
constexpr uint32_t MENU_GRAYED = 0x1;
constexpr uint32_t MENU_DISABLED = 0x2;
constexpr uint32_t MENU_CHECKED = 0x8;
constexpr uint32_t MENU_POPUP = 0x10;
constexpr uint32_t MENU_SEPARATOR = 0x800;
constexpr uint32_t MENU_LEAVE_OUT = 0x08000000;  // bit 27: the entry is passed over
constexpr uint32_t MENU_SHOW_OFF = 0x20000000;   // bit 29: greyed and disabled
constexpr uint32_t MENU_FILE_BITS = 0x3C000000;  // bits 26-29, removed before use
constexpr int MENU_DEPTH_LIMIT = 8;

// Window class of each control class byte.
constexpr int DCT_COUNT = 18;
extern const char *const Dct_strings[DCT_COUNT];

// "en05100201.krf": the default file's name.
std::string res_default_file_name();

// The conversion signature of a printf format: one letter per argument it
// takes ('i' int, 'l' long, 'L' long long, 'z' size_t, 'd' double, 'D' long
// double, 's' string, 'p' pointer), a '*' width or precision counting as
// 'i'. False for a format no text may hold: %n, positional arguments, an
// unknown conversion or a '%' at the end.
bool printf_signature(const char *format, std::string *out);
