// The sets of custom graph definitions in use: slots handed out, freed and
// copied, definitions appended and found by name.
#include <string.h>
#include <strings.h>

#include "tools/graphic/custom_defs.h"

// Hands out the one shared list of slots, created on first use. Keep indexes rather than pointers
// to a set: _find_user_graphs(nullptr) may add a slot, which can move the sets in memory.
std::vector<Custom_set> &custom_sets() {
    static std::vector<Custom_set> sets(2);  // slot 0 never used; slot 1 free after start-up
    return sets;
}

Custom_set *custom_set(int index) {
    std::vector<Custom_set> &sets = custom_sets();
    if (index < 1 || (size_t)index >= sets.size() || sets[(size_t)index].free) return nullptr;
    return &sets[(size_t)index];
}

int _find_user_graphs(const char *path) {
    std::vector<Custom_set> &sets = custom_sets();
    if (path) {
        for (size_t i = 1; i < sets.size(); i++)
            if (!sets[i].free && !sets[i].file.empty() && sets[i].file == path) return (int)i;
        return 0;
    }
    // Nothing is reserved here: until the caller clears the slot's free flag, the next search
    // returns the same slot.
    for (size_t i = 1; i < sets.size(); i++)
        if (sets[i].free) return (int)i;
    sets.emplace_back();
    return (int)sets.size() - 1;
}

int _allocate_user_cntrl(int slot, const char *file, Block_slot owner) {
    if (slot <= 0 || (size_t)slot >= custom_sets().size()) slot = _find_user_graphs(nullptr);
    Custom_set &set = custom_sets()[(size_t)slot];
    set = Custom_set();
    set.free = false;
    set.owner = owner;
    if (file) set.file = file;
    return slot;
}

void _free_user_cntrl(int index) {
    std::vector<Custom_set> &sets = custom_sets();
    if (index < 1 || (size_t)index >= sets.size()) return;
    sets[(size_t)index] = Custom_set();
}

int _copy_user_cntrl(int index) {
    Custom_set *from = custom_set(index);
    if (!from) return 0;
    // Copied before a slot is sought, since adding one can move the sets and leave from dangling.
    Custom_set copy = *from;
    int slot = _find_user_graphs(nullptr);
    copy.owner = nullptr;
    copy.file.clear();
    copy.model_file.clear();
    copy.model_pos = 0;
    copy.changed = 0;
    copy.free = false;
    for (Custom_def &d : copy.defs) d.instance = nullptr;
    custom_sets()[(size_t)slot] = std::move(copy);
    return slot;
}

// order[i] is the old index of the definition that comes to place i: A, B, C with 2, 0, 1 becomes
// C, A, B. The list is checked to hold each index once before anything is moved, so a refusal
// leaves the set untouched.
bool reorder_custom_defs(Custom_set *set, const std::vector<int> &order) {
    if (!set || order.size() != set->defs.size()) return false;
    std::vector<bool> seen(order.size(), false);
    for (int from : order) {
        if (from < 0 || (size_t)from >= order.size() || seen[(size_t)from]) return false;
        seen[(size_t)from] = true;
    }
    std::vector<Custom_def> defs;
    for (int from : order) defs.push_back(std::move(set->defs[(size_t)from]));
    set->defs = std::move(defs);
    return true;
}

void _add_user_tool(Custom_set *set, Custom_def def) {
    // Raising the flag again makes _do_user_tool search a set for which it had cleared it.
    if (def.wip) set->has_wip = 1;
    set->defs.push_back(std::move(def));
}

Custom_def *find_custom_def(Custom_set *set, const char *name) {
    if (!set || !name) return nullptr;
    for (Custom_def &d : set->defs)
        if (strcasecmp(d.name.c_str(), name) == 0) return &d;
    return nullptr;
}
