// A tool's drawing taken out of its window: recorded as a picture (PDF, or
// a PNG image of it), written in the graphics transfer format, or printed
// on pages of a print job. Every write is checked and a
// failure reported.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/print_job.h"
#include "tools/graphic/dc_replay.h"

// 734 (8, "%s")  the transfer file cannot be written
// 735 (8, "%s")  the picture file cannot be written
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

// Drawings printed one a page: laid out at the size the print options
// give them, centred on the paper, the options' footer below each.
struct Printed_drawing {
    Draw_fn draw;
    int width, height;
    Graph_look look;
};
// On the pages of a started job; false after message 732 when one could
// not be drawn.
bool print_drawings(Print_job *job, const std::vector<Printed_drawing> &pages);
// A whole printout through a print job (target: the window printed, name:
// what is printed, offered as the file's name; pdf_path: the file, null to
// ask): on landscape pages when the first drawing is wider than high,
// unless the options turn every page. False when cancelled or not printed.
bool print_drawings(const std::vector<Printed_drawing> &pages, void *target, const char *name, const char *pdf_path);
bool print_drawing(const Draw_fn &draw, int width, int height, const char *pdf_path, const Graph_look &look);

// Writes a closed picture of width x height pixels to the file: a PDF by
// the ending .pdf, else a PNG image; the file is replaced as a whole.
// False when it cannot be written (nothing is reported).
bool write_picture_file(HANDLE picture, int width, int height, const char *path);

