// The Tree Diagram tool: the causes and uses trees laid out as boxes of
// names, fitted with the largest font that shows them at nearly full size,
// and drawn with their links into the display list.
#include "tools/graphic/tree_diagram.h"

#include <string.h>

#include <algorithm>

// Turns a variable's cause and use trees into nested boxes, sizes them for a font and draws them
// scaled to a given area. build_tree_diagram makes the boxes; tree_sizes writes pixel sizes into
// them for one font, and fit_tree repeats that font by font until one serves. Painter reads the
// stored sizes, so sizing with the font in use has to come before painting. The sizes live in the
// diagram itself, which is why draw_tree and tree_wanted_size work on copies. Link attributes are
// read while the boxes are built, so drawing needs no model.
Link_attributes_fn tree_link_attributes = nullptr;

namespace {

constexpr int FRAME_COLOUR = 13;
constexpr int TREE_SCREEN_DPI = 96;

// Subscripts are cut off before the lookup, so "stock[a]" is searched as "stock", and a name
// without a bracket is searched whole. A null block gives 0, which build_tree_diagram treats as
// not found.
uint32_t symbol_of(Block_slot st, const std::string &name) {
    std::string base(name, 0, name.find('['));
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    return st ? _hfind(st, buf.data()) : 0;
}

// The depth limit acts while the tree is built and the type filter only afterwards, so the filter
// works on a tree already cut to its depth.
Tree_node side_tree(const Tool_input &in, const Tree_diagram_options &o, uint32_t s, bool uses, int depth) {
    Tree_walk w = tree_walk(in.model);
    w.past_first_argument = o.initial_causes != 0;
    w.enter_arguments = o.flow_causes != 0;
    Tree_node root = build_var_tree(w, s, depth, uses);
    filter_tree(in.model, &root, o.var_filter);
    return root;
}

// The boxes of a tree, with the diagram arrow of each link when asked:
// for causes the arrow runs from the child to the parent, for uses the
// other way.
Tree_box box_of(Block_slot st, const Tree_node &n, bool uses, const Tree_diagram_options &o) {
    Tree_box b;
    std::string name = tree_name(st, n.symbol);
    b.text = n.repeat ? "(" + name + ")" : name;
    // Without a wanted attribute or an installed reader no lookup is made, and links keep the
    // frame colour, width 1 and no sign.
    bool attributes = (o.show_width || o.show_color || o.show_polarity) && tree_link_attributes;
    for (const Tree_node &c : n.children) {
        // A box carries the attributes of the link to its parent, so the parent's call fills them
        // in once the child's own subtree is done. The outermost box keeps the defaults.
        Tree_box child = box_of(st, c, uses, o);
        // A child the type filter lifted past its parent reaches it through
        // variables not shown: its link carries the stroke that says so.
        child.indirect = c.lifted;
        int thickness = 0, sign = 0;
        uint32_t colour = 0;
        if (attributes && !child.indirect && n.symbol && c.symbol &&
            tree_link_attributes(st, uses ? n.symbol : c.symbol, uses ? c.symbol : n.symbol, &thickness, &colour,
                                 &sign)) {
            if (o.show_color) child.colour = colour;
            // Only characters from '!' to '~' become a sign; a space or control code leaves
            // polarity 0.
            if (o.show_polarity && sign > ' ' && sign < 127) child.polarity = (char)sign;
            if (o.show_width) child.width_code = tree_width_code(thickness);
        }
        b.children.push_back(std::move(child));
    }
    return b;
}

// Sizes are worked out from the leaves up. With h 12 a leaf takes 12 + 8 = 20 pixels of height, so
// a parent of three leaves takes 60. The width adds only the widest child, since siblings start at
// the same x, and 3 * c leaves room for the links.
void box_sizes(Tree_box *b, const Text_measure &m, int font, int h, int c) {
    b->own_width = b->text.empty() ? 0 : m.text_width(font, b->text.c_str()) + c / 2;
    if (b->children.empty()) {
        b->sub_width = b->own_width;
        b->sub_height = h + 2 * h / 3;
        return;
    }
    int widest = 0, height = 0;
    for (Tree_box &child : b->children) {
        box_sizes(&child, m, font, h, c);
        widest = std::max(widest, child.sub_width);
        height += child.sub_height;
    }
    b->sub_width = widest + b->own_width + 3 * c;
    b->sub_height = height;
}

// Where a drawing puts its coordinates: diagram units times the scales.
struct Painter {
    const Text_measure &m;
    Display_list *out;
    int font, c;
    double sx, sy;
    int px(double x) const { return (int)(x * sx); }
    int py(double y) const { return (int)(y * sy); }

    void name(const Tree_box &b, double x, double y, char align) const {
        // Half the ascent below y centres the letters about the height at which the links meet the
        // name.
        int baseline = py(y) + m.ascent(font) / 2;
        out->hot_text(m, font, px(x), baseline, align, 'B', b.text.c_str(), font);
    }

