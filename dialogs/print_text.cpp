// Text printing. See print_text.h.
#include "dialogs/print_text.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tools/text/text_sheet.h"
#include "winapi/winapi.h"

namespace {

// Lays lines of text out on pages and prints them through a print job. Text_pages measures its
// font when it is made, so a caller can ask for widths and lines per page before printing; print
// then lets text_page_starts choose the page breaks and sends each line to print_line, opening
// pages as their first lines come up. The object draws on the job's device without owning it, so
// it must be gone before the job is ended. print_text runs that whole sequence for plain text.
constexpr int TAB_CHARS = 8;

int printed_extent(HDC dc, const std::wstring &w) {
    SIZE size{};
    KestroGetTextExtentPoint32(dc, w.c_str(), (int)w.size(), &size);
    return (int)size.cx;
}

}  // namespace

Text_pages::Text_pages(Print_job *job) : job_(job) {
    dpi_ = std::max(72, job->dpi);
    tagKestroLOGFONT lf{};
    lf.lfHeight = -(dpi_ * 9 / 72);
    strcpy(lf.lfFaceName, "Monospace");
    font_ = KestroCreateFontIndirect(&lf);
    // The font must be selected before the metrics are read, since the line pitch and the page's
    // line count follow from them.
    if (font_) KestroSelectObject(job->dc, font_);
    tagKestroTEXTMETRIC tm{};
    if (KestroGetTextMetrics(job->dc, &tm)) {
        pitch_ = std::max(1, (int)tm.tmHeight);
        char_width_ = std::max(1, (int)tm.tmAveCharWidth);
    }
    KestroSetBkMode(job->dc, TRANSPARENT);
    width_ = std::max(1, job->page_width - 2 * dpi_);
    // The inch at top and bottom is taken off first: a page 3300 units high at 300 dots an inch
    // with a pitch of 42 holds 2700 / 42, or 64 lines. At least one line is kept, so paging can go
    // forward.
    per_page_ = std::max(1, (job->page_height - 2 * dpi_) / pitch_);
}

Text_pages::~Text_pages() {
    // The stock font takes the place of the object's own, which can then be deleted. This uses the
    // job's device, so the device must still be open here.
    KestroSelectObject(job_->dc, KestroGetStockObject(SYSTEM_FONT));
    if (font_) KestroDeleteObject(font_);
}

int Text_pages::text_width(const std::string &text) const { return printed_extent(job_->dc, wide_text(text.c_str())); }

// Starts a page and prints its header: the title (or the options' label),
// one "W" further the time stamp, the page number ending at the right margin.
void Text_pages::start_page() {
    HDC dc = job_->dc;
    // The page before is closed only when the next one opens; print closes the last.
    if (pages_ > 0) KestroEndPage(dc);
    KestroStartPage(dc);
    if (font_) KestroSelectObject(dc, font_);
    pages_++;
    line_ = 0;
    const int y = dpi_ / 2;
    // The title wins over the options' label, which heads the page only when the title is empty.
    std::string head = !title_.empty() ? title_ : EV.print_text ? EV.print_text : "";
    std::wstring w = wide_text(head.c_str());
    KestroTextOut(dc, dpi_, y, w.c_str(), (int)w.size());
    if (!job_->stamp.empty()) {
        int x = dpi_ + printed_extent(dc, w) + printed_extent(dc, L"W");
        std::wstring s = wide_text(job_->stamp.c_str());
        KestroTextOut(dc, x, y, s.c_str(), (int)s.size());
    }
    char number[64];
    snprintf(number, sizeof number, fsid2str(MSG_PAGE_NUMBER), pages_);
    std::wstring n = wide_text(number);
    KestroTextOut(dc, dpi_ + width_ - printed_extent(dc, n), y, n.c_str(), (int)n.size());
}

