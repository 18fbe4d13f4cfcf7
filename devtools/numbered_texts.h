// For the devtools: numbered texts that read "message <n>" while no
// language file is loaded, so that reported messages can be told apart.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "runtime/errors.h"

inline void load_numbered_texts() {
    static std::vector<char> table;
    const unsigned count = 4000;
    unsigned offset = 60 + 4 * count;
    table.assign(offset, 0);
    memcpy(&table[20], &count, 4);
    for (unsigned n = 1; n < count; n++) {
        memcpy(&table[60 + 4 * n], &offset, 4);
        std::string t = "message " + std::to_string(n);
        table.insert(table.end(), t.begin(), t.end());
        table.push_back(0);
        offset = (unsigned)table.size();
    }
    res_load_texts(table.data(), (unsigned)table.size());
}
