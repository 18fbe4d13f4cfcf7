// UTF-8 text: decoding and encoding single characters, case conversion of
// characters and words, comparison of names without regard to case, and
// small in-place text operations.
//
// Case, class and sort order come from GGV.char_tables (code points
// 0..1415), loaded with the language resource file; until one is loaded the
// built-in default tables are used. A code point of 1416 or more is its own
// upper and lower case, has class 0 and sorts by its own value.
#pragma once

#include <stdint.h>

// Number of code points the character tables cover.
constexpr int CHAR_TABLE_SIZE = 1416;

// Class bits of the character tables.
constexpr int CHAR_CLASS_DIGIT = 4;
constexpr int CHAR_CLASS_WHITE = 8;

// Points GGV.char_tables at the built-in default tables.
void char_tables_use_defaults();
// The built-in default tables themselves.
struct Char_tables;
const Char_tables *char_tables_defaults();

// Decodes the character holding byte pos. When pos lies inside a valid
// character, decoding starts at its lead byte. *len (when not null) gets the
// number of bytes from pos to the end of the character, so that pos + *len
// is the next character. Invalid or truncated sequences (a stray
// continuation byte, a lead byte without its continuation bytes, 5- and
// 6-byte forms, over-long forms, surrogates, values above 0x10FFFF) give the
// byte at pos with *len = 0. A byte below 0x80 (the terminator included) is
// its own code point with length 1.
int utf8_to_unicode(const char *text, int pos, int *len);

// Writes the UTF-8 form of cp (1 to 4 bytes, not terminated) and returns the
// number of bytes. Values outside 0..0x10FFFF are written as U+FFFD.
int unicode_to_utf8(int cp, char *out);

// Position of the lead byte of the character holding byte pos, or pos when
// that byte is not inside a valid character.
int get_utfchar_start(const char *text, int pos);

// Class byte of a code point (0 from 1416 on).
int unicode_attrib(int cp);

// Sort order of a code point; the upper-case form, lower-case form and class
// byte go to the outputs that are not null.
int charorder(int cp, int *upper, int *lower, int *cls);

// Converts the character at src and writes it at dst, which has room for 4
// bytes (src and dst may be the same). An invalid sequence copies its first
// byte. Returns bytes written.
int utf8_toupper(const char *src, char *dst);
int utf8_tolower(const char *src, char *dst);

// Converts a text to upper or lower case in place. A character whose other
// case has a UTF-8 form of a different length is left as it is, so the text
// never grows or shrinks.
char *wordup(char *text);
char *wordlow(char *text);

// Length of b's character at ib when its upper-case form equals a's
// character at ia (a is given in upper case), else 0.
int utf8_nccharmatch(const char *a, int ia, const char *b, int ib);

// Difference of the sort orders of the characters of a and b at byte i;
// *len (when not null) gets the length of a's character, or 1 when either
// is not valid UTF-8 (then the raw byte difference is returned).
int nccharcomp(const char *a, const char *b, int i, int *len);

// Comparison without regard to case. Flag 1: blank and '_' alike; flag 2:
// enclosing quotation marks ignored. limit <= 0: none; otherwise the texts
// are equal when they agree on their first limit bytes. Returns 0 when
// equal, else the difference of the sort orders at the first difference
// (-1 when a is a beginning of b).
int nccompstr(const char *a, const char *b, int flags, int limit);

int str_nc_cmp(const char *a, const char *b);
int str_nc_cmpn(const char *a, const char *b, int limit);
int str_nc_nu_cmp(const char *a, const char *b);
int str_nc_nu_cmpn(const char *a, const char *b, int limit);
int str_nc_nq_cmp(const char *a, const char *b);
int str_nc_nq_cmpn(const char *a, const char *b, int limit);
// The order of the model's sorted symbol index.
int str_ics_cmp(const char *a, const char *b);

// In-place operations; each returns its argument.
char *comma_dot_switch(char *text);  // swaps every ',' and '.'
char *uts(char *text);               // '_' to blank
char *stu(char *text);               // blank to '_'
char *sctu(char *text);              // blank and ',' to '_'
// Removes leading and trailing white space and turns every inner run of
// white space into one blank.
char *compress_whitespace(char *text);

// Length up to the first newline or the end.
int strnllen(const char *text);

// Length of the white-space character (class bit 8) at byte pos, 0 when the
// character there is not white space.
int utf8_white_len(const char *text, int pos);
