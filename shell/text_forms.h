// Text forms of colours and fonts used in option lines and the settings,
// and the joining of document lines into one text.
#pragma once

#include <stdint.h>
#include <stdio.h>

// A colour: 0x00BBGGRR, or -1 (none) or -2 (the special value).
constexpr int32_t COLOUR_NONE = -1;
constexpr int32_t COLOUR_SPECIAL = -2;

struct Font_desc {
    int32_t colour;
    uint8_t point_size;
    uint8_t style;     // 0x01 bold, 0x02 italic, 0x04 underline, 0x08 strike-out, 0x10, 0x20
    char face[32];
};

// Flags of the parts _str2font found.
enum { FONT_HAS_COLOUR = 1, FONT_HAS_SIZE = 2, FONT_HAS_FACE = 4, FONT_HAS_STYLE = 8 };

// "red-green-blue"; to the stream when given, else into buffer (32 bytes)
// when given, else into the document lines.
void _color2str(int32_t colour, FILE *stream, char *buffer);
// "face|size|style|" and the colour; to the stream, else a new scratch text
// stored through text_out, else the document lines. Without with_face the
// face is left empty.
void _font2str(const Font_desc *font, FILE *stream, char **text_out, int with_face);

// The colour of a text, -1 when it is none, -2 for "-2-2-2"; *end_out (when
// given) gets where reading stopped.
int32_t _str2color(const char *text, const char **end_out);
// Reads "face|size|style|colour" into font; parts not found come from
// defaults when given. The flags of the parts found.
int _str2font(Font_desc *font, const char *text, const Font_desc *defaults, const char **end_out);

// The document lines as one scratch text: a line ending in "\" joins the
// next; otherwise, with with_newlines, a line feed ends each line (the last
// one taken off).
char *docprintf2str(int with_newlines);