    void link(const Tree_box &child, int x1, int y1, int x2, int y2) const {
        int colour = child.colour < 0 ? FRAME_COLOUR : out->own_colour((uint32_t)child.colour);
        out->line(colour, child.width_code > 0 ? child.width_code : 1, x1, y1, x2, y2);
        // A negative code is a pen style: -3 draws a line of width 1 and then sets style 3 on it.
        // This relies on that line being the last item in the list.
        if (child.width_code < 0) out->items.back().style = (int16_t)-child.width_code;
        int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
        if (child.indirect) {
            // 0.15 cm at 96 dots per inch is 5.67, rounded to 6 pixels above and below the middle
            // of the link.
            int reach = (int)(0.15 / 2.54 * TREE_SCREEN_DPI + 0.5);
            out->line(colour, 1, mx, my - reach, mx, my + reach);
        }
        if (child.polarity) {
            char sign[2] = {child.polarity, 0};
            out->text(m, font, mx, my, 'C', 'C', sign);
        }
    }

    // The children of a box whose name ends at link_x (pixels), stacked
    // around y; to the right (uses) when right is set, else to the left.
    void children(const Tree_box &b, int link_x, double x_next, double y, bool right) const {
        // Each child is centred in a slot of its own subtree height. Two children of height 20
        // around y 100 start from top 80 and land at 90 and 110.5.
        double top = y - b.sub_height / 2.0;
        for (const Tree_box &child : b.children) {
            double cy = top + child.sub_height / 2.0;
            link(child, link_x, py(y), px(x_next), py(cy));
            box(child, x_next, cy, right);
            top = cy + (child.sub_height + 1) / 2.0;
        }
    }

    void box(const Tree_box &b, double x, double y, bool right) const {
        if (right) {
            name(b, x + c / 4.0, y, 'L');
            // Text is not scaled, so the link starts own_width real pixels after the scaled x,
            // while the next column is placed in diagram units and scaled as a whole. With x 10,
            // own_width 40, c 6 and sx 2, the link runs from 20 + 40 = 60 to 68 * 2 = 136.
            children(b, px(x) + b.own_width, x + b.own_width + 3 * c, y, true);
        } else {
            name(b, x - c / 4.0, y, 'R');
            children(b, px(x) - b.own_width, x - b.own_width - 3 * c, y, false);
        }
    }
};

// Text sizes from the fonts' point sizes, for choosing a window's size
// before it has a device to measure on.
class Point_measure : public Text_measure {
public:
    // Only a reference is kept, so the diagram must outlive the measure.
    explicit Point_measure(const Tree_diagram &d) : d_(d) {}
    int text_width(int font, const char *text) const override {
        // Each character counts as 0.66 of the point size: five characters at 10 points give 33.
        return (int)(0.66 * points(font) * (double)strlen(text ? text : "") + 0.5);
    }
    int ascent(int font) const override { return (int)(1.05 * points(font) + 0.5); }
    int descent(int font) const override { return (int)(0.3 * points(font) + 0.5); }

private:
    double points(int font) const { return d_.font_points[std::clamp(font, 0, TREE_FONTS - 1)]; }
    const Tree_diagram &d_;
};

}  // namespace

// For example 25 gives 6, 15 gives 5 and 3 gives -3, which link draws as style 3.
int tree_width_code(int t) {
    if (t >= 20) return t - 19;
    if (t >= 11 && t <= 19) return t - 10;
    if (t == 0) return 1;
    return -t;
}

bool build_tree_diagram(const Tool_input &in, const Tree_diagram_options &o, Tree_diagram *out) {
    uint32_t s = symbol_of(in.model, in.variable);
    // On failure the caller's diagram is left as it was, because it is reset only after this test.
    if (!s) return false;
    *out = Tree_diagram();
    // A kind above 2 is drawn as causes.
    out->direction = o.tree_kind <= 2 ? o.tree_kind : 0;
    if (out->direction == 2) {
        out->root.children.push_back(box_of(in.model, side_tree(in, o, s, false, o.causes_depth), false, o));
        out->root.children.push_back(box_of(in.model, side_tree(in, o, s, true, o.uses_depth), true, o));
    } else {
        // A one-sided diagram takes its depth from causes_depth in either direction; uses_depth
        // counts only when both sides are drawn.
        bool uses = out->direction == 1;
        out->root = box_of(in.model, side_tree(in, o, s, uses, o.causes_depth), uses, o);
    }
    return true;
}

