// Test support: gives a model file the empty settings section that model
// files made by other tools carry (the marker line at the end, its place
// in the container header), as kmt2kmf does not write one.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "model/store/model_records.h"

inline bool add_settings_section(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r+b");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    long end = ftell(f);
    static const char marker[] = {':', 'L', '\x7F', '<', '%', '^', 'E', '!', '@', '\n'};
    uint32_t at = (uint32_t)end;
    ok = ok && end > 0 && fwrite(marker, 1, sizeof marker, f) == sizeof marker &&
         fseek(f, (long)offsetof(Container_header, extra_pos), SEEK_SET) == 0 && fwrite(&at, 4, 1, f) == 1;
    return fclose(f) == 0 && ok;
}
