// Text printing. See print_text.h.
#include "dialogs/print_text.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "winapi/winapi.h"

namespace {

constexpr int TAB_CHARS = 8;

// A text job: the printer, its inch in pixels, the printable width, the
// line pitch and the lines a page holds, and where the job stands.
struct Text_job {
    HDC dc = nullptr;
    HFONT font = nullptr;
    int dpi_x = 72, dpi_y = 72, width = 0, pitch = 1, per_page = 1, char_width = 1;
    int line = 0, pages = 0;
    std::string title, stamp;
};

int text_width(HDC dc, const std::wstring &w) {
    SIZE size{};
    KestroGetTextExtentPoint32(dc, w.c_str(), (int)w.size(), &size);
    return (int)size.cx;
}

// Starts a page and prints its header: the title (or the options' label),
// one "W" further the time stamp, the page number ending at the right margin.
void start_page(Text_job *j) {
    if (j->pages > 0) KestroEndPage(j->dc);
    KestroStartPage(j->dc);
    if (j->font) KestroSelectObject(j->dc, j->font);
    j->pages++;
    j->line = 0;
    const int y = j->dpi_y / 2;
    std::string head = !j->title.empty() ? j->title : EV.print_text ? EV.print_text : "";
    std::wstring w = wide_text(head.c_str());
    KestroTextOut(j->dc, j->dpi_x, y, w.c_str(), (int)w.size());
    if (!j->stamp.empty()) {
        int x = j->dpi_x + text_width(j->dc, w) + text_width(j->dc, L"W");
        std::wstring s = wide_text(j->stamp.c_str());
        KestroTextOut(j->dc, x, y, s.c_str(), (int)s.size());
    }
    char number[64];
    snprintf(number, sizeof number, fsid2str(MSG_PAGE_NUMBER), j->pages);
    std::wstring n = wide_text(number);
    KestroTextOut(j->dc, j->dpi_x + j->width - text_width(j->dc, n), y, n.c_str(), (int)n.size());
}

// One line at the job's next place, tabs taken to the next tab stop.
void print_line(Text_job *j, const std::string &line) {
    const int y = j->line * j->pitch + j->dpi_y, tab = TAB_CHARS * j->char_width;
    int x = 0;
    for (size_t start = 0;;) {
        size_t t = line.find('\t', start);
        size_t end = t == std::string::npos ? line.size() : t;
        if (end > start && x < j->width) {
            std::wstring w = wide_text(line.substr(start, end - start).c_str());
            KestroTextOut(j->dc, j->dpi_x + x, y, w.c_str(), (int)w.size());
            x += text_width(j->dc, w);
        }
        if (t == std::string::npos) break;
        x = (x / tab + 1) * tab;
        start = t + 1;
    }
    j->line++;
}

}  // namespace

std::vector<size_t> text_page_starts(const std::vector<std::string> &lines, int lines_per_page) {
    std::vector<size_t> starts;
    lines_per_page = std::max(1, lines_per_page);
    int on_page = lines_per_page;  // the first line opens a page
    for (size_t i = 0; i < lines.size(); i++) {
        const bool feed = !lines[i].empty() && lines[i][0] == '\f';
        if (on_page >= lines_per_page || (feed && i > 0)) {
            starts.push_back(i);
            on_page = 0;
        }
        on_page++;
    }
    if (starts.empty()) starts.push_back(0);
    return starts;
}

void print_text_pages(Print_job *job, const std::string &title, const std::vector<std::string> &lines) {
    Text_job j;
    j.dc = job->dc;
    j.title = title;
    j.stamp = job->stamp;
    j.dpi_x = j.dpi_y = std::max(72, job->dpi);
    tagKestroLOGFONT lf{};
    lf.lfHeight = -(j.dpi_y * 9 / 72);
    strcpy(lf.lfFaceName, "Monospace");
    j.font = KestroCreateFontIndirect(&lf);
    if (j.font) KestroSelectObject(j.dc, j.font);
    tagKestroTEXTMETRIC tm{};
    if (KestroGetTextMetrics(j.dc, &tm)) {
        j.pitch = std::max(1, (int)tm.tmHeight);
        j.char_width = std::max(1, (int)tm.tmAveCharWidth);
    }
    KestroSetBkMode(j.dc, TRANSPARENT);
    j.width = std::max(1, job->page_width - 2 * j.dpi_x);
    j.per_page = std::max(1, (job->page_height - 2 * j.dpi_y) / j.pitch);
    std::vector<size_t> starts = text_page_starts(lines, j.per_page);
    size_t next = 0;
    for (size_t i = 0; i < lines.size() || (i == 0 && j.pages == 0); i++) {
        if (next < starts.size() && starts[next] == i) {
            start_page(&j);
            next++;
        }
        if (i >= lines.size()) break;
        const std::string &line = lines[i];
        print_line(&j, !line.empty() && line[0] == '\f' ? line.substr(1) : line);
    }
    if (j.pages > 0) KestroEndPage(j.dc);
    KestroSelectObject(j.dc, KestroGetStockObject(SYSTEM_FONT));
    if (j.font) KestroDeleteObject(j.font);
}

bool print_text(const std::string &title, const std::vector<std::string> &lines, void *target, const char *pdf_path) {
    Print_job job;
    if (!start_print_job(&job, title.c_str(), target, 'P', pdf_path)) return false;
    print_text_pages(&job, title, lines);
    return end_print_job(&job, true);
}

std::vector<std::string> text_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}
