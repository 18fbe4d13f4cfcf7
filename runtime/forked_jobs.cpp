// Forked workers: one pipe per worker carries its results, each a small
// header (the job's number, its length, whether it was declined) and the
// bytes. A page shared by the caller and its workers holds who claimed
// which job, how far the caller has taken the results and which result
// the caller waits for. The caller reads every pipe when it wakes and
// holds the results until their turn.
//
// Waking the caller for every result costs each side more than a short
// simulation's share of a core, so the caller sleeps until a result a
// few jobs past the one it needs has been sent (by then the results
// before it have mostly come), and only then for the one it needs. A
// worker wakes it, too, when its pipe is full, and the forker when a
// worker ends.
#include "runtime/forked_jobs.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

// The claims: slot job % ahead holds (job << 16) while job is free, and
// (job << 16 | worker + 1) once a worker claimed it. The caller moves a
// slot on to the job ahead further once it is past job, so a late claim
// of a job already passed cannot succeed.
struct Forked_workers::Shared {
    std::atomic<uint64_t> taken;    // the first job the caller has not taken
    std::atomic<uint32_t> moved;    // bumped (and woken) when taken moves while a worker waits
    std::atomic<uint32_t> waiting;  // workers waiting for taken to move
    std::atomic<uint32_t> news;     // bumped (and woken) when the caller asleep is to read the pipes
    std::atomic<uint32_t> caller_asleep;
    std::atomic<uint64_t> wake_job;   // sending this job wakes the caller
    std::atomic<uint64_t> wake_from;  // as does sending any job from this one on
    std::atomic<uint32_t> working;    // workers that have asked for a job
    uint64_t ahead;
    // The ahead slots follow the page's head.
    std::atomic<uint64_t> &slot(uint64_t job) { return ((std::atomic<uint64_t> *)(this + 1))[job % ahead]; }
};

