// The sketch section of model text: the model's diagram views after the
// equations, read into stored views by the model text reader and written
// back by the model text writer, in the layout model texts commonly carry.
//
//   \\\---/// Sketch information ...        before every view
//   V300 ...                                version line (any "V..." line)
//   *NAME                                   the view
//   $C,F,FACE|SIZE|STYLE|TEXT|LINE|ARROW|FILL|BACKGROUND|PPIX,PPIY,ZOOM,X
//   TYPE,ID,...                             one object per line
//   ///---\\\                               the section's end; settings
//                                           lines may follow (passed over)
//
// Fields are separated by commas, except inside double quotes and inside
// "(x,y)" points. Colours are "R-G-B" ("-1--1--1" for none). In the $ line
// C is the colour of links used only in initial values and F the view's
// flags (bit 0 common view, bit 1 no common view under it).
// Word lines (types 10 to 29; pictures 30 to 47 alike): type, id, name, x,
// y, half width, half height, shape, word flags, level, look, text
// position, line width, link high byte, link low byte; with look non-zero
// then outline colour, fill colour and FACE|SIZE|STYLE|TEXT, an empty
// part meaning "the view's". The look holds the bits of the word's own
// attributes, as the stored format byte: 1 outline colour, 2 text colour,
// 4 fill colour, 8 size, 16 style, 32 face; a field whose bit is clear is
// not the word's (a fill of 0-0-0 without bit 4 is no fill). Fields after
// these are ignored. The name is
// the variable's (type 10, in double quotes with \" and \n escapes when it
// needs them), the reference number (valves, and comments: 48 is a cloud)
// or, for pictures, "#" and the data in hexadecimal or the name of the
// picture's file in the model's folder (read whole; a name leading out of
// the folder is refused); a comment's name may be its text. With word flag bit 2 the word's own text is the next line,
// "<<NnN>>" standing for each line break.
// Arrow lines (type 1): type, id, from id, to id, form, level, sign,
// thickness, has-font, mark, link flags, line colour, FACE|SIZE|STYLE|TEXT
// (empty for none), "N|(x,y)|(x,y)|..."; with sign 1 the label text follows.
//
// A line that does not fit (a field that is not a number, an arrow to an
// object the view lacks, a word of a variable the model lacks) is left out
// with a warning naming its line: the diagram never costs the model.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "model/text/text_reader_internal.h"

// Reads the section that starts at pos (at its "\\\---///" line) into
// views of cx.st; faults become warnings of cx.
void read_text_sketch(Reader_context &cx, size_t pos);
// Writes the views of st as a sketch section (nothing when it has none).
void write_text_sketch(Block_slot st, FILE *file);
