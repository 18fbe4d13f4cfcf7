// Test support: while an Answered_boxes lives, the program's message boxes
// and questions are answered without a person (6 Yes, 7 No) and counted;
// the dialog hooks are given back as they were afterwards.
#pragma once

#include "dialogs/common/dialog_hooks.h"

class Answered_boxes {
public:
    explicit Answered_boxes(int answer = 6) {
        saved_ = dialog_hooks();
        Dialog_hooks hooks = saved_;
        hooks.message_box = answer_box;
        set_dialog_hooks(hooks);
        Answer = answer;
        Count = 0;
    }
    ~Answered_boxes() { set_dialog_hooks(saved_); }
    Answered_boxes(const Answered_boxes &) = delete;
    Answered_boxes &operator=(const Answered_boxes &) = delete;

    // The answer from now on; the count starts again.
    void answer(int answer) {
        Answer = answer;
        Count = 0;
    }
    // Boxes shown since the answer was set.
    int count() const { return Count; }

private:
    static int answer_box(const char *, const char *, unsigned) {
        Count++;
        return Answer;
    }
    static inline int Answer = 6;
    static inline int Count = 0;
    Dialog_hooks saved_{};
};
