// Memory-DC canvases for the drawing tests: a white bitmap selected into a
// memory DC, read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include "winapi/gdi_internal.h"

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream &operator<<(std::ostream &out, const Rgb &c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}
constexpr Rgb White{255, 255, 255}, Black{0, 0, 0}, Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255};

struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    HBITMAP previous;
    Canvas(int width, int height) {
        dc = KestroCreateCompatibleDC(nullptr);
        bitmap = KestroCreateCompatibleBitmap(dc, width, height);
        previous = KestroSelectObject(dc, bitmap);
        KestroPatBlt(dc, 0, 0, width, height, WHITENESS);
    }
    ~Canvas() {
        KestroDeleteDC(dc);
        KestroDeleteObject(bitmap);
    }
    // The bitmap as drawn so far (taken out of the DC and put back).
    wxImage image() {
        memory_dc_select(dc_record(dc), nullptr);
        wxImage out = handle_as<BitmapObject>(bitmap, KIND_BITMAP)->wx_bitmap->ConvertToImage();
        memory_dc_select(dc_record(dc), bitmap);
        return out;
    }
    Rgb at(int x, int y) {
        wxImage i = image();
        return Rgb{i.GetRed(x, y), i.GetGreen(x, y), i.GetBlue(x, y)};
    }
};

inline Rgb pixel(const wxImage &i, int x, int y) { return Rgb{i.GetRed(x, y), i.GetGreen(x, y), i.GetBlue(x, y)}; }
inline bool is_dark(const Rgb &c) { return c.r + c.g + c.b < 300; }
