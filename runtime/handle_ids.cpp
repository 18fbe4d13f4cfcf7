// The table behind handle ids: pages of 4096 atomic entries, a free list of
// dropped ids, registration under a lock, lookups without one.
#include "runtime/handle_ids.h"

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "runtime/errors.h"

namespace {

constexpr uint32_t PAGE_BITS = 12;
constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
constexpr uint32_t MAX_PAGES = 4096;  // 16 million live ids

std::atomic<void *> *pages[MAX_PAGES];
std::mutex lock;
uint32_t next_unused = 1;
std::vector<uint32_t> free_ids;
// A forked worker (runtime/forked_jobs.h) starts with the lock free: it is
// held across the fork, so no other thread holds it at that moment.
[[maybe_unused]] const int fork_handlers = pthread_atfork([] { lock.lock(); }, [] { lock.unlock(); }, [] { lock.unlock(); });

std::atomic<void *> *entry(uint32_t id) {
    uint32_t page = id >> PAGE_BITS;
    if (page >= MAX_PAGES) return nullptr;
    std::atomic<void *> *p = pages[page];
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
        if (!pages[page]) {
            pages[page] = (std::atomic<void *> *)calloc(PAGE_SIZE, sizeof(std::atomic<void *>));
            if (!pages[page]) {
                v_error(9, "%s", fsid2str(208));
                return 0;
            }
        }
        next_unused++;
    }
    entry(id)->store(object);
    return id;
}

void *handle_id_get(uint32_t id) {
    if (id == 0) return nullptr;
    std::atomic<void *> *e = entry(id);
    return e ? e->load() : nullptr;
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
