// Pixels of the display as it stands now, read from the X server. The
// toolkit's screen context reads the root window through a surface it
// keeps, which can hand back what the display showed at an earlier read
// (a second copy of a screen came back with windows long closed).
#include "winapi/gdi_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/image.h>

#include <algorithm>

namespace {

// The share of full intensity a channel of the pixel holds, as 0..255.
unsigned char channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) shift++;
    const unsigned long top = mask >> shift;
    return (unsigned char)(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

wxBitmap read_display_pixels(int x, int y, int width, int height) {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return wxBitmap();
    const int screen = DefaultScreen(display);
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(x + width, DisplayWidth(display, screen));
    const int bottom = std::min(y + height, DisplayHeight(display, screen));
    wxImage out;
    if (right > left && bottom > top) {
        XImage *image = XGetImage(display, RootWindow(display, screen), left, top, (unsigned)(right - left),
                                  (unsigned)(bottom - top), AllPlanes, ZPixmap);
        if (image) {
            // Parts of the rectangle off the display stay white.
            out.Create(width, height);
            out.SetRGB(wxRect(0, 0, width, height), 255, 255, 255);
            for (int row = 0; row < bottom - top; row++)
                for (int col = 0; col < right - left; col++) {
                    const unsigned long p = XGetPixel(image, col, row);
                    out.SetRGB(left - x + col, top - y + row, channel(p, image->red_mask),
                               channel(p, image->green_mask), channel(p, image->blue_mask));
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return out.IsOk() ? wxBitmap(out) : wxBitmap();
}
