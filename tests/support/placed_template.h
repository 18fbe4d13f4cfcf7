// Test support: a dialog template of the loaded language file placed in
// pixels for given dialog units, as the program places it.
#pragma once

#include <stdlib.h>

#include <memory>

#include "shell/dialog_template.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

inline bool placed_template(int number, Dialog_units units, Placed_dialog *out) {
    std::unique_ptr<uint8_t, decltype(&free)> record((uint8_t *)vr_read_resource(number, RES_DIALOG), &free);
    return record && place_dialog(record.get(), units, out);
}
