// The lookup editor's copy, paste and print: the labelled graph as a
// picture and the points as two tab-separated rows on the clipboard,
// points read back from clipboard text in columns or rows, and the
// labelled graph printed 8 cm square on one page.
#include <stdio.h>
#include <string.h>

#include <string>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/lookup_editor.h"
#include "dialogs/lookup_graph.h"
#include "dialogs/print_job.h"
#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "winapi/winapi_gdi.h"

namespace {

enum : int { MSG_OUTPUT_TITLE = 784, MSG_PASTE_ASK = 777, MSG_ORIGIN = 778, MSG_STEP = 779, MSG_NO_TEXT = 780 };
enum : int { ID_OUT_XMAX = 841, ID_OUT_XMIN = 842, ID_OUT_YMAX = 857, ID_OUT_YMIN = 858 };
// Side of the square picture in centimetres, shared by the clipboard picture and the printed page.
constexpr double PICTURE_CM = 8.0;

// Returns the item's text as the dialog holds it now, cut to 63 characters; the buffer starts
// empty.
std::string output_item(HWND dialog, int id) {
    char text[64] = "";
    get_dlg_item_text(dialog, id, text, sizeof text);
    return text;
}

// Returns the width in the DC's current font and, if asked, the height, so the layout follows
// screen, metafile or printer alike.
int width_of(HDC dc, const std::string &text, int *height = nullptr) {
    SIZE size{0, 0};
    text_extent(dc, text.c_str(), (int)text.size(), &size);
    if (height) *height = size.cy;
    return size.cx;
}

void draw(HDC dc, int x, int y, const std::string &text) { text_out(dc, x, y, text.c_str(), (int)text.size()); }

// The title at the top and the four scale labels round the plot; rect
// shrinks to the plot rectangle left for the graph.
void label_lookup_table(HWND dialog, HDC dc, RECT *rect) {
    // The editor's title: the lookup's name in its caption text.
    char title[512] = "";
    // Without an editor state the title stays empty; a long one is cut to fit the buffer.
    if (const Lookup_edit_state *s = lookup_editor_state())
        snprintf(title, sizeof title, fsid2str(MSG_OUTPUT_TITLE), s->name.c_str());
    int text_height = 0;
    const int title_width = width_of(dc, title, &text_height);
    // The heights below depend on this value, so a measurement of zero is replaced by 12 to keep
    // the rows apart.
    if (text_height <= 0) text_height = 12;
    KestroSetBkMode(dc, TRANSPARENT);
    draw(dc, rect->left + (rect->right - rect->left - title_width) / 2, rect->top, title);
    // Each edge moves inward to make room for labels. With a 302-pixel square, text 16 high, y
    // labels 30 wide and an "x" 7 wide, top becomes 24, left 44 and bottom 270; the right edge
    // stays.
    rect->top += text_height * 3 / 2;
    const std::string xmin = output_item(dialog, ID_OUT_XMIN), xmax = output_item(dialog, ID_OUT_XMAX);
    const std::string ymin = output_item(dialog, ID_OUT_YMIN), ymax = output_item(dialog, ID_OUT_YMAX);
    const int old_left = rect->left;
    const int widest_y = std::max(width_of(dc, ymin), width_of(dc, ymax));
    const int average = std::max(1, width_of(dc, "x"));
    // The limits here and on the next line leave the plot at least one unit wide and high when the
    // labels need more room than there is.
    rect->left = std::min(rect->right - 1, rect->left + widest_y + 2 * average);
    rect->bottom = std::max(rect->top + 1, rect->bottom - 2 * text_height);
    draw(dc, old_left, rect->top, ymax);
    draw(dc, old_left, rect->bottom - text_height, ymin);
    draw(dc, rect->left, rect->bottom + 1, xmin);
    draw(dc, rect->right - width_of(dc, xmax), rect->bottom + 1, xmax);
}

// Takes the rectangle by value: label_lookup_table shrinks this copy, and the graph is painted
// into what remains while the caller keeps its full square.
void labelled_graph(HWND dialog, HDC dc, RECT r, int marker) {
    const Lookup_edit_state *s = lookup_editor_state();
    label_lookup_table(dialog, dc, &r);
    if (s) paint_lookup_table(dc, *s, Plot_rect{r.left, r.top, r.right, r.bottom}, true, marker, EV.graph_div[0], EV.graph_div[1]);
}

}  // namespace

