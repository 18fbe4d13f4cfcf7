// The files written beside their final names, and the private folder, kept
// where a signal handler can read them: a fixed table of slots, each
// filled and emptied through its atomic state, so that the handler needs
// no lock and no allocation.
#include "runtime/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    bool folder = false;  // a folder, removed with all it holds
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
    for (Temp_slot &slot : Temp_slots) {
        if (slot.state.load() != SLOT_HELD || slot.owner != self) continue;
        if (slot.folder) remove_folder_tree(slot.path);
        else unlink(slot.path);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// The entries of a folder as the kernel gives them (getdents64), read
// with no allocation.
struct Folder_entry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};
const int TREE_DEPTH_MAX = 8;

// Removes what the open folder holds; depth counts the folders above it.
// The folder is read again from its start after each pass, until a pass
// finds nothing more to remove.
bool empty_folder(int folder, int depth) {
    if (depth > TREE_DEPTH_MAX) return false;
    bool ok = true;
    for (int pass = 0; pass < 64; pass++) {
        alignas(8) char entries[2048];
        bool removed = false, more = false;
        if (lseek(folder, 0, SEEK_SET) != 0) return false;
        for (;;) {
            const long bytes = syscall(SYS_getdents64, folder, entries, sizeof entries);
            if (bytes <= 0) {
                ok = ok && bytes == 0;
                break;
            }
            for (long at = 0; at < bytes;) {
                const Folder_entry *e = (const Folder_entry *)(entries + at);
                at += e->length;
                const char *name = e->name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                more = true;
                bool is_folder = e->type == DT_DIR;
                struct stat st;
                if (e->type == DT_UNKNOWN && fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    is_folder = S_ISDIR(st.st_mode);
                if (is_folder) {
                    const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (inner >= 0) {
                        empty_folder(inner, depth + 1);
                        close(inner);
                    }
                }
                if (unlinkat(folder, name, is_folder ? AT_REMOVEDIR : 0) == 0) removed = true;
            }
        }
        if (!more) return ok;
        if (!removed) return false;
    }
    return false;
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

void hold_in_slot(const char *full_path, bool folder) {
    if (!full_path || strlen(full_path) >= TEMP_PATH_MAX) return;
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    for (Temp_slot &slot : Temp_slots) {
        int free_state = SLOT_FREE;
        if (!slot.state.compare_exchange_strong(free_state, SLOT_FILLING)) continue;
        strcpy(slot.path, full_path);
        slot.owner = getpid();
        slot.folder = folder;
        slot.state = SLOT_HELD;
        return;
    }
    // Every slot is taken: this one is not cleaned up after a signal.
}

void release_slot_of(const char *full_path, bool folder) {
    if (!full_path) return;
    const pid_t self = getpid();
    for (Temp_slot &slot : Temp_slots)
        if (slot.state.load() == SLOT_HELD && slot.owner == self && slot.folder == folder &&
            strcmp(slot.path, full_path) == 0) {
            slot.state = SLOT_FREE;
            return;
        }
}

}  // namespace

void temp_file_begun(const char *full_path) { hold_in_slot(full_path, false); }

void temp_file_ended(const char *full_path) { release_slot_of(full_path, false); }

void temp_folder_begun(const char *full_path) { hold_in_slot(full_path, true); }

void temp_folder_ended(const char *full_path) { release_slot_of(full_path, true); }

bool remove_folder_tree(const char *full_path) { return remove_folder_tree_at(AT_FDCWD, full_path); }

bool remove_folder_tree_at(int parent, const char *name) {
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    const bool emptied = empty_folder(folder, 0);
    close(folder);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && emptied;
}

bool empty_folder_tree(int folder) { return empty_folder(folder, 0); }