namespace {

struct Header {
    uint64_t job;
    uint64_t bytes;
    uint64_t declined;
};

constexpr int WAIT_TICK_MS = 50;
// How long the caller waits for the results past the one it needs before
// it waits for that one alone: long jobs are taken as they come.
constexpr int BATCH_WAIT_MS = 4;
constexpr uint64_t NO_JOB = UINT64_MAX;
// A result larger than this is taken for a damaged stream.
constexpr uint64_t MAX_RESULT_BYTES = 1ull << 34;
// Workers are numbered in the low bits of a claim.
constexpr int WORKER_BITS = 16;
constexpr uint64_t WORKER_MASK = (1 << WORKER_BITS) - 1;
// The claim of a job the caller does itself; workers are numbered below it.
constexpr uint64_t CALLER_CLAIM = WORKER_MASK;
constexpr int MAX_WORKERS = (int)CALLER_CLAIM - 1;
// Pipes are asked for this much room, so that workers seldom wait on a
// full pipe. The caller reads a few results at a time: after the fork each
// page it touches first costs a fault, which costs more than a read.
constexpr int PIPE_BYTES = 1 << 20;
constexpr size_t READ_BYTES = 1 << 13;

std::atomic<int> core_limit{0};
std::atomic<long long> workers_started{0};
std::atomic<long long> caller_waits{0};

// In a worker: the write end of its pipe, its number and the shared page.
int worker_fd = -1;
int worker_no = -1;
Forked_workers::Shared *worker_shared = nullptr;

uint64_t free_slot(uint64_t job) { return job << WORKER_BITS; }

void futex_wait(std::atomic<uint32_t> *word, uint32_t seen, int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    syscall(SYS_futex, (uint32_t *)word, FUTEX_WAIT, seen, &t, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t> *word) { syscall(SYS_futex, (uint32_t *)word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0); }

// Whether the caller sleeps, asked after writing to the pipe: the fence
// keeps the question from being answered before the write is seen, which
// the caller, who says it sleeps and then reads the pipes, relies on.
bool caller_sleeps(Forked_workers::Shared *s) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return s && s->caller_asleep.load();
}

// Tells the caller, if it sleeps, to read the pipes.
void wake_caller(Forked_workers::Shared *s) {
    if (!caller_sleeps(s)) return;
    s->news.fetch_add(1);
    futex_wake(&s->news);
}

// The write end is non-blocking: a worker that finds its pipe full wakes
// the caller to empty it, then waits for room.
bool write_all(int fd, iovec *v, int count) {
    while (count > 0) {
        const ssize_t w = writev(fd, v, count);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            wake_caller(worker_shared);
            pollfd room{fd, POLLOUT, 0};
            if (poll(&room, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (w <= 0) return false;
        size_t n = (size_t)w;
        while (count > 0 && n >= v->iov_len) {
            n -= v->iov_len;
            v++;
            count--;
        }
        if (count > 0) {
            v->iov_base = (char *)v->iov_base + n;
            v->iov_len -= n;
        }
    }
    return true;
}

bool send_header(Header h, const void *data) {
    if (worker_fd < 0) return false;
    iovec v[2] = {{&h, sizeof h}, {(void *)data, (size_t)h.bytes}};
    if (!write_all(worker_fd, v, h.bytes ? 2 : 1)) return false;
    Forked_workers::Shared *s = worker_shared;
    if (caller_sleeps(s) && (h.job == s->wake_job.load() || h.job >= s->wake_from.load())) wake_caller(s);
    return true;
}

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void close_fd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The forker's and every worker's first step: die with the parent.
void die_with(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
}

// In the forker: a worker that ended (its work done, or dead) may leave
// the job the caller waits for undone.
void forked_worker_ended(int) {
    const int saved = errno;
    wake_caller(worker_shared);
    errno = saved;
}

// The forker: starts the workers, then waits until the caller closes the
// control pipe (or dies), and kills and reaps them; or until every worker
// has ended of itself, and reaps them then, so that its own end, which
// takes milliseconds, comes while the caller takes the last results
// rather than when it stops the workers. It never returns.
[[noreturn]] void run_forker(int n, int control, std::vector<int> &write_ends,
                             const std::function<void(int, int)> &body) {
    const pid_t self = getpid();
    // A worker's end is taken while the forker waits for the control pipe
    // only: the signal is held back everywhere else.
    struct sigaction ended {}, before {};
    ended.sa_handler = forked_worker_ended;
    ended.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&ended.sa_mask);
    sigaction(SIGCHLD, &ended, &before);
    sigset_t child_ended, unblocked;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_ended, &unblocked);
    std::vector<pid_t> pids;
    for (int k = 0; k < n; k++) {
        const pid_t pid = fork();
        if (pid == 0) {
            die_with(self);
            sigaction(SIGCHLD, &before, nullptr);
            sigprocmask(SIG_SETMASK, &unblocked, nullptr);
            close(control);
            for (int j = 0; j < n; j++)
                if (j != k) close_fd(write_ends[(size_t)j]);
            worker_fd = write_ends[(size_t)k];
            worker_no = k;
            int code = 0;
            try {
                body(k, n);
            } catch (...) {
                code = 1;
            }
            _exit(code);
        }
        // A worker that cannot be started leaves its pipe closed: the
        // caller does its jobs itself.
        close_fd(write_ends[(size_t)k]);
        if (pid > 0) pids.push_back(pid);
    }
    sigdelset(&unblocked, SIGCHLD);
    for (;;) {
        for (pid_t pid; !pids.empty() && (pid = waitpid(-1, nullptr, WNOHANG)) > 0;)
            pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
        if (pids.empty()) _exit(0);
        pollfd c{control, POLLIN, 0};
        const int r = ppoll(&c, 1, nullptr, &unblocked);
        if (r < 0 && errno == EINTR) continue;  // a worker ended
        char byte;
        if (r < 0 || read(control, &byte, 1) <= 0) break;
    }
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) reap(pid);
    _exit(0);
}

}  // namespace

int usable_cores() {
    int n = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n < 1) n = (int)sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1) n = 1;
    const int limit = core_limit.load();
    return limit > 0 && limit < n ? limit : n;
}

void set_core_limit(int n) { core_limit.store(n < 0 ? 0 : n); }

bool Forked_workers::start(int n, const std::function<void(int worker, int n)> &body, uint64_t ahead) {
    stop();
    if (n < 1 || n > MAX_WORKERS) return false;
    ahead_ = ahead ? ahead : 4 * (uint64_t)n;
    shared_bytes_ = sizeof(Shared) + ahead_ * sizeof(uint64_t);
    void *page = mmap(nullptr, shared_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    shared_ = new (page) Shared;
    shared_->taken = 0;
    shared_->moved = 0;
    shared_->waiting = 0;
    shared_->news = 0;
    shared_->caller_asleep = 0;
    shared_->wake_job = NO_JOB;
    shared_->wake_from = NO_JOB;
    shared_->working = 0;
    shared_->ahead = ahead_;
    for (uint64_t j = 0; j < ahead_; j++) shared_->slot(j).store(free_slot(j));
    taken_ = 0;
    batch_ = std::max<uint64_t>(1, std::min<uint64_t>(2 * (uint64_t)n, ahead_ / 2));
    held_.assign((size_t)ahead_, Held{});

    std::vector<int> write_ends;
    workers_.resize((size_t)n);
    bool piped = true;
    for (Worker &w : workers_) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            piped = false;
            break;
        }
        fcntl(fds[0], F_SETPIPE_SZ, PIPE_BYTES);  // as much as is allowed, if not this
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        w.fd = fds[0];
        write_ends.push_back(fds[1]);
    }
    int control[2] = {-1, -1};
    if (piped) piped = pipe2(control, O_CLOEXEC) == 0;
    // Buffered output is written first: no copy of it can then be written
    // again by a worker.
    fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = piped ? fork() : -1;
    if (pid == 0) {
        die_with(parent);
        for (Worker &w : workers_) close(w.fd);
        close(control[1]);
        worker_shared = shared_;
        run_forker(n, control[0], write_ends, body);
    }
    for (int &fd : write_ends) close_fd(fd);
    close_fd(control[0]);
    if (pid < 0) {
        close_fd(control[1]);
        stop();
        return false;
    }
    forker_ = pid;
    control_fd_ = control[1];
    ended_ = 0;
    workers_started += n;
    return true;
}

