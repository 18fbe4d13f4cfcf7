// Views drawn into pictures with no window: the clipboard copy of a sketch
// window and the headless driver's pictures of a model's views.
#include "sketch/sketch_picture.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tools/graphic/graph_picture.h"

namespace {

// Paints the whole picture area in the view's background, before any object is drawn over it.
void fill_page(HDC dc, int width, int height, uint32_t colour) {
    HBRUSH b = KestroCreateSolidBrush(colour);
    KestroSelectObject(dc, b);
    KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    // With a null pen the rectangle comes out one pixel short on the right and at the bottom, so
    // one is added to each side to cover the full area.
    KestroRectangle(dc, 0, 0, width + 1, height + 1);
    // The stock brush and pen go back in first, because a brush still selected into the device
    // context must not be deleted.
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    KestroDeleteObject(b);
}

}  // namespace

// Grows the bounds of all items by m on each side. With a text height of 12, m is 16, so items
// from x = 10 to 110 give left = -6 and width = 132. When it returns false, *area is left as it
// was.
bool whole_sketch_area(const Sketch_window &w, const Sketch_options &opt, Sketch_area *area) {
    Sketch_bounds b = view_bounds(w.items);
    if (b.max_x <= b.min_x || b.max_y <= b.min_y) return false;
    // Room for texts standing beside words at the edges.
    const int m = opt.text_height + 4;
    *area = Sketch_area{b.min_x - m, b.min_y - m, b.max_x - b.min_x + 2 * m, b.max_y - b.min_y + 2 * m, false};
    return true;
}

// The painter keeps pointers to w and opt, not copies, so both must outlive it. The clip limits
// are filled in even when a.clip is false.
Sketch_painter sketch_area_painter(const Sketch_window &w, const Sketch_options &opt, HDC dc, const Sketch_area &a) {
    Sketch_painter p;
    p.dc = dc;
    p.w = &w;
    p.opt = &opt;
    p.map.printing = true;
    p.map.origin_x = a.left;
    p.map.origin_y = a.top;
    p.clip = a.clip;
    p.clip_left = a.left;
    p.clip_top = a.top;
    p.clip_right = a.left + a.width;
    p.clip_bottom = a.top + a.height;
    return p;
}

HANDLE sketch_area_picture(const Sketch_window &w, const Sketch_options &opt, const Sketch_area &a) {
    if (a.width <= 0 || a.height <= 0) return nullptr;
    // 0.01 mm per screen pixel at 96 pixels to the inch.
    RECT frame{0, 0, (int)((long)a.width * 2540 / 96), (int)((long)a.height * 2540 / 96)};
    HDC dc = create_enh_meta_file(nullptr, nullptr, &frame);
    if (!dc) return nullptr;
    KestroSetWindowExtEx(dc, a.width, a.height, nullptr);
    fill_page(dc, a.width, a.height, sketch_background(w));
    draw_sketch(sketch_area_painter(w, opt, dc, a));
    // Closing the metafile ends the use of dc and yields the picture handle, which now belongs to
    // the caller.
    return KestroCloseEnhMetaFile(dc);
}

// A name wins over a number, so a view named "2" is found before the second slot. Unnamed slots
// cannot be chosen but still count: with the names "A", "", "B", the text "3" gives slot 2 and "2"
// gives -1.
int find_sketch_view(Block_slot st, const std::string &text) {
    const std::vector<std::string> names = sketch_view_names(st);
    for (size_t k = 0; k < names.size(); k++)
        if (!names[k].empty() && names[k] == text) return (int)k;
    char *end = nullptr;
    long number = text.empty() ? 0 : strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "2x" stops at the x and is refused. An empty text leaves
    // end null and fails here as well.
    if (end && !*end && number >= 1 && number <= (long)names.size() && !names[(size_t)number - 1].empty())
        return (int)number - 1;
    return -1;
}

bool write_view_picture(const Sketch_window &w, const Sketch_options &opt, const char *path, std::string *error) {
    error->clear();
    Sketch_area area;
    // An empty view returns false with no error text, and write_sketch_picture uses that to tell
    // it from a failed write.
    if (!whole_sketch_area(w, opt, &area)) return false;
    HANDLE picture = sketch_area_picture(w, opt, area);
    if (!picture) {
        *error = "the picture could not be made";
        return false;
    }
    const bool written = write_picture_file(picture, area.width, area.height, path);
    // The picture is released whether or not the file was written.
    KestroDeleteEnhMetaFile(picture);
    if (!written) *error = std::string("cannot write ") + path;
    return written;
}

bool write_sketch_picture(Block_slot st, const std::string &view, const char *path, std::string *error) {
    const int slot = find_sketch_view(st, view);
    if (slot < 0) {
        *error = "the model has no view " + view;
        return false;
    }
    Sketch_window w;
    Sketch_options opt;
    w.model = st;
    w.shown_level = SK_LEVEL_MAX;
    model2view(w, slot, 0, 0, 0, 0, opt);
    if (write_view_picture(w, opt, path, error)) return true;
    // An error text that is already set comes from making or writing the picture and is kept.
    if (error->empty()) *error = "the view " + view + " is empty";
    return false;
}
