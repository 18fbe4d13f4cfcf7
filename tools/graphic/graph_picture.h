// A tool's drawing taken out of its window: recorded as a picture (PDF, or
// a PNG image of it), written in the graphics transfer format, or printed
// into a PDF document page with a footer. Every write is checked and a
// failure reported.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/graphic/dc_replay.h"

// 726 (8, "%d")  the print document could not be ended (error code)
// 727 (8)        the print job could not be started
// 732 (8)        the window could not be printed
// 734 (8, "%s")  the transfer file cannot be written
// 735 (8, "%s")  the picture file cannot be written
constexpr int MSG_PRINT_END_FAILED = 726;
constexpr int MSG_PRINT_START_FAILED = 727;
constexpr int MSG_PRINT_FAILED = 732;
constexpr int MSG_EXPORT_GTX_FAILED = 734;
constexpr int MSG_EXPORT_PICTURE_FAILED = 735;

// Lays out and draws the tool's picture of width x height pixels, measured
// with the device's fonts, into the list.
using Draw_fn = std::function<void(const Text_measure &measure, int width, int height, Display_list *out)>;

enum Picture_format { PICTURE_PNG, PICTURE_PDF, PICTURE_GTX };
// By the file's ending (without regard to case): gtx, pdf, else PNG.
Picture_format picture_format_of(const char *path);

// The drawing laid out with the fonts of a picture of width x height
// pixels at dpi, as pictures and printouts show it; false when no picture
// could be made for measuring. printing: laid out for a printed page.
bool lay_out_drawing(const Draw_fn &draw, int width, int height, int dpi, const Graph_look &look, Display_list *out,
                     bool printing = false);

// The drawing recorded on a picture DC of width x height pixels at dpi,
// closed; null when no picture could be made. The caller deletes it.
HDC record_picture(const Draw_fn &draw, int width, int height, int dpi, const Graph_look &look);

// Writes the drawing to the file in the format its ending names; the file
// is replaced as a whole (through a temporary file). False after message
// 734 (transfer format) or 735 (pictures).
bool export_drawing(const Draw_fn &draw, int width, int height, int dpi, const char *path, const Graph_look &look);

// Prints the drawing on one page of a PDF document: centred on the paper,
// the label and the time stamp below it. False after message 727, 726 or
// 732.
bool print_drawing(const Draw_fn &draw, int width, int height, const char *pdf_path, const char *label,
                   const Graph_look &look);
// Several drawings, one page each, in one PDF document.
struct Printed_drawing {
    Draw_fn draw;
    int width, height;
    std::string label;
    Graph_look look;
};
bool print_drawings(const std::vector<Printed_drawing> &pages, const char *pdf_path);

// Writes a closed picture of width x height pixels to the file: a PDF by
// the ending .pdf, else a PNG image; the file is replaced as a whole.
// False when it cannot be written (nothing is reported).
bool write_picture_file(HANDLE picture, int width, int height, const char *path);

