// Test support: a foreign-order file with single bits flipped, opened
// once per flip, and what each refusal left behind.
#pragma once

#include <stdint.h>

#include <string>

#include "model/store/byte_order.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

// Writes bytes with one bit flipped, at a place the seed picks, count
// times, and opens each; *refused gets the refusals, *changed those of them
// that did not leave the file as it was, *half those that left it neither
// as it was nor wholly in native order.
template <class Open>
void flip_and_open(const std::string &bytes, const std::string &path, uint32_t seed, int count, Open try_open,
                   int *refused, int *changed, int *half) {
    *refused = *changed = *half = 0;
    for (int i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        std::string bad = bytes;
        size_t at = (seed >> 8) % bad.size();
        bad[at] = (char)(bad[at] ^ (1u << (seed % 8)));
        spit(path, bad);
        Message_capture capture;
        if (try_open()) continue;
        (*refused)++;
        std::string now = slurp(path), native = bad;
        if (now == bad) continue;
        (*changed)++;
        if (!reverse_container_bytes(&native, true) || now != native) (*half)++;
    }
}
