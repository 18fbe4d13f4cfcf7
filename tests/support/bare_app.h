// Test support for tests that draw or open windows in their own process:
// the window layer's application started on its turn at the display, the
// bare application (no windows of its own) as a test environment, event
// pumping with a time-out, and drawings and PDF pages read back as pixels.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/threads.h"
#include "tests/support/display_lock.h"
#include "tests/support/screenshot.h"
#include "winapi/winapi.h"
#include "winapi/winapi_gdi.h"

// A modal window the test leaves open with nobody to answer it (a question
// asked where none was expected, a dialog whose driver missed it) is closed
// after this long and fails the test at once, rather than holding the run
// until ctest's time-out.
constexpr int MODAL_LIMIT_MS = 20000;

inline void fail_unanswered_modal(const char *title, const char *texts) {
    screenshot("unanswered-modal", 0);
    ADD_FAILURE() << "a modal window stayed open " << MODAL_LIMIT_MS / 1000 << " s with nobody to answer it: \""
                  << title << "\" (" << texts << "); closed as its Cancel would";
}

// Starts the application with the hooks already set; 1 when it runs. A
// display busy with another client's arrival can refuse a connection for
// a moment: tries again before giving up.
inline int start_app_on_display(const char *program_name) {
    static std::string name;
    static char *argv[] = {nullptr, nullptr};
    name = program_name;
    argv[0] = name.data();
    kestro_set_modal_limit(MODAL_LIMIT_MS, fail_unanswered_modal);
    int started = 0;
    for (int attempt = 0; attempt < 10 && !started; attempt++) {
        started = kestro_app_start(1, argv);
        if (!started) usleep(300000);
    }
    return started;
}

// Pumps events until cond holds; false after the time-out.
inline bool pump_until(const std::function<bool()> &cond, int timeout_ms = 5000) {
    return kestro_app_pump_until([](void *c) { return (*(const std::function<bool()> *)c)() ? 1 : 0; },
                                 (void *)&cond, timeout_ms) == 1;
}

// Pumps events for ms milliseconds; false as soon as cond does not hold
// (a state that must last, not only come: looked at all along).
inline bool holds_for(const std::function<bool()> &cond, int ms) {
    return !pump_until([&] { return !cond(); }, ms) && cond();
}

// Sends again until done holds: an event sent before the window can take
// it (a key before the window has the keyboard, a click before it is
// placed) is lost, so send runs, done is waited for retry_ms, and send runs
// again while the time-out lasts. done's last answer.
inline bool send_until(const std::function<void()> &send, const std::function<bool()> &done, int timeout_ms,
                       int retry_ms = 3000) {
    for (int waited = 0; waited < timeout_ms; waited += retry_ms) {
        send();
        if (pump_until(done, retry_ms)) return true;
    }
    return done();
}

// Waits until a new window stands still on the screen: the window manager
// places a frame a moment after it maps, and the window layer puts back a
// frame it misplaced, so a click aimed or a place measured before then can miss it.
inline bool wait_until_placed(HWND window, int still_ms = 300, int timeout_ms = 5000) {
    POINT last{-(1 << 20), 0};
    int since = 0;
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        POINT p{0, 0};
        if (!KestroClientToScreen(window, &p)) return false;
        since = (p.x == last.x && p.y == last.y) ? since + 20 : 0;
        if (since >= still_ms) return true;
        last = p;
        kestro_app_pump(20);
    }
    return false;
}

// For a scenario driven step by step from idle calls: whether a window has
// stood still on the screen for a while. A window manager places a new
// window a moment after it maps (and the window layer may put it back), so
// a click aimed before then can miss it.
struct Stillness {
    HWND window = nullptr;
    POINT last{};
    long long since = 0;
    bool still_for(HWND w, long long now_ms, int ms) {
        POINT p{0, 0};
        KestroClientToScreen(w, &p);
        if (w != window || p.x != last.x || p.y != last.y) {
            window = w;
            last = p;
            since = now_ms;
            return false;
        }
        return now_ms - since >= ms;
    }
};

// The application with no windows of its own, for tests that draw on the
// display's devices; with_mutexes also makes the program's mutexes, with
// the test's thread as the UI thread.
class Bare_app : public ::testing::Environment {
public:
    explicit Bare_app(const char *program_name, bool with_mutexes = false)
        : name_(program_name), with_mutexes_(with_mutexes) {}
    void SetUp() override {
        take_display();
        Kestro_app_hooks hooks{};
        hooks.win_main = [](intptr_t, int, const char *) { return 1; };
        kestro_set_app_hooks(&hooks);
        ASSERT_EQ(start_app_on_display(name_.c_str()), 1);
        if (with_mutexes_) setup_mutex();
    }
    void TearDown() override { kestro_app_stop(); }

private:
    std::string name_;
    bool with_mutexes_;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream &operator<<(std::ostream &out, const Rgb &c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}
constexpr Rgb White{255, 255, 255}, Black{0, 0, 0}, Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255};

inline bool is_dark(const Rgb &c) { return c.r + c.g + c.b < 300; }
// The first plot colour (blue), also where antialiasing lightened it.
inline bool is_blue(const Rgb &c) { return c.b > 150 && c.b - c.r > 60 && c.b - c.g > 60; }

// Pixels of a drawing, top row first; white outside.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool ok() const { return width > 0 && height > 0; }
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return White;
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

inline Rgb pixel(const Image &image, int x, int y) { return image.at(x, y); }

// Standard output of one of the tests' own command lines.
inline std::string command_output(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// A field of pdfinfo's report on the PDF file ("Pages", "Page size"), its
// value trimmed; empty when the report has no such field.
inline std::string pdf_field(const std::string &pdf, const std::string &name) {
    std::istringstream report(command_output("pdfinfo '" + pdf + "'"));
    std::string line;
    while (std::getline(report, line)) {
        if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
        size_t start = line.find_first_not_of(' ', name.size() + 1);
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

// Page page of the PDF file rendered by pdftoppm at dpi dots per inch.
inline Image pdf_page(const std::string &pdf, int page, int dpi) {
    std::string png = pdf + "-page";
    std::string command = "pdftoppm -png -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) +
                          " -l " + std::to_string(page) + " '" + pdf + "' '" + png + "'";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    Image image = read_png(png + ".png");
    remove((png + ".png").c_str());
    return image;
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
    Memory_canvas(const Memory_canvas &) = delete;
    Memory_canvas &operator=(const Memory_canvas &) = delete;
    // The bitmap as drawn so far.
    Image image() const {
        int w = 0, h = 0;
        unsigned char *bytes = kestro_dc_pixels(dc, &w, &h);
        return image_of(bytes, w, h);
    }
    Rgb at(int x, int y) const { return image().at(x, y); }
};
