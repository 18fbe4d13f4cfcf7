// The table behind handle ids: pages of 4096 atomic entries, a free list of
// dropped ids, registration under a lock, lookups without one.
#include "runtime/handle_ids.h"

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "runtime/errors.h"

std::atomic<std::atomic<void *> *> handle_table::pages[handle_table::MAX_PAGES];

namespace {

using namespace handle_table;

std::mutex lock;
uint32_t next_unused = 1;
std::vector<uint32_t> free_ids;
// A forked worker (runtime/forked_jobs.h) starts with the lock free: it is
// held across the fork, so no other thread holds it at that moment.
[[maybe_unused]] const int fork_handlers = pthread_atfork([] { lock.lock(); }, [] { lock.unlock(); }, [] { lock.unlock(); });

std::atomic<void *> *entry(uint32_t id) {
    uint32_t page = id >> PAGE_BITS;
    if (page >= MAX_PAGES) return nullptr;
    std::atomic<void *> *p = pages[page].load(std::memory_order_acquire);
    return p ? &p[id & (PAGE_SIZE - 1)] : nullptr;
}

}  // namespace

uint32_t handle_id_put(void *object) {
    if (!object) return 0;
    std::lock_guard<std::mutex> hold(lock);
    uint32_t id;
    if (!free_ids.empty()) {
        id = free_ids.back();
        free_ids.pop_back();
    } else {
        id = next_unused;
        uint32_t page = id >> PAGE_BITS;
        if (page >= MAX_PAGES) {
            v_error(9, "%s", fsid2str(208));
            return 0;
        }
        if (!pages[page].load()) {
            auto *fresh = (std::atomic<void *> *)calloc(PAGE_SIZE, sizeof(std::atomic<void *>));
            if (!fresh) {
                v_error(9, "%s", fsid2str(208));
                return 0;
            }
            pages[page].store(fresh, std::memory_order_release);
        }
        next_unused++;
    }
    entry(id)->store(object);
    return id;
}

void handle_id_set(uint32_t id, void *object) {
    std::atomic<void *> *e = entry(id);
    if (e && id != 0) e->store(object);
}

void handle_id_drop(uint32_t id) {
    std::atomic<void *> *e = entry(id);
    if (!e || id == 0 || !e->load()) return;
    std::lock_guard<std::mutex> hold(lock);
    e->store(nullptr);
    free_ids.push_back(id);
}