bool Forked_workers::claim(uint64_t job) {
    Shared *s = worker_shared;
    if (!s || worker_no < 0) return false;
    static bool counted = false;
    if (!counted) {
        counted = true;
        s->working.fetch_add(1);
    }
    for (;;) {
        const uint64_t taken = s->taken.load();
        if (job < taken) return false;  // the caller is past it
        if (job - taken < s->ahead) break;
        // Too far ahead: wait for the caller to take results. A wake-up
        // missed between the test and the wait only costs the tick.
        s->waiting.fetch_add(1);
        const uint32_t seen = s->moved.load();
        if (job - s->taken.load() >= s->ahead) futex_wait(&s->moved, seen, WAIT_TICK_MS);
        s->waiting.fetch_sub(1);
    }
    uint64_t expected = free_slot(job);
    return s->slot(job).compare_exchange_strong(expected, free_slot(job) | (uint64_t)(worker_no + 1));
}

bool Forked_workers::send(uint64_t job, const void *data, size_t bytes) {
    return send_header(Header{job, bytes, 0}, data);
}

bool Forked_workers::decline(uint64_t job) { return send_header(Header{job, 0, 1}, nullptr); }

void Forked_workers::advance(uint64_t to) {
    if (to <= taken_) return;
    // Each slot passed over is freed for the job ahead of it.
    for (uint64_t j = std::max(taken_, to > ahead_ ? to - ahead_ : 0); j < to; j++) {
        Held &h = held_[(size_t)(j % ahead_)];
        h.state = 0;
        h.bytes.clear();
        shared_->slot(j).store(free_slot(j + ahead_));
    }
    taken_ = to;
    shared_->taken.store(to);
    if (shared_->waiting.load()) {
        shared_->moved.fetch_add(1);
        futex_wake(&shared_->moved);
    }
}

bool Forked_workers::lost(uint64_t job) const {
    if (ended_ >= (int)workers_.size()) return true;
    const uint64_t slot = shared_->slot(job).load();
    if (slot == free_slot(job)) return false;  // not claimed yet
    const uint64_t k = (slot & WORKER_MASK) - 1;
    return k < workers_.size() && workers_[(size_t)k].fd < 0;
}

// The results worker k sent that are whole: held for their turn, passed
// over when their turn is gone. A result no claim of the worker's
// explains ends the worker.
void Forked_workers::take_apart(int k) {
    Worker &w = workers_[(size_t)k];
    size_t at = 0;
    while (w.used - at >= sizeof(Header)) {
        Header h;
        memcpy(&h, w.in.get() + at, sizeof h);
        if (h.bytes > MAX_RESULT_BYTES || h.job >= taken_ + ahead_ ||
            (h.job >= taken_ && shared_->slot(h.job).load() != (free_slot(h.job) | (uint64_t)(k + 1)))) {
            end_worker(w);
            return;
        }
        if (w.used - at - sizeof h < h.bytes) break;
        const uint8_t *data = w.in.get() + at + sizeof h;
        if (h.job >= taken_) {
            Held &held = held_[(size_t)(h.job % ahead_)];
            held.state = h.declined ? 2 : 1;
            // Buffers are used again: fresh memory costs a page fault a page.
            if (held.bytes.capacity() < h.bytes && !spare_.empty()) {
                held.bytes.swap(spare_.back());
                spare_.pop_back();
            }
            held.bytes.assign(data, data + h.bytes);
        }
        at += sizeof h + (size_t)h.bytes;
    }
    if (at) memmove(w.in.get(), w.in.get() + at, w.used - at);
    w.used -= at;
}

