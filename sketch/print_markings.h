// The header and footer printed on the first page of a sketch view: the
// header text (which may name the view with "View:") centred a quarter
// inch from the top, and the footer text with the date and time a quarter
// inch from the left, one line and a quarter inch above the bottom.
#pragma once

#include <string>

#include "winapi/winapi.h"

// The header as printed: a text holding "View:" (either case) is cut one
// character after the colon and followed by a blank and the view's name;
// other texts are printed as they stand. Empty for no header.
std::string sketch_header_text(const char *header, const std::string &view_name);
// Draws the header (font slot 0 of the options) and the footer (slot 1):
// the footer text, then, with the date-stamp option, the date and time
// after twice the average character width. Page size and resolution in
// device units.
void print_sketch_markings(HDC dc, int page_width, int page_height, int dpi, const std::string &view_name);
