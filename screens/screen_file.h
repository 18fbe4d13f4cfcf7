// Custom screen files: the text form (.kcd, one object a line under
// ":SCREEN name" headers) and the binary form (.kcf, the screen records and
// their object blocks as they lie), read into the screen list CV. Every
// field, count, word index and text of either form is checked; a damaged
// text line is reported with its file and line and skipped.
//
// Messages: 296 the error list's title while a screen file is read;
// 297 (8) "%s" the file does not exist; 298 (5) "%s" wrong byte order or
// container version; 299 (5) "%s" the header is short; 300 (8) "%s" the
// container holds no screens; 301 (5) "%s" a screen's objects are damaged;
// 302 (8) "%s" the file cannot be opened; 303 the work-in-progress text;
// 304 (8) the screen set's version is unknown; 305 (8) a fifth password;
// 306 the question before the application window closes; 310 (5)
// "Expected :SCREEN"; 309 (5) "Unrecognized screen object".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "screens/command_parse.h"
#include "screens/custom_screen.h"
#include "shell/text_forms.h"

enum : int {
    MSG_SCREEN_READ_TITLE = 296, MSG_SCREEN_FILE_MISSING = 297, MSG_SCREEN_BYTE_ORDER = 298,
    MSG_SCREEN_HEADER_SHORT = 299, MSG_SCREEN_NOT_SCREENS = 300, MSG_SCREEN_BLOCK_DAMAGED = 301,
    MSG_SCREEN_FILE_UNREADABLE = 302, MSG_SCREEN_READING = 303, MSG_SCREEN_SET_VERSION = 304,
    MSG_SCREEN_FIFTH_PASSWORD = 305, MSG_SCREEN_CLOSE_QUESTION = 306, MSG_SCREEN_EXPECTED_HEADER = 310,
    MSG_SCREEN_UNKNOWN_OBJECT = 309, MSG_SCREEN_NO_RUN = 295,
};

// One row of the object keyword table.
struct ScreenObjectType {
    const char *keyword;
    int32_t type;
};
constexpr int SCREEN_KEYWORD_COUNT = 41;
extern const ScreenObjectType screen_keywords[SCREEN_KEYWORD_COUNT];
// The object type of a keyword (compared without case), -1 when none.
int screen_keyword_type(const char *keyword);
// The keyword of a type code, null for 27, 29 and unknown codes.
const char *screen_type_keyword(int type);

constexpr uint32_t SCREEN_SET_VERSION = 3000;
constexpr uint8_t SCREEN_CONTAINER_KIND = 0x1A;

// Loads a screen file (text or binary, told apart by its first bytes):
// the number of screens loaded, 0 on failure.
int read_custom_file(const char *name, int unused);
// The same from bytes in memory; source names them in messages.
int read_custom_bytes(const char *bytes, size_t size, const char *source);
// Frees every screen, the alias table and the password slots.
void free_custom_screens();

// The field splitter: *cursor points at the text on entry and at the field
// (NUL-terminated in place) on return; the result is the start of the next
// field, or null when no comma follows (or only a comment does).
char *get_next_comma_token(char **cursor);
// Every backslash-and-double-quote pair becomes a double quote, in place.
char *sq_unescape(char *text);
// Fills object from the fields after the keyword, storing its texts and
// font in the block; check runs the syntax check of its command.
void string2scrobj(ScreenObject *object, Block_slot block, int type, char *rest, const Font_desc *screen_font,
                   int check);

// The alias table: alias_screen takes the alias and the target from the
// first two options; screen_alias_target gives the target of a name or null.
int alias_screen(CommandOption *options);
const char *screen_alias_target(const char *name);
// The index of the screen of that name (or of its alias's target), -1.
int find_screen_index(const char *name);
