// Memory-DC canvases read back as the toolkit's images, for drawing tests
// that compare with other toolkit images.
#pragma once

#include "tests/support/bare_app.h"
#include "winapi/gdi_internal.h"

struct Canvas : Memory_canvas {
    using Memory_canvas::Memory_canvas;
    // The bitmap as drawn so far.
    wxImage image() const {
        int w = 0, h = 0;
        unsigned char *bytes = kestro_dc_pixels(dc, &w, &h);
        if (!bytes) return wxImage();
        return wxImage(w, h, bytes);  // the image takes the bytes over
    }
};

inline Rgb pixel(const wxImage &i, int x, int y) { return Rgb{i.GetRed(x, y), i.GetGreen(x, y), i.GetBlue(x, y)}; }
