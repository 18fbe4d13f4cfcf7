// Page order, skipping, Cancel clean-up and the final action.
#include "installer/wizard/wizard_flow.h"

#include <unistd.h>

bool page_skipped(const CInstallApp &app, int index) {
    const int k = app.kind;
    if (index == PAGE_COMPONENTS) return app.component_count < 2;
    if (index == PAGE_SUPPORT_DIR) return k == 5 || k == 9 || k == 10 || k == 12 || k == 13;
    if (index == PAGE_GROUP) return k == 12 || k == 13;
    return false;
}

int next_page(const CInstallApp &app, int index, int result, int *step, bool *leave) {
    *leave = false;
    switch (result) {
    case RESULT_NEXT: *step = 1; break;
    case RESULT_BACK: *step = -1; break;
    case RESULT_CANCEL:
    case RESULT_CLOSE: return -1;
    case RESULT_README:
        *leave = true;
        return index;
    case RESULT_AGAIN:
        *step = 0;
        return PAGE_PROGRAM_DIR;
    default: break;
    }
    int i = index + *step;
    while (i >= 0 && i < PAGE_COUNT && page_skipped(app, i)) i += *step;
    return i;
}

void cancel_cleanup(CInstallApp &app) {
    // rmdir only: a folder that holds anything stays
    if (app.created_program) rmdir(app.program_folder.c_str());
    if (app.created_support) rmdir(app.support_folder.c_str());
    if (app.created_settings) rmdir(app.settings_folder.c_str());
    app.created_program = app.created_support = app.created_settings = false;
}

std::string readme_path(const CInstallApp &app) { return app.program_folder + "help/readme.txt"; }

std::vector<std::string> start_command(const CInstallApp &app) {
    std::vector<std::string> argv = {app.program_folder + app.exe};
    if (app.kind == KIND_APP && !app.run_argument.empty()) argv.push_back(app.run_argument);
    return argv;
}