int lookup_copy(HWND dialog) {
    const Lookup_edit_state *s = lookup_editor_state();
    if (!s) return 0;
    // 8 cm at 96 dots per inch: 8 / 2.54 * 96 is 302.4, giving 302. The metafile frame below
    // counts in hundredths of a millimetre, so the same side is 8000 there.
    const int pixels = (int)(PICTURE_CM / 2.54 * 96 + 0.5);
    RECT frame{0, 0, (int)(PICTURE_CM * 1000), (int)(PICTURE_CM * 1000)};
    HDC dc = create_enh_meta_file(nullptr, nullptr, &frame);
    if (!dc) return 0;
    KestroSetWindowExtEx(dc, pixels, pixels, nullptr);
    labelled_graph(dialog, dc, RECT{0, 0, pixels, pixels}, 2);
    HANDLE picture = KestroCloseEnhMetaFile(dc);
    const std::string text = lookup_copy_text(s->x, s->y);
    // The extra byte holds the terminating zero that CF_TEXT requires.
    HGLOBAL block = KestroGlobalAlloc(0, text.size() + 1);
    if (block) memcpy(KestroGlobalLock(block), text.c_str(), text.size() + 1);
    int done = 0;
    if (KestroOpenClipboard(dialog)) {
        KestroEmptyClipboard();
        // Once the clipboard accepts a handle, the system owns it. Setting the variable to null
        // keeps the clean-up below from freeing it, while a refused handle, or both if the
        // clipboard did not open, is still freed here.
        if (picture && KestroSetClipboardData(CF_ENHMETAFILE, picture)) picture = nullptr, done++;
        if (block && KestroSetClipboardData(CF_TEXT, block)) block = nullptr, done++;
        KestroCloseClipboard();
    }
    if (picture) KestroDeleteEnhMetaFile(picture);
    if (block) KestroGlobalFree(block);
    // Success means both formats were placed; with only one on the clipboard the result is 0.
    return done == 2 ? 1 : 0;
}

int lookup_paste(HWND dialog) {
    Lookup_edit_state *s = lookup_editor_state();
    if (!s) return 0;
    std::string text;
    bool have = false;
    if (KestroOpenClipboard(dialog)) {
        if (HANDLE h = KestroGetClipboardData(CF_TEXT)) {
            // Copied into a string before the clipboard is closed, because the handle belongs to
            // the clipboard and may not be used afterwards.
            text = (const char *)KestroGlobalLock(h);
            have = true;
        }
        KestroCloseClipboard();
    }
    if (!have) {
        v_error(8, "%s", fsid2str(MSG_NO_TEXT));
        return 0;
    }
    // The question receives only the first 40 bytes. Up to the call of lookup_paste_points the
    // editor's points are untouched, so a "no" or an unusable layout changes nothing.
    if (!ask_yes_or_no(fsid2str(MSG_PASTE_ASK), text.substr(0, 40).c_str())) return 0;
    bool headings = false;
    const Paste_layout layout = lookup_paste_layout(text.c_str(), &headings);
    if (layout == PASTE_NONE) return 0;
    float origin = 0, step = 1;
    // Only a single row lacks x values, so only then are the origin and step asked for: origin 10
    // and step 5 give x values 10, 15, 20.
    if (layout == PASTE_ONE_ROW) {
        // A cancelled or empty answer keeps that value's default.
        if (char *a = _get_user_text(dialog, fsid2str(MSG_ORIGIN), "0", nullptr)) sscanf(a, "%g", &origin);
        if (char *a = _get_user_text(dialog, fsid2str(MSG_STEP), "1", nullptr)) sscanf(a, "%g", &step);
    }
    // The points are replaced first, as redo_ed_numbers comes after the change.
    lookup_paste_points(text.c_str(), layout, headings, origin, step, &s->x, &s->y);
    redo_ed_numbers(dialog);
    return 1;
}

int lookup_print(HWND dialog, const char *print_file) {
    if (!lookup_editor_state()) return 0;
    Print_job job;
    if (!start_print_job(&job, "Lookup", dialog, 'P', print_file)) return 0;
    // 8 cm square, centred on the page, the options' footer below it.
    const int size = (int)(PICTURE_CM / 2.54 * job.dpi + 0.5);
    const RECT r{(job.page_width - size) / 2, (job.page_height - size) / 2, (job.page_width + size) / 2,
                 (job.page_height + size) / 2};
    KestroStartPage(job.dc);
    // The marker is 0.05 cm in dots but at least 2: 600 dpi gives 11, while 72 dpi would give 1
    // and is raised to 2.
    labelled_graph(dialog, job.dc, r, std::max(2, (int)(0.05 / 2.54 * job.dpi)));
    mark_print(job, r);
    KestroEndPage(job.dc);
    return end_print_job(&job, true) ? 1 : 0;
}
