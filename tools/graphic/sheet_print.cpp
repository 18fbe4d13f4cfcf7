// A spreadsheet window's grid on printed pages: the columns measured in the
// print font, the grid in strips down the pages, each strip the label
// column and the value columns that fit beside it.
#include <algorithm>

#include "dialogs/print_text.h"
#include "tools/graphic/sheet_window.h"

bool print_sheet(const std::string &title, const Sheet &sheet, bool transposed, void *target, const char *pdf_path) {
    Print_job job;
    if (!start_print_job(&job, title.c_str(), target, 'P', pdf_path)) return false;
    {
        Text_pages pages(&job);
        std::vector<int> colours;
        const std::vector<std::vector<std::string>> grid = sheet_grid(sheet, transposed, &colours);
        size_t columns = 0;
        for (const auto &row : grid) columns = std::max(columns, row.size());
        // Every column as wide as its widest text and a character between
        // them; the label column leaves room for one value column at least.
        const int gap = pages.char_width();
        Sheet_widths widths = sheet_fitted_widths(
            grid, [&pages, gap](const std::string &text) { return pages.text_width(text) + gap; }, gap,
            pages.width(), gap);
        widths.value = std::min(widths.value, pages.width() / 2);
        widths.label = std::min(widths.label, pages.width() - widths.value);
        const std::vector<Sheet_strip> strips =
            sheet_print_strips(std::max(0, (int)columns - 1), pages.width(), widths.label, widths.value);
        const Print_columns placed{widths.label, widths.value};
        pages.print(title, sheet_strip_lines(grid, strips, pages.lines_per_page(), TITLE_LINES), &placed);
    }
    return end_print_job(&job, true);
}
