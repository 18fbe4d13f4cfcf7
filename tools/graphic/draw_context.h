// Drawing contexts: one record binds a device context of the window layer
// to the drawing state the program keeps itself (the brush it made, colour
// or monochrome, printing and export state, the fixed drawing size). They
// come from one pool of 30 records kept for the whole run; a full pool
// gives no context (reported), and every caller checks for that.
#pragma once

#include <stdint.h>

#include "winapi/winapi.h"

constexpr int DRAW_CONTEXT_POOL = 30;
// 729 (level 10) every drawing context is in use
constexpr int MSG_DCC_POOL_FULL = 729;

struct Draw_context {
    double y_scale = 0, x_scale = 0;
    HDC dc = nullptr;
    HDC target_dc = nullptr;        // text extents and fonts are taken from it
    PAINTSTRUCT paint{};
    HWND window = nullptr;
    HFONT created_font = nullptr;
    int32_t brush_colour = -1;      // -1: the stock brush
    HBRUSH created_brush = nullptr;
    int32_t print_offset[2] = {0, 0};
    int32_t fixed_size[2] = {0, 0};  // 0: the window's or the page's
    uint8_t colour_output = 1;
    uint8_t line_patterns = 0;
    uint8_t origin = 0;             // 0 given, 1 ReleaseDC of dc, 2 EndPaint, 3 ReleaseDC of target_dc
    uint8_t printing = 0;
    int8_t exporting = 0;           // negative while a transfer file is written
    uint8_t in_use = 0;
};

// A free record marked in use; null (message 729) when all are taken.
Draw_context *get_new_dcc();
// A context for drawing outside a paint: the window's DC when dc is null
// (given back on release), else dc; target the given one or dc. Null when
// no record or no DC could be had.
Draw_context *_v_get_dcc(HWND window, HDC dc, HDC target);
// A context for a paint of the window (BeginPaint ... EndPaint).
Draw_context *v_begin_paint(HWND window);
// Selects a solid brush of the colour (-1: the null brush) when it differs
// from the one selected; the brush made before is deleted.
void _v_set_dcc_brush(Draw_context *context, int32_t colour);
// Gives the context back: its DC as it came, its brush and font deleted,
// the record cleared and free again. Null is ignored.
void v_release_dcc(Draw_context *context);
// Records in use (for tests).
int dcc_in_use();
