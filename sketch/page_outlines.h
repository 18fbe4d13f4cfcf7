// Page outlines over a sketch: dotted lines where printing would start a
// new page, so that a diagram can be laid out to print well.
#pragma once

#include <vector>

#include "winapi/winapi.h"

struct Sketch_frame;

// A printed page in diagram units: the printer's page less half an inch
// of margin on each side (diagram units are printer pixels when
// printing); without a printer (dpi 0 or less) 7.2 by 9.7 inches at the
// screen's resolution.
struct Page_size {
    int width = 0, height = 0;
};
Page_size sketch_page_size(int printer_width, int printer_height, int printer_dpi, int screen_dpi);

// The window positions (0 .. extent - 1) of the page edges of pages
// page_pixels long, counted from diagram position 0, for a window whose
// scroll origin is origin: from the last page edge at or before the
// origin on. None for a page of no length.
std::vector<int> page_outline_positions(int page_pixels, int origin, int extent);

// The page of the program's printer (made once and kept).
Page_size printer_page();
// Draws the outlines over a sketch window's drawing (nothing in
// application mode or while the outlines are off).
void draw_page_outlines(Sketch_frame *s, HDC dc);