// Reads what the workers have sent, without waiting.
void Forked_workers::read_pipes() {
    std::vector<pollfd> p;
    std::vector<int> who;
    for (size_t k = 0; k < workers_.size(); k++)
        if (workers_[k].fd >= 0) {
            p.push_back(pollfd{workers_[k].fd, POLLIN, 0});
            who.push_back((int)k);
        }
    if (p.empty() || poll(p.data(), p.size(), 0) <= 0) return;
    for (size_t i = 0; i < p.size(); i++) {
        if (!p[i].revents) continue;
        Worker &w = workers_[(size_t)who[i]];
        while (w.fd >= 0) {
            // Room for a whole result once its header has come. The buffer
            // is not cleared beforehand: only the pages a read fills are
            // touched.
            size_t room = READ_BYTES;
            if (w.used >= sizeof(Header)) {
                Header h;
                memcpy(&h, w.in.get(), sizeof h);
                if (h.bytes <= MAX_RESULT_BYTES && sizeof h + h.bytes > w.used)
                    room = std::max(room, (size_t)(sizeof h + h.bytes - w.used));
            }
            if (w.size < w.used + room) {
                std::unique_ptr<uint8_t[]> bigger(new uint8_t[w.used + room]);
                if (w.used) memcpy(bigger.get(), w.in.get(), w.used);
                w.in = std::move(bigger);
                w.size = w.used + room;
            }
            const size_t asked = w.size - w.used;
            const ssize_t r = read(w.fd, w.in.get() + w.used, asked);
            if (r > 0) {
                w.used += (size_t)r;
                take_apart(who[i]);
                if ((size_t)r < asked) break;  // the pipe is empty
            } else if (r < 0 && errno == EINTR) {
                continue;
            } else {
                if (r == 0 || errno != EAGAIN) end_worker(w);
                break;
            }
        }
    }
}

// Waits for news of job: on the first wait for it, until a result a batch
// of jobs past it is sent (or a short while passes), then until its own
// result is. A worker that ends or fills its pipe wakes the caller too.
void Forked_workers::sleep_for(uint64_t job, bool first) {
    const uint32_t seen = shared_->news.load();
    shared_->wake_job.store(first ? NO_JOB : job);
    shared_->wake_from.store(first ? job + batch_ : NO_JOB);
    shared_->caller_asleep.store(1);
    // What was sent before the marks were set wakes no one.
    read_pipes();
    if (!held_[(size_t)(job % ahead_)].state && !lost(job)) {
        caller_waits++;
        futex_wait(&shared_->news, seen, first ? BATCH_WAIT_MS : WAIT_TICK_MS);
    }
    shared_->caller_asleep.store(0);
}

Forked_workers::Take Forked_workers::take(uint64_t job, std::vector<uint8_t> *out,
                                          const std::function<bool()> &abandon, bool may_own) {
    if (!shared_ || job < taken_) return ENDED;
    advance(job);
    for (bool first = true;; first = false) {
        Held &h = held_[(size_t)(job % ahead_)];
        if (h.state) {
            const Take t = h.state == 2 ? DECLINED : TAKEN;
            out->swap(h.bytes);
            h.bytes.clear();
            if (h.bytes.capacity()) spare_.push_back(std::move(h.bytes));
            h.bytes = std::vector<uint8_t>();
            h.state = 0;
            advance(job + 1);
            return t;
        }
        if (lost(job)) {
            advance(job + 1);
            return ENDED;
        }
        // While workers are still starting, a job none has come to yet the
        // caller does itself rather than wait. Once all work, the caller
        // leaves every job to them: a job it finds unclaimed is one a
        // worker is about to claim, and the caller only reads.
        uint64_t unclaimed = free_slot(job);
        if (may_own && shared_->working.load() < workers_.size() &&
            shared_->slot(job).compare_exchange_strong(unclaimed, free_slot(job) | CALLER_CLAIM)) {
            advance(job + 1);
            return OWN;
        }
        if (abandon && abandon()) return ABANDONED;
        sleep_for(job, first);
    }
}

void Forked_workers::end_worker(Worker &w) {
    if (w.fd < 0) return;
    close_fd(w.fd);  // a worker still sending finds the pipe closed and ends
    w.in.reset();
    w.size = w.used = 0;
    ended_++;
}

long long Forked_workers::started() { return workers_started.load(); }

long long Forked_workers::waits() { return caller_waits.load(); }

void Forked_workers::end(bool wait) {
    for (Worker &w : workers_) close_fd(w.fd);
    workers_.clear();
    held_.clear();
    spare_.clear();
    ended_ = 0;
    // The forker kills and reaps the workers once the control pipe closes.
    close_fd(control_fd_);
    if (forker_ > 0 && !wait && waitpid(forker_, nullptr, WNOHANG) != 0) forker_ = -1;  // gone already
    if (forker_ > 0 && !wait) {
        try {
            std::thread([pid = forker_] { reap(pid); }).detach();
            forker_ = -1;
        } catch (const std::system_error &) {
        }
    }
    if (forker_ > 0) reap(forker_);
    forker_ = -1;
    if (shared_) munmap(shared_, shared_bytes_);
    shared_ = nullptr;
}
