/*
 * Measures text by selecting a word's font into a metafile DC and asking GDI for extents. use_font
 * has to run first: width, line_height and text_box read whatever font it left selected. It sets
 * points_ even without a DC, so the fallback estimates follow the word's size too.
 */
#include "sketch/name_measure.h"

#include <algorithm>

#include "sketch/sketch_draw.h"
#include "sketch/sketch_layout.h"

Name_measure::Name_measure() {
    RECT frame{0, 0, 2540, 2540};
    dc_ = create_enh_meta_file(nullptr, nullptr, &frame);
}

Name_measure::~Name_measure() {
    if (dc_) {
        KestroSelectObject(dc_, KestroGetStockObject(SYSTEM_FONT));
        KestroDeleteEnhMetaFile(dc_);
    }
    if (font_) KestroDeleteObject(font_);
}

void Name_measure::use_font(const Sketch_window &w, const Sketch_options &opt, const Sketch_item &word) {
    tagKestroLOGFONT lf = sketch_word_font(w, opt, word, Sketch_mapping());
    // A height of -16 gives 16; zero or positive heights end up as 1.
    points_ = std::max(1, -lf.lfHeight);
    if (!dc_) return;
    HFONT font = KestroCreateFontIndirect(&lf);
    // The new font is selected before the old one goes, since a font still selected in a DC must
    // not be deleted.
    KestroSelectObject(dc_, font ? (HGDIOBJ)font : KestroGetStockObject(SYSTEM_FONT));
    if (font_) KestroDeleteObject(font_);
    font_ = font;
}

int Name_measure::width(const std::string &text) const {
    SIZE size{0, 0};
    if (dc_ && text_extent(dc_, text.data(), (int)text.size(), &size)) return size.cx;
    // Without a DC: the average character a little generous, so that an
    // arrow stops before the text rather than in it.
    return (int)text.size() * points_ * 6 / 10;
}

int Name_measure::line_height() const {
    tagKestroTEXTMETRIC tm{};
    if (dc_ && KestroGetTextMetrics(dc_, &tm) && tm.tmHeight > 0) return tm.tmHeight;
    return points_ + points_ / 4;
}

void Name_measure::text_box(const std::string &text, int box_width, int *half_width, int *half_height) const {
    std::vector<std::string> lines =
        wrap_text(text, std::max(box_width, 1), [this](const std::string &t) { return width(t); });
    // A widest line of 61 gives a half width of 32; three lines of 15 give a half height of 23.
    int widest = 0;
    for (const std::string &l : lines) widest = std::max(widest, width(l));
    *half_width = std::max(1, widest / 2 + 2);
    *half_height = std::max(1, (int)lines.size() * line_height() / 2 + 1);
}