void tree_sizes(Tree_diagram *d, const Text_measure &m, int font, int *need_width, int *need_height) {
    int h = m.text_height(font), c = m.char_width2(font);
    Tree_box &root = d->root;
    if (d->direction == 2) {
        Tree_box &causes = root.children[0], &uses = root.children[1];
        box_sizes(&causes, m, font, h, c);
        box_sizes(&uses, m, font, h, c);
        root.own_width = causes.own_width;
        // Both sides include the root's name but it is drawn once, so one copy is taken off: sides
        // of 200 and 150 with a name of 40 need 310.
        root.sub_width = causes.sub_width + uses.sub_width - uses.own_width;
        root.sub_height = std::max(causes.sub_height, uses.sub_height);
    } else {
        box_sizes(&root, m, font, h, c);
    }
    *need_width = root.sub_width + 3 * c;
    *need_height = root.sub_height + h;
}

int fit_tree(Tree_diagram *d, const Text_measure &m, int width, int height, double *sx, double *sy) {
    for (int font = 0; font < TREE_FONTS; font++) {
        int w = 0, h = 0;
        tree_sizes(d, m, font, &w, &h);
        *sx = w > 0 ? (double)width / w : 1;
        *sy = h > 0 ? (double)height / h : 1;
        // The last font is accepted at whatever scale it gives, so the loop always returns a font.
        // The sizes left in the diagram are those of the font returned.
        if ((*sx >= 0.9 && *sy >= 0.9) || font == TREE_FONTS - 1) return font;
    }
    return TREE_FONTS - 1;
}

void draw_tree(Tree_diagram d, const Text_measure &m, int width, int height, Display_list *out) {
    out->width = width;
    out->height = height;
    double sx = 1, sy = 1;
    int font = fit_tree(&d, m, width, height, &sx, &sy);
    int need_w = 0, need_h = 0;
    tree_sizes(&d, m, font, &need_w, &need_h);
    int c = m.char_width2(font);
    Painter p{m, out, font, c, sx, sy};
    double y = need_h / 2.0;
    if (d.direction == 0) {
        // The needed width holds a margin of 3 * c, half of it on each side, so the root's name
        // starts 1.5 * c in from the edge.
        p.box(d.root, need_w - 3 * c / 2.0, y, false);
    } else if (d.direction == 1) {
        p.box(d.root, 3 * c / 2.0, y, true);
    } else {
        const Tree_box &causes = d.root.children[0], &uses = d.root.children[1];
        // This is the right end of the shared name, with the whole causes side and the left margin
        // before it.
        double x0 = causes.sub_width + 3 * c / 2.0;
        p.box(causes, x0, y, false);
        // The uses hang to the right of the same name, drawn once.
        double x1 = x0 - causes.own_width + uses.own_width;
        p.children(uses, p.px(x1), x1 + 3 * c, y, true);
    }
}

Draw_fn tree_drawing(const Tree_diagram &d) {
    // The diagram is captured by value, so the drawing can outlive the caller's copy, and each
    // call fits it afresh to the size it is given.
    return [d](const Text_measure &m, int width, int height, Display_list *out) { draw_tree(d, m, width, height, out); };
}

const Graph_look &tree_look() {
    // Built once, on the first call, from the default point sizes. Entry k must match the font
    // index k that fit_tree returns.
    static const Graph_look look = [] {
        Graph_look l = default_graph_look();
        Tree_diagram d;
        for (int k = 0; k < TREE_FONTS; k++) l.fonts[k] = Draw_font{d.font_points[k], false};
        return l;
    }();
    return look;
}

void tree_wanted_size(const Tree_diagram &d, int max_width, int max_height, int *width, int *height, double *sx,
                      double *sy) {
    Tree_diagram copy = d;
    Point_measure m(copy);
    int font = fit_tree(&copy, m, max_width, max_height, sx, sy);
    int w = 0, h = 0;
    // The final scales come from the size after clamping, replacing those of fit_tree. A needed
    // width of 80 is raised to 120 and shows at 1.5; one of 5000 under a limit of 4000 shows at
    // 0.8. The minimum is applied last, so it wins over a smaller limit.
    tree_sizes(&copy, m, font, &w, &h);
    *width = std::max(120, std::min(w, max_width));
    *height = std::max(60, std::min(h, max_height));
    *sx = w > 0 ? (double)*width / w : 1;
    *sy = h > 0 ? (double)*height / h : 1;
}

bool write_tree_picture(Block_slot st, const char *var, const char *path, std::string *error) {
    Tool_input in;
    in.model = st;
    in.variable = var ? var : "";
    Tree_diagram d;
    if (!build_tree_diagram(in, Tree_diagram_options(), &d)) {
        *error = std::string(var ? var : "") + " is not a variable of the model";
        return false;
    }
    int width = 0, height = 0;
    double sx = 1, sy = 1;
    // This size rests on estimated text widths; draw_tree chooses the font again with the measure
    // it is handed when the picture is drawn.
    tree_wanted_size(d, 4000, 4000, &width, &height, &sx, &sy);
    if (export_drawing(tree_drawing(d), width, height, TREE_SCREEN_DPI, path, tree_look())) return true;
    *error = std::string("the picture was not written to ") + path;
    return false;
}
