// Test support: a program folder holding the program's own language file
// and default settings, and second languages made from the English file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "devtools/krf/krf_image.h"
#include "runtime/settings.h"
#include "shell/resource_format.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_folder.h"

// Puts the English language file and the default settings in the program
// folder; *english gets the English file read back. False with the reason.
inline bool english_in_program_folder(const Program_folder &folder, Krf_image *english, std::string *why) {
    const std::string bytes = slurp(std::string(KES_BUILD_DIR) + "/" + res_default_file_name());
    spit(folder.program + res_default_file_name(), bytes);
    spit(folder.program + DEFAULT_INI_NAME, slurp(std::string(KES_BUILD_DIR) + "/" + DEFAULT_INI_NAME));
    return krf_read(std::vector<uint8_t>(bytes.begin(), bytes.end()), english, why);
}

// Writes the image into the program folder as the language file of that
// name. False with the compiler's first problem.
inline bool write_language(const Program_folder &folder, const Krf_image &image, const char *name, std::string *why) {
    std::vector<std::string> errors;
    const std::vector<uint8_t> bytes = krf_write(image, &errors);
    if (bytes.empty()) {
        *why = errors.empty() ? "nothing written" : errors[0];
        return false;
    }
    spit(folder.program + name, std::string(bytes.begin(), bytes.end()));
    return true;
}
