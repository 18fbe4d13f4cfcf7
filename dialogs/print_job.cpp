// The print job every printout goes through. See print_job.h.
#include "dialogs/print_job.h"

#include <langinfo.h>
#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "dialogs/common/file_dialog.h"
#include "dialogs/global_options.h"
#include "dialogs/option_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/text_forms.h"

// Carries a printout from the print options to a finished PDF document. start_print_job settles
// the options, the file and the paper, opens the device and fills the Print_job that the later
// calls read; the caller then draws its pages, scaled by printed_size and marked by mark_print,
// and end_print_job closes the document and releases the device. The options are read from the
// shared EV settings at each step, so a change made between two calls affects the next one. The
// paper list is built once and keeps its place, which lets the paper functions return references
// into it.
const std::vector<Print_paper> &print_papers() {
    static const std::vector<Print_paper> papers = {
        {"A4", PAPER_A4, 210, 297},          {"US Letter", PAPER_LETTER, 215.9, 279.4},
        {"A3", PAPER_A3, 297, 420},          {"US Legal", PAPER_LEGAL, 215.9, 355.6},
        {"A5", PAPER_A5, 148, 210},
    };
    return papers;
}

// A side may differ by less than 3 mm, and the sheet may be given either way round: 279 x 216
// matches US Letter (215.9 x 279.4) through the second test. The first paper that fits wins, and
// the fallback relies on A4 being first in the list.
const Print_paper &paper_of_size(double width_mm, double height_mm) {
    for (const Print_paper &p : print_papers())
        if ((fabs(p.width_mm - width_mm) < 3 && fabs(p.height_mm - height_mm) < 3) ||
            (fabs(p.width_mm - height_mm) < 3 && fabs(p.height_mm - width_mm) < 3))
            return p;
    return print_papers()[0];
}

const Print_paper &default_paper() {
    // The page size of the user's locale, read without changing the
    // program's own locale; read at each call, as cheap as it is. The sizes
    // are words of 32 bits: the pointer the C library answers with holds
    // one in its low half only.
    double width = 210, height = 297;
    // The empty name takes the locale from the user's environment. If it cannot be made, the A4
    // size set above stays.
    if (locale_t l = newlocale(LC_PAPER_MASK, "", (locale_t)0)) {
        width = (double)(uint32_t)(uintptr_t)nl_langinfo_l(_NL_PAPER_WIDTH, l);
        height = (double)(uint32_t)(uintptr_t)nl_langinfo_l(_NL_PAPER_HEIGHT, l);
        freelocale(l);
    }
    return paper_of_size(width, height);
}

double paper_inches(double mm) { return floor(mm / 25.4 * 100 + 0.5) / 100; }

const Print_paper &chosen_paper() {
    // The name is compared without regard to case; a name that matches no paper falls through to
    // the locale's paper.
    if (EV.printer_name && *EV.printer_name)
        for (const Print_paper &p : print_papers())
            if (strcasecmp(p.name, EV.printer_name) == 0) return p;
    return default_paper();
}

bool print_landscape(char window_choice) {
    // Only the two lowest bits hold the orientation, so other bits in this option do not disturb
    // it. The window's own choice counts for 0 alone.
    switch (EV.print_opts[2] & 3) {
    case 1: return true;
    case 0: return window_choice == 'L' || window_choice == 'l';
    default: return false;
    }
}

std::string time_stamp_text(const char *ctime_text) {
    std::string t = ctime_text ? ctime_text : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    // The fixed offsets below need the full 24 characters of a ctime text: the date in 0 to 9, the
    // hour at 11, the minute at 14 and the year at 20. A shorter text is returned as it is.
    if (t.size() < 24) return t;
    int hour = atoi(t.c_str() + 11), minute = atoi(t.c_str() + 14), year = atoi(t.c_str() + 20);
    char tail[64];
    if (hour < 12) snprintf(tail, sizeof tail, ", %d %d:%2.2dAM", year, hour, minute);
    else snprintf(tail, sizeof tail, ", %d %d:%2.2dPM", year, hour > 12 ? hour - 12 : hour, minute);
    return t.substr(0, 10) + tail;
}

std::string _setup_time_str(time_t now) {
    char buf[64];
    struct tm tm_now;
    if (!localtime_r(&now, &tm_now) || !asctime_r(&tm_now, buf)) return std::string();
    return time_stamp_text(buf);
}

HDC printer_dc(char window_choice) { return create_printer_dc(chosen_paper().paper, print_landscape(window_choice)); }

bool start_print_job(Print_job *job, const char *name, void *target, char window_choice, const char *pdf_path,
                     bool options_asked) {
    *job = Print_job();
    // The options come before the file and the device, so that what the user changes there already
    // holds when the paper and orientation are read. Any answer but 1 cancels the job.
    if (!options_asked && EV.print_opts[1] && _print_options(target) != 1) return false;
    job->path = pdf_path ? pdf_path : ask_print_file(name);
    if (job->path.empty()) return false;
    job->named_by_user = !pdf_path;
    job->dc = printer_dc(window_choice);
    if (!job->dc) {
        v_error(8, "%s", fsid2str(MSG_PRINT_FAILED));
        return false;
    }
    DOCINFO doc{sizeof(DOCINFO), "Kestro", job->path.c_str()};
    if (KestroStartDoc(job->dc, &doc) <= 0) {
        // The device is released and cleared here, so a later end_print_job on this job finds no
        // device and returns false.
        KestroDeleteDC(job->dc);
        job->dc = nullptr;
        v_error(8, "%s", fsid2str(MSG_PRINT_START_FAILED));
        return false;
    }
    // A resolution the device does not give counts as 72 dots an inch.
    job->dpi = KestroGetDeviceCaps(job->dc, LOGPIXELSY);
    if (job->dpi < 1) job->dpi = 72;
    job->page_width = KestroGetDeviceCaps(job->dc, HORZRES);
    job->page_height = KestroGetDeviceCaps(job->dc, VERTRES);
    job->label = EV.print_text ? EV.print_text : "";
    // Taken once for the whole job, so every page carries the same time.
    if (EV.print_opts[0]) job->stamp = _setup_time_str(time(nullptr));
    KestroSetBkMode(job->dc, TRANSPARENT);
    return true;
}

