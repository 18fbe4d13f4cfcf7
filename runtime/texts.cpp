// Numbered texts: fsid2str over the loaded language resource text table.
#include <string.h>

#include <atomic>

#include "runtime/errors.h"
#include "runtime/texts.h"

namespace {

// Finds texts by number in a block the caller supplies. res_load_texts checks the block, then
// publishes it through an atomic pointer that fsid2str reads without a lock. The block is not
// copied, so it must outlive its use.
struct Loaded_texts {
    const char *block;
    unsigned count;
    unsigned size;
};

std::atomic<const Loaded_texts *> loaded{nullptr};
Loaded_texts tables[2];
int current_table;

uint32_t word_at(const char *block, unsigned offset) {
    uint32_t w;
    memcpy(&w, block + offset, 4);
    return w;
}

}  // namespace

int res_load_texts(const void *block, unsigned size) {
    const char *b = (const char *)block;
    if (!b || size < 60) return 0;
    uint32_t count = word_at(b, 20);
    // Dividing avoids the overflow that 4 * count could have: 100 bytes leave room for 10 offsets.
    if (count > (size - 60) / 4) return 0;
    // Each text must end inside the block, as fsid2str does not check again. Entry 0 is skipped
    // because fsid2str refuses numbers below 1.
    for (uint32_t n = 1; n < count; n++) {
        uint32_t off = word_at(b, 60 + 4 * n);
        if (off >= size || !memchr(b + off, 0, size - off)) return 0;
    }
    // Two tables alternate so that a reader of the previous one is not cut off.
    current_table ^= 1;
    tables[current_table] = Loaded_texts{b, count, size};
    loaded.store(&tables[current_table]);
    return 1;
}

void res_unload_texts() { loaded.store(nullptr); }

const void *res_loaded_texts(unsigned *size) {
    const Loaded_texts *t = loaded.load();
    if (size) *size = t ? t->size : 0;
    return t ? t->block : nullptr;
}

const char *fsid2str(int n) {
    const Loaded_texts *t = loaded.load();
    if (!t || n < 1 || (unsigned)n >= t->count) return "";
    return t->block + word_at(t->block, 60 + 4 * (unsigned)n);
}

const char *fsidch2str(int n) { return fsid2str(n); }
