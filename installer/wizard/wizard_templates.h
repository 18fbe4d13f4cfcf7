// The wizard's page templates: its own resources, one table of controls
// per page (pixels), built into a dialog on the window layer.
#pragma once

#include <stdint.h>

#include "winapi/winapi.h"

struct Template_control {
    const char *cls;
    uint32_t style;
    const char *text;
    int id, x, y, width, height;
};
struct Page_template {
    int id;
    const char *caption;
    const Template_control *controls;
    int count;
};

constexpr int PAGE_WIDTH = 520, PAGE_HEIGHT = 330;
// The finish page's label before the maker's name (1033).
constexpr int FINISH_MAKER_LABEL = 1040;
// The template of a page (102, 103, 105, 111, 106, 107, 108, 109); null for others.
const Page_template *page_template(int id);
// The page's dialog with every control of its template; null when none can be made.
HWND build_page(int template_id, WNDPROC procedure, HWND owner);
