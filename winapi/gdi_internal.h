// The records behind device-context and drawing-object handles, shared by
// the drawing files of the window layer.
#pragma once

#include "winapi/wx_internal.h"

#include <wx/dcgraph.h>
#include <wx/dcmemory.h>

class Cairo_target;

// A device context: one wx DC and what the program selected into it.
struct tag_dc {
    ObjectHeader header;
    wxDC *dc;
    wxDCOverlay *overlay;
    HWND owner;
    HFONT font;
    HPEN pen;
    HBRUSH brush;
    HBITMAP bitmap;
    int32_t x, y;  // current position
    int32_t viewport_x, viewport_y, viewport_cx, viewport_cy;
    int32_t window_x, window_y, window_cx, window_cy;
    uint8_t not_owned;
    uint8_t memory;
    uint8_t metafile;
    uint8_t printer;
    uint8_t overlay_dc;
    Cairo_target *target;  // printer and picture DCs: the cairo surface they draw on
    int32_t ppi;           // printer DCs: the device resolution
};

inline tag_dc *dc_record(HDC dc) { return handle_as<tag_dc>(dc, KIND_DC); }

struct FontObject {
    ObjectHeader header;
    int32_t escapement;
    wxFont *font;
};
struct BitmapObject {
    ObjectHeader header;
    int32_t info[7];
    BITMAP bitmap;
    wxBitmap *wx_bitmap;
};
struct BrushObject {
    ObjectHeader header;
    wxBrush *brush;
    uint8_t stock;
};
struct PenObject {
    ObjectHeader header;
    wxPen *pen;
    uint8_t stock;
};
struct CursorObject {
    ObjectHeader header;
    wxCursor *cursor;
    uint8_t stock;
};
struct IconObject {
    ObjectHeader header;
    wxIconBundle *icons;
};
struct RegionObject {
    ObjectHeader header;
    int32_t x, y, width, height;
};

inline wxColour colour_of(COLORREF c) { return wxColour(c & 255, (c >> 8) & 255, (c >> 16) & 255); }
inline COLORREF colorref_of(const wxColour &c) { return RGB(c.Red(), c.Green(), c.Blue()); }

// The window's shared client or paint DC, a screen DC, or a record over
// the given wx DC (not owned); and its release.
HDC kestro_get_dc_raw(HWND window, int paint, wxDC *given);
int kestro_release_dc_raw(HWND window, HDC dc);
// A DC record over a wx DC; owned: the record deletes it on release.
HDC dc_wrap(wxDC *dc, bool owned);
// The wx bitmap a DC record has selected (memory DCs), or NULL.
wxBitmap *dc_selected_bitmap(const tag_dc *d);
// The display's pixels in the rectangle of screen coordinates, as they
// stand now (an empty bitmap when the display cannot be read).
wxBitmap read_display_pixels(int x, int y, int width, int height);
// Memory DCs keep their selected bitmap in wx for drawing; these put it in
// and take it out around operations that need the bitmap on its own.
void memory_dc_select(tag_dc *d, HBITMAP bitmap);
// A cursor's picture from its AND and XOR planes (grey is transparent),
// with its hot spot as image options; invalid for unusable sizes.
wxImage cursor_image(int hot_x, int hot_y, int width, int height, const void *and_plane, const void *xor_plane);
int vertical_screen_resolution();
// The system's normal font; with no application (pictures drawn headless)
// the system cannot be asked, and a plain sans-serif font of the same size
// stands in.
wxFont default_font();

// A cairo surface with a wx DC drawing on it (printer and picture DCs).
class Cairo_target {
public:
    virtual ~Cairo_target();
    wxDC *dc = nullptr;
    struct _cairo *cr = nullptr;
    struct _cairo_surface *surface = nullptr;
    double page_width = 0, page_height = 0;  // points
    // Draws on the surface (taken over) at scale; false when cairo or wx refuse.
    // The DC's size in device pixels is the page at the given resolution.
    bool open_on(struct _cairo_surface *s, double scale, int ppi);
    void close_context();
    // Ends the context and the surface; targets whose surface writes into
    // their own members call it in their destructor, before those go.
    void release_surface();
};
// A DC record drawing on the target through the surface (both taken over)
// at the given scale and resolution; NULL (the target deleted) on failure.
HDC target_dc(Cairo_target *target, struct _cairo_surface *surface, double scale, int ppi);
// A cairo write function appending to the std::string given as closure.
int cairo_append_to_string(void *closure, const unsigned char *data, unsigned int length);

// The printer DC's document: a PDF file, one page per StartPage/EndPage.
bool print_target_start_doc(tag_dc *d, const char *name, const char *output);
bool print_target_page(tag_dc *d, bool start);
bool print_target_end_doc(tag_dc *d);
