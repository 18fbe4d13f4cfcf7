/*
 * Copies a rectangle of the X screen into packed 0xRRGGBB values over a connection of its own, and
 * measures how much of such a copy is strongly red.
 */
#include "tests/support/display_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

Display_pixels read_display(int x, int y, int width, int height) {
    Display_pixels out;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return out;
    const int screen = DefaultScreen(display);
    // XGetImage fails with BadMatch on a rectangle that leaves the screen, so it is clipped first:
    // x = -10 with width 50 gives 40 columns, starting at screen column 0.
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(x + width, DisplayWidth(display, screen));
    const int bottom = std::min(y + height, DisplayHeight(display, screen));
    if (right > left && bottom > top) {
        XImage *image = XGetImage(display, RootWindow(display, screen), left, top, (unsigned)(right - left),
                                  (unsigned)(bottom - top), AllPlanes, ZPixmap);
        if (image) {
            out.width = right - left;
            out.height = bottom - top;
            out.rgb.resize((size_t)out.width * out.height);
            for (int row = 0; row < out.height; row++)
                for (int col = 0; col < out.width; col++) {
                    const unsigned long p = XGetPixel(image, col, row);
                    // Dividing by the mask scales a channel to 0..255 without a shift: 15 of 31
                    // under mask 0xF800 gives 123. A zero mask gives 0.
                    const uint32_t r = (uint32_t)((p & image->red_mask) * 255 / std::max(1UL, image->red_mask));
                    const uint32_t g = (uint32_t)((p & image->green_mask) * 255 / std::max(1UL, image->green_mask));
                    const uint32_t b = (uint32_t)((p & image->blue_mask) * 255 / std::max(1UL, image->blue_mask));
                    out.rgb[(size_t)row * out.width + col] = (r << 16) | (g << 8) | b;
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return out;
}

double red_share(const Display_pixels &pixels) {
    // Nothing read, as when the area is off the screen, counts as no red and avoids dividing by
    // zero.
    if (pixels.rgb.empty()) return 0;
    size_t n = 0;
    for (uint32_t c : pixels.rgb) n += ((c >> 16) & 255) > 150 && ((c >> 8) & 255) < 60 && (c & 255) < 60;
    return (double)n / pixels.rgb.size();
}
