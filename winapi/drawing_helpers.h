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

// A message box's parts placed in its client area: the icon (when it has
// one) at the top left, the text beside it (centred down the icon when the
// icon is taller), the buttons in a row at the bottom right; a margin
// around them all and between icon, text and buttons. The client area is
// as large as the parts need, so none is cut.
struct Box_part {
    int x, y, width, height;
};
struct Message_box_layout {
    Box_part icon, text;
    std::vector<Box_part> buttons;
    int width, height;  // the client area
};
constexpr int MESSAGE_BOX_MARGIN = 12, MESSAGE_BOX_BUTTON_GAP = 8;
Message_box_layout message_box_layout(Box_part icon, Box_part text, const std::vector<Box_part> &buttons);
// A message box's title: its caption, or, for a box given none, the name
// of the program that shows it (a title bar left empty says nothing of
// where the box comes from).
std::string message_box_title(const char *caption, const char *program);
