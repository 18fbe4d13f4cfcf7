// The Tree Diagram tool's drawing: the workbench variable's name at the
// root, its causes to the left or its uses to the right (or both), one
// level further out per level, joined by links that can carry the colour,
// width and sign of the model's diagram arrows. Laid out with the largest
// of five fonts that fits and scaled to the drawing's size, it draws into
// the display list like the graph tools.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "tools/graphic/dc_replay.h"
#include "tools/graphic/display_list.h"
#include "tools/graphic/graph_picture.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_tree.h"

constexpr int TREE_FONTS = 5;
// 1794 (question) the diagram would show at less than half size
constexpr int MSG_TREE_TOO_SMALL = 1794;

struct Tree_box {
    std::string text;            // display name, "(name)" when repeated; empty for the two-sided root
    int64_t colour = -1;         // link colour 0x00BBGGRR, -1 the frame colour
    bool indirect = false;       // the link passes variables the filter took out
    int width_code = 1;          // > 0 pen width, < 0 pen style
    char polarity = 0;           // sign written on the link; 0 none
    std::vector<Tree_box> children;
    // Sizes in pixels of the font in use (set by tree_sizes).
    int own_width = 0, sub_width = 0, sub_height = 0;
};

struct Tree_diagram {
    int direction = 0;           // 0 causes (drawn right to left), 1 uses, 2 both
    Tree_box root;               // both: no text, children[0] the causes side, children[1] the uses side
    int font_points[TREE_FONTS] = {18, 12, 10, 8, 6};
};

struct Tree_diagram_options {
    int causes_depth = 2, uses_depth = 2;
    uint8_t tree_kind = 0;       // 0 causes, 1 uses, 2 both
    uint8_t initial_causes = 1, flow_causes = 1;
    uint8_t show_width = 0, show_color = 0, show_polarity = 0;
    uint8_t var_filter[8] = {1, 1, 1, 1, 1, 1, 0, 0};  // the kinds of variables shown (var_filter.h)
};

// The diagram arrow from one variable to another in the model's views: 1
// with its thickness code, colour and sign character; 0 when there is
// none. Filled by the layer that reads the diagrams; null: no arrows.
using Link_attributes_fn = int (*)(Block_slot st, uint32_t from, uint32_t to, int *thickness, uint32_t *colour,
                                   int *sign);
extern Link_attributes_fn tree_link_attributes;

// The link width code of an arrow thickness: 20 and above t - 19, 11..19
// t - 10, 0 gives 1, anything else up to 10 gives -t (a pen style).
int tree_width_code(int thickness);

// The diagram of the input's variable; false when it is not a variable
// of the model.
bool build_tree_diagram(const Tool_input &in, const Tree_diagram_options &o, Tree_diagram *out);

// The sizes of every box with font (h the text height, c twice the
// average character width), and the size W x H the diagram needs.
void tree_sizes(Tree_diagram *d, const Text_measure &m, int font, int *need_width, int *need_height);
// The first font (largest first) with which the diagram fits width x
// height at 0.9 of its size or more, else the last; its scale factors.
int fit_tree(Tree_diagram *d, const Text_measure &m, int width, int height, double *sx, double *sy);
// Draws the diagram fitted into width x height.
void draw_tree(Tree_diagram d, const Text_measure &m, int width, int height, Display_list *out);
Draw_fn tree_drawing(const Tree_diagram &d);
// The look of tree drawings: the frame and plot colours of the graphs,
// the five fonts by their point sizes.
const Graph_look &tree_look();
// The size a window or picture of the diagram asks for within max_width x
// max_height, and the scales at which the diagram then shows.
void tree_wanted_size(const Tree_diagram &d, int max_width, int max_height, int *width, int *height, double *sx,
                      double *sy);
// Writes the picture of the diagram of var (png or pdf by the ending).
bool write_tree_picture(Block_slot st, const char *var, const char *path, std::string *error);