// One line at the next place: centred, or its fields at the tab stops or in
// their columns.
void Text_pages::print_line(const std::string &line, bool centred, const Print_columns *columns) {
    HDC dc = job_->dc;
    const int y = line_ * pitch_ + dpi_, tab = TAB_CHARS * char_width_;
    // Counted before anything is drawn, so an empty line takes up its place too.
    line_++;
    if (centred) {
        std::wstring w = wide_text(line.c_str());
        KestroTextOut(dc, dpi_ + std::max(0, (width_ - printed_extent(dc, w)) / 2), y, w.c_str(), (int)w.size());
        return;
    }
    int x = 0;
    // Runs once for each field, empty ones included, and ends at the field with no tab after it.
    for (size_t start = 0, field = 0;; field++) {
        size_t t = line.find('\t', start);
        size_t end = t == std::string::npos ? line.size() : t;
        const std::string text = line.substr(start, end - start);
        if (columns) {
            // The column's room less half a character either side.
            x = field == 0 ? 0 : columns->first + (int)(field - 1) * columns->width;
            // With first 1200 and width 600, field 2 begins at 1200 + 600, or 1800. Half a
            // character is left free on both sides, so neighbouring fields do not touch.
            const int room = (field == 0 ? columns->first : columns->width) - char_width_;
            auto width_of = [dc](const std::wstring &s) { return printed_extent(dc, s); };
            std::wstring w = fit_cell_text(wide_text(text.c_str()), room, width_of);
            const int left = field > 0 && sheet_text_right_aligned(text) ? room - printed_extent(dc, w) : 0;
            if (x + left + printed_extent(dc, w) <= width_ + char_width_)
                KestroTextOut(dc, dpi_ + x + left + char_width_ / 2, y, w.c_str(), (int)w.size());
        } else if (end > start && x < width_) {
            // A field that begins inside the printable width is drawn whole; one that begins
            // beyond it is skipped, though the tabs are still followed.
            std::wstring w = wide_text(text.c_str());
            KestroTextOut(dc, dpi_ + x, y, w.c_str(), (int)w.size());
            x += printed_extent(dc, w);
        }
        if (t == std::string::npos) break;
        // Moves on at least one place, even from a tab stop: with stops every 160 units, both 160
        // and 170 lead to 320.
        if (!columns) x = (x / tab + 1) * tab;
        start = t + 1;
    }
}

void Text_pages::print(const std::string &title, const std::vector<std::string> &lines, const Print_columns *columns) {
    title_ = title;
    std::vector<std::string> all = {"", title, ""};
    static_assert(TITLE_LINES == 3, "the title between two empty lines");
    all.insert(all.end(), lines.begin(), lines.end());
    // The three title lines are paged with the rest, so the first page holds three fewer of the
    // caller's lines.
    std::vector<size_t> starts = text_page_starts(all, per_page_);
    size_t next = 0;
    for (size_t i = 0; i < all.size(); i++) {
        // The starts ascend and begin with 0, so a page is open before the first line is printed
        // and one index is enough to follow them.
        if (next < starts.size() && starts[next] == i) {
            start_page();
            next++;
        }
        const std::string &line = all[i];
        // The form feed has done its work in the paging and is dropped, so it is not drawn. Index
        // 1 is the title, the only centred line.
        print_line(!line.empty() && line[0] == '\f' ? line.substr(1) : line, i == 1, columns);
    }
    if (pages_ > 0) KestroEndPage(job_->dc);
}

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

bool print_text(const std::string &title, const std::vector<std::string> &lines, void *target, const char *pdf_path) {
    Print_job job;
    if (!start_print_job(&job, title.c_str(), target, 'P', pdf_path)) return false;
    // The temporary is destroyed at the end of this statement, which gives its font back before
    // end_print_job releases the device.
    Text_pages(&job).print(title, lines);
    return end_print_job(&job, true);
}

std::vector<std::string> text_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // Without a further line end the count is far too large, and substr stops at the end of
        // the text. A closing line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
        lines.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}
