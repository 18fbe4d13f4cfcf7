// Fuzz target: an install script read into a fresh install record, then the
// default folders worked out from what it set.
#include "installer/wizard/install_messages.h"
#include "installer/wizard/install_script.h"
#include "installer/wizard/install_worker.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = (set_install_box([](const char *, const char *, unsigned) { return 1; }), true);
    (void)quiet;
    static CInstallApp *app = nullptr;
    delete app;  // a fresh record each time; the last one lives on for the messages
    app = new CInstallApp;
    set_message_app(app);
    int count = ParseInstallScript(*app, (const char *)data, size);
    if (count < 1 || count > MAX_COMPONENTS) __builtin_trap();
    ComputeDefaultFolders(*app);
    if (app->program_folder.empty() || app->program_folder.back() != '/') __builtin_trap();
    return 0;
}
