// The window layer's application for the output tools' tests that draw on
// the display's devices: started once per test program, taking its turn on
// the display; and images read back as pixels.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/display_lock.h"
#include "winapi/winapi.h"

class Graph_app : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        static char name[] = "graph-tests";
        static char *argv[] = {name, nullptr};
        Kestro_app_hooks hooks{};
        hooks.win_main = [](intptr_t, int, const char *) { return 1; };
        kestro_set_app_hooks(&hooks);
        int started = 0;
        for (int attempt = 0; attempt < 10 && !started; attempt++) {
            started = kestro_app_start(1, argv);
            if (!started) usleep(300000);
        }
        ASSERT_EQ(started, 1);
    }
    void TearDown() override { kestro_app_stop(); }
};

struct Rgb {
    int r, g, b;
};

// Pixels of a drawing, top row first.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool ok() const { return width > 0 && height > 0; }
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {255, 255, 255};
        const unsigned char *p = &rgb[((size_t)y * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Takes over the bytes the window layer handed out (and frees them).
inline Image image_of(unsigned char *bytes, int width, int height) {
    Image image;
    if (!bytes) return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(bytes, bytes + (size_t)width * height * 3);
    free(bytes);
    return image;
}

inline Image read_png(const std::string &path) {
    int w = 0, h = 0;
    unsigned char *bytes = kestro_read_png(path.c_str(), &w, &h);
    return image_of(bytes, w, h);
}

// A memory DC drawing on a white bitmap of the given size.
struct Memory_canvas {
    HDC dc;
    HBITMAP bitmap;
    Memory_canvas(int width, int height) {
        dc = KestroCreateCompatibleDC(nullptr);
        bitmap = KestroCreateCompatibleBitmap(dc, width, height);
        KestroSelectObject(dc, bitmap);
        KestroPatBlt(dc, 0, 0, width, height, WHITENESS);
    }
    ~Memory_canvas() {
        KestroDeleteDC(dc);
        KestroDeleteObject(bitmap);
    }
    Image image() const {
        int w = 0, h = 0;
        unsigned char *bytes = kestro_dc_pixels(dc, &w, &h);
        return image_of(bytes, w, h);
    }
};

inline bool is_dark(const Rgb &c) { return c.r + c.g + c.b < 300; }
// The first plot colour (blue), also where antialiasing lightened it.
inline bool is_blue(const Rgb &c) { return c.b > 150 && c.b - c.r > 60 && c.b - c.g > 60; }
