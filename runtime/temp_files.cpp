// The files written beside their final names, kept where a signal handler
// can read them: a fixed table of slots, each filled and emptied through
// its atomic state, so that the handler needs no lock and no allocation.
#include "runtime/temp_files.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

enum { SLOT_FREE, SLOT_FILLING, SLOT_HELD };
const int TEMP_SLOTS = 32;
const size_t TEMP_PATH_MAX = 4096;

// Every member has a constant first value, so the table is zero from the
// program's image: no code at start-up writes (and faults in) its pages.
struct Temp_slot {
    std::atomic<int> state{SLOT_FREE};
    pid_t owner = 0;  // a forked copy removes none of its parent's files
    char path[TEMP_PATH_MAX] = {};
};
Temp_slot Temp_slots[TEMP_SLOTS];

// Every signal whose default action ends the process (SIGKILL aside,
// which nothing can catch), the real-time ones too.
const int Ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

template <typename Each> void for_each_ending_signal(Each each) {
    for (int sig : Ending_signals) each(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) each(sig);
}

void remove_temp_files(int sig) {
    const pid_t self = getpid();
    for (Temp_slot &slot : Temp_slots)
        if (slot.state.load() == SLOT_HELD && slot.owner == self) unlink(slot.path);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The handler goes only where the signal would end the program as it
// stands: a handler of the program's own (a timer's, a profiler's), and a
// signal the program ignores (SIGPIPE, say), are kept. No other signal
// interrupts the removal.
void install_handlers() {
    for_each_ending_signal([](int sig) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) return;
        struct sigaction act {};
        act.sa_handler = remove_temp_files;
        sigfillset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    });
}

}  // namespace

void temp_file_begun(const char *full_path) {
    if (!full_path || strlen(full_path) >= TEMP_PATH_MAX) return;
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    for (Temp_slot &slot : Temp_slots) {
        int free_state = SLOT_FREE;
        if (!slot.state.compare_exchange_strong(free_state, SLOT_FILLING)) continue;
        strcpy(slot.path, full_path);
        slot.owner = getpid();
        slot.state = SLOT_HELD;
        return;
    }
    // Every slot is taken: this file is not cleaned up after a signal.
}

void temp_file_ended(const char *full_path) {
    if (!full_path) return;
    const pid_t self = getpid();
    for (Temp_slot &slot : Temp_slots)
        if (slot.state.load() == SLOT_HELD && slot.owner == self && strcmp(slot.path, full_path) == 0) {
            slot.state = SLOT_FREE;
            return;
        }
}
