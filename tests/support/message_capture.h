// Test support: numbered texts of the form "#<n>" and a sink that records
// every message shown, so that tests assert (level, message number).
#pragma once

#include <map>
#include <string>
#include <vector>

struct Captured_message {
    int level;
    int number;  // n when the text starts with "#<n>", else -1
    std::string text;
};

class Message_capture {
public:
    // Texts 1..3999 read "#<n>"; overrides give chosen texts (with their
    // conversions) for some numbers. The texts and the message sink in use
    // before come back when the capture ends.
    explicit Message_capture(const std::map<int, std::string> &overrides = {});
    ~Message_capture();
    Message_capture(const Message_capture &) = delete;
    Message_capture &operator=(const Message_capture &) = delete;

    std::vector<Captured_message> messages() const;
    // The (level, number) pairs in order, for exact comparisons.
    std::vector<std::pair<int, int>> numbers() const;
    void clear();
    // Also resets the per-level counters of GV.
    void reset_counts();
};
