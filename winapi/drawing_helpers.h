// Decisions of the drawing half of the window layer that need no display:
// resource bitmaps to pixels, text metrics from measurements, the file
// dialogs' filter lists and the message boxes' buttons. Tests call them
// directly.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "winapi/winapi.h"

// A resource bitmap as width x height pixels, top row first, three bytes
// (red, green, blue) each; empty when the description is unusable.
// 1 bit: set is white; 4 and 8 bits index the palette (entries past the
// highest index take entry 0; 8-bit bitmaps with a highest index below 2
// are grey levels); 24 bits: red, green, blue in stored order.
std::vector<unsigned char> bitmap_to_rgb(const BMDATA_INFO &info);
// Bytes of one stored row (padded to 32 bits).
int32_t bitmap_row_bytes(int32_t width, int32_t bits_per_pixel);

// Text metrics from the measures of the 52 letters (width, height,
// descent, external leading) and of "MW".
tagKestroTEXTMETRIC text_metrics_from(int letters_width, int height, int descent, int leading, int mw_width);

// A wx wildcard from a Win32 filter list (pairs of NUL-ended texts, ended
// by an extra NUL), pairs in list order; the number of pairs in *pairs.
std::string wildcard_from_filter_list(const char *list, int *pairs);

// Which buttons a message-box type shows, in order, and which answer each
// gives; the first is the automatic answer.
struct Message_box_button {
    int wx_id;        // the wx button that shows it (wxID_OK, wxID_YES, ...)
    int answer;       // IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE
    const char *label;
};
std::vector<Message_box_button> system_box_buttons(UINT type);
// wx style bits of the buttons and the icon.
long message_box_wx_style(UINT type);
// The answer for the wx id a message box ended with (0 when none matches).
int message_box_answer(UINT type, int wx_id);
