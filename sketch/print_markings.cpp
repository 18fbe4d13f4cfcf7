// Header and footer of printed sketch pages.
#include "sketch/print_markings.h"

#include <ctype.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "dialogs/global_options.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/print_job.h"
#include "runtime/globals.h"
#include "tools/graphic/dc_replay.h"
#include "tools/graphic/draw_styles.h"
#include "winapi/winapi_gdi.h"

namespace {

SIZE extent_of(HDC dc, const std::wstring &text) {
    SIZE size{0, 0};
    KestroGetTextExtentPoint32(dc, text.c_str(), (int)text.size(), &size);
    return size;
}

}  // namespace

// "My View: old" with the view Main becomes "My View: " plus a blank and "Main", so two blanks
// stand there. When the colon ends the text, nothing is cut and one blank separates the name.
std::string sketch_header_text(const char *header, const std::string &view_name) {
    std::string text = header ? header : "";
    for (size_t i = 0; i + 5 <= text.size(); i++) {
        if (strncasecmp(text.c_str() + i, "view:", 5) != 0) continue;
        text.resize(std::min(text.size(), i + 6));
        return text + " " + view_name;
    }
    return text;
}

void print_sketch_markings(HDC dc, int page_width, int page_height, int dpi, const std::string &view_name) {
    // Positions below count from the device origin, so an offset left by the drawing of the
    // diagram must not shift them.
    KestroSetViewportOrgEx(dc, 0, 0, nullptr);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, 0);
    const int quarter = dpi / 4;
    const std::string header = sketch_header_text(g_print_header, view_name);
    if (!header.empty()) {
        HFONT font = print_font(Option_fonts[0], dpi);
        // If no font can be made, the text is drawn in the DC's current font and there is nothing
        // to restore.
        HGDIOBJ old = font ? KestroSelectObject(dc, font) : nullptr;
        const std::wstring wide = wide_text(header.c_str());
        const SIZE size = extent_of(dc, wide);
        KestroTextOut(dc, (page_width - size.cx) / 2, quarter, wide.c_str(), (int)wide.size());
        if (font) {
            KestroSelectObject(dc, old);
            KestroDeleteObject(font);
        }
    }
    const std::string footer = EV.print_text ? EV.print_text : "";
    const std::string stamp = EV.print_opts[0] ? _setup_time_str(time(nullptr)) : std::string();
    if (footer.empty() && stamp.empty()) return;
    HFONT font = print_font(Option_fonts[1], dpi);
    HGDIOBJ old = font ? KestroSelectObject(dc, font) : nullptr;
    // Zeroed first, so that the minimums of 1 below apply if the metrics can't be read.
    tagKestroTEXTMETRIC metrics{};
    KestroGetTextMetrics(dc, &metrics);
    const int line = std::max(1, (int)metrics.tmHeight);
    // A page 3300 high at 300 dpi with a line of 50 puts the text's top at 3175.
    const int y = page_height - quarter - line;
    int x = quarter;
    if (!footer.empty()) {
        const std::wstring wide = wide_text(footer.c_str());
        KestroTextOut(dc, x, y, wide.c_str(), (int)wide.size());
        // x moves on only after a footer text, so a date stamp on its own starts at the left
        // margin.
        x += extent_of(dc, wide).cx + 2 * std::max(1, (int)metrics.tmAveCharWidth);
    }
    if (!stamp.empty()) {
        const std::wstring wide = wide_text(stamp.c_str());
        KestroTextOut(dc, x, y, wide.c_str(), (int)wide.size());
    }
    if (font) {
        KestroSelectObject(dc, old);
        KestroDeleteObject(font);
    }
}
