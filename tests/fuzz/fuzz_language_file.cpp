// Fuzz target: a language resource file loaded as the default file, its
// texts, menus, dialog templates and pictures read as the windows read
// them, then loaded again as a translation over itself.
#include <stdlib.h>

#include "runtime/errors.h"
#include "runtime/recovery.h"
#include "shell/dialog_template.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/resource_images.h"
#include "tests/fuzz/harness.h"

namespace {

void read_records() {
    for (int n : {0, 1, 86, 483, 2629, 4000, 100000}) (void)fsid2str(n);
    for (int index = 0; index < 64; index++) {
        for (uint32_t type : {RES_MENU, RES_DIALOG, RES_BITMAP, RES_ICON, RES_CURSOR}) {
            uint8_t *record = (uint8_t *)vr_read_resource(index, type);
            if (!record) continue;
            if (type == RES_MENU) {
                Menu_node root;
                menu_tree(record, &root);
            } else if (type == RES_DIALOG) {
                Placed_dialog placed;
                place_dialog(record, Dialog_units{8, 16}, &placed);
            } else if (type == RES_ICON) {
                icon_images(record);
            } else if (type == RES_CURSOR) {
                Cursor_image image;
                cursor_image(record, &image);
            }
            free(record);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.krf", data, size)) return 0;
    const std::string path = fuzz_path("in.krf");
    run_with_top_recovery([&] {
        if (res_load_default_file(path) != 1) return;
        read_records();
        if (vr_get_resource_file(0, path.c_str()) == 1) read_records();
    });
    vr_get_resource_file(1, nullptr);
    return 0;
}