bool end_print_job(Print_job *job, bool say_where) {
    if (!job->dc) return false;
    // The document must be ended while the device still exists; the device is then released
    // whether or not that succeeded.
    const bool ended = KestroEndDoc(job->dc) > 0;
    KestroDeleteDC(job->dc);
    job->dc = nullptr;
    if (!ended) v_error(8, fsid2str(MSG_PRINT_END_FAILED), 0);
    else if (say_where && job->named_by_user) v_error(6, fsid2str(MSG_PRINTED_TO), job->path.c_str());
    return ended;
}

void printed_size(const Print_job &job, int width, int height, int *out_width, int *out_height) {
    // The scaling bits are tried in order: 16 the percentage, 8 the whole room, then 1 and 2 the
    // typed width and height, in inches. A percentage of 5 or less is passed over and the next
    // bits decide. A side that no bit covers keeps its own size.
    const unsigned bits = EV.size_options[2];
    // One inch is taken off each dimension in all. A page of 612 x 792 at 72 dots an inch leaves
    // 540 x 720, so a drawing of 800 x 400 at 50 percent prints as 400 x 200. Each side is limited
    // on its own and is at least 1.
    const int room_w = std::max(1, job.page_width - job.dpi), room_h = std::max(1, job.page_height - job.dpi);
    double w = width, h = height;
    if ((bits & 16) && g_print_percent > 5) {
        w = w * g_print_percent / 100;
        h = h * g_print_percent / 100;
    } else if (bits & 8) {
        w = room_w;
        h = room_h;
    } else {
        if ((bits & 1) && EV.print_dimensions[0] > 0) w = EV.print_dimensions[0] * job.dpi;
        if ((bits & 2) && EV.print_dimensions[1] > 0) h = EV.print_dimensions[1] * job.dpi;
    }
    *out_width = std::max(1, std::min((int)w, room_w));
    *out_height = std::max(1, std::min((int)h, room_h));
}

HFONT print_font(const Font_desc &f, int dpi) {
    tagKestroLOGFONT lf{};
    // A negative height asks for the character height without the extra leading. A size of 0
    // counts as 10 points: at 300 dots an inch that is 10 * 300 / 72, or 41 units.
    lf.lfHeight = -std::max(1, (f.point_size ? f.point_size : 10) * dpi / 72);
    lf.lfWeight = (f.style & 1) ? 700 : 400;
    lf.lfItalic = (f.style & 2) ? 1 : 0;
    lf.lfUnderline = (f.style & 4) ? 1 : 0;
    lf.lfStrikeOut = (f.style & 8) ? 1 : 0;
    // The length is bounded by the array, so a face name that fills it without a closing zero is
    // still read within it.
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%.*s", (int)strnlen(f.face, sizeof f.face), f.face);
    return KestroCreateFontIndirect(&lf);
}

void mark_print(const Print_job &job, const RECT &drawing) {
    if (!job.dc || (job.label.empty() && job.stamp.empty())) return;
    // The drawing may have moved the origin; the footer is placed from the page's own corner.
    KestroSetViewportOrgEx(job.dc, 0, 0, nullptr);
    HFONT font = print_font(Option_fonts[1], job.dpi);
    HGDIOBJ old = font ? KestroSelectObject(job.dc, font) : nullptr;
    tagKestroTEXTMETRIC metrics{};
    KestroGetTextMetrics(job.dc, &metrics);
    const int line = std::max(1, (int)metrics.tmHeight), gap = 2 * std::max(1, (int)metrics.tmAveCharWidth);
    // At 300 dots an inch the margins come to 12 units at the bottom and 35 at the left.
    int bottom = job.page_height - (int)lround(0.1 / 2.54 * job.dpi), x = (int)lround(0.3 / 2.54 * job.dpi);
    if (EV.print_opts[3] == 0) {
        // Text is drawn from bottom - line, so this puts its top at the drawing's lower edge. The
        // smaller value is kept, so a drawing that reaches far down cannot push the footer below
        // its usual place.
        bottom = std::min(bottom, (int)drawing.bottom + line);
        x = std::max(x, (int)drawing.left);
    }
    KestroSetBkMode(job.dc, TRANSPARENT);
    KestroSetTextColor(job.dc, 0);
    for (const std::string *text : {&job.label, &job.stamp}) {
        if (text->empty()) continue;
        const std::wstring wide = wide_text(text->c_str());
        KestroTextOut(job.dc, x, bottom - line, wide.c_str(), (int)wide.size());
        SIZE size{};
        KestroGetTextExtentPoint32(job.dc, wide.c_str(), (int)wide.size(), &size);
        x += size.cx + gap;
    }
    if (font) {
        // The former font goes back first, because a font must not be deleted while the device has
        // it selected.
        KestroSelectObject(job.dc, old);
        KestroDeleteObject(font);
    }
}
