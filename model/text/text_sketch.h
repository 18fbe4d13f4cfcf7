// The sketch section of model text: the model's diagram views after the
// equations, read into stored views by the model text reader and written
// back by the model text writer.
//
//   \\\---/// Sketch information
//   V300  Kestro sketch
//   *NAME                                       a view
//   $BG,LINE,ARROW,FILL,INIT,FACE|SIZE|STYLE|COLOUR,FLAGS,ZOOM   optional
//   TYPE,SLOT,...                               one object per line
//   ///---\\\   (the section's last line)
//
// Colours are "R-G-B" ("-1--1--1" for none); style letters B I U S V D.
// Word lines (types 10 to 29; pictures 30 to 47 alike): type, slot, the
// variable's name (type 10), "#" and the data in hexadecimal (pictures) or
// the reference number, x, y, half width, half height, shape, word
// flags, level, format, text position, line width, link; then, when format
// is not 0, outline colour, fill colour, text colour, point size, style
// bits, and with format bit 5 the face; then the word's own text for
// comments and words with their own-text flag.
// Arrow lines (type 1): type, slot, from slot, to slot, form, level, label,
// thickness, style, mark, link flags; when style is not 0 line colour, text
// colour, point size, style bits, and with style bit 5 the face; the
// points "N|(x,y)|..."; the label text when label is 1.
// In texts and names a backslash escapes ",", "\" and "n" (a new line).
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "model/text/text_reader_internal.h"

// Reads the section that starts at pos (at its "\\\---///" line) into
// views of cx.st; errors through text_fail at the offending field.
void read_text_sketch(Reader_context &cx, size_t pos);
// Writes the views of st as a sketch section (nothing when it has none).
void write_text_sketch(Block_slot st, FILE *file);
