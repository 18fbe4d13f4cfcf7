// Positions in UTF-8 text with tab stops: the pixel position of a byte
// position, and the byte position nearest to a pixel position (for clicks
// in text). Measuring belongs to the window layer and is passed in.
#pragma once

#include <stdint.h>

// The width in pixels of the first len bytes of text.
typedef int (*Text_width)(void *context, const char *text, int len);
// widths[i]: the width of the first i + 1 of the n UTF-16 units; false
// when they cannot be measured.
typedef bool (*Unit_widths)(void *context, const uint16_t *units, int n, int *widths);

// The pixel position of byte byte_count (the walk stops at a NUL); a tab
// moves to the next multiple of tab_width.
int get_screenpos_from_textpos(void *context, Text_width width, const char *text, int byte_count, int tab_width);

// The byte position nearest to pixel x in the first length bytes of text
// (at most 512 UTF-16 units are looked at); a character outside the basic
// plane is never split, and x in the blank of a tab gives the tab's own
// position.
int get_textpos_from_screenpos(void *context, Unit_widths widths, const char *text, int length, int x, int tab_width);
