// Texts kept with a model's extension in its strings block.
#include <string.h>

#include "model/store/store.h"

// The field holds a word index into the strings block, 0 meaning no text. The old text is freed
// first, so pointers from extension_text must not be kept across this call.
void set_extension_text(Model_extension *ext, uint32_t Model_extension::*field, const std::string &text) {
    if (!ext) return;
    if (ext->*field && ext->strings) _cblk_free(ext->strings, ext->*field);
    ext->*field = 0;
    if (text.empty()) return;
    if (!ext->strings) ext->strings = _cblk_start_raw(0, 0, 0);
    uint32_t w = _cblk_alloc_raw(ext->strings, (uint32_t)text.size() + 1, 1, 0);
    char *to = (char *)(*ext->strings + w);
    memcpy(to, text.data(), text.size());
    to[text.size()] = 0;
    ext->*field = w;
}

// Null when no text is set; otherwise a pointer into the block, not a copy.
const char *extension_text(const Model_extension *ext, uint32_t Model_extension::*field) {
    return ext && ext->*field && ext->strings && *ext->strings ? (const char *)(*ext->strings + ext->*field) : nullptr;
}
