// Forked workers: one pipe per worker carries its results, each a small
// header (the job's number, its length, whether it was declined) and the
// bytes. The caller reads the pipe of the worker whose job comes next.
#include "runtime/forked_jobs.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

struct Header {
    uint64_t job;
    uint64_t bytes;
    uint64_t declined;
};

constexpr int WAIT_TICK_MS = 50;
// A result larger than this is taken for a damaged stream.
constexpr uint64_t MAX_RESULT_BYTES = 1ull << 34;

std::atomic<int> core_limit{0};
std::atomic<long long> workers_started{0};
int worker_fd = -1;  // in a worker: the write end of its pipe

bool write_all(int fd, const void *data, size_t n) {
    const char *p = (const char *)data;
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool read_all(int fd, void *data, size_t n) {
    char *p = (char *)data;
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

bool send_header(const Header &h, const void *data) {
    if (worker_fd < 0) return false;
    return write_all(worker_fd, &h, sizeof h) && (h.bytes == 0 || write_all(worker_fd, data, (size_t)h.bytes));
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

bool Forked_workers::start(int n, const std::function<void(int worker, int n)> &body) {
    stop();
    const pid_t parent = getpid();
    for (int k = 0; k < n; k++) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            stop();
            return false;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            stop();
            return false;
        }
        if (pid == 0) {
            // The worker: it dies with the caller, keeps only its own
            // pipe's write end, and never returns into the caller's code.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            close(fds[0]);
            for (const Worker &w : workers_) close(w.fd);
            workers_.clear();
            worker_fd = fds[1];
            int code = 0;
            try {
                body(k, n);
            } catch (...) {
                code = 1;
            }
            _exit(code);
        }
        close(fds[1]);
        workers_.push_back(Worker{pid, fds[0]});
        workers_started++;
    }
    return true;
}

bool Forked_workers::send(uint64_t job, const void *data, size_t bytes) {
    return send_header(Header{job, bytes, 0}, data);
}

bool Forked_workers::decline(uint64_t job) { return send_header(Header{job, 0, 1}, nullptr); }

Forked_workers::Take Forked_workers::take(uint64_t job, std::vector<uint8_t> *out,
                                          const std::function<bool()> &abandon) {
    if (workers_.empty()) return ENDED;
    Worker &w = workers_[(size_t)(job % workers_.size())];
    if (w.fd < 0) return ENDED;
    for (;;) {
        if (abandon && abandon()) return ABANDONED;
        pollfd p{w.fd, POLLIN, 0};
        const int ready = poll(&p, 1, WAIT_TICK_MS);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) break;
    }
    // Once a header has come, the rest follows: the worker writes it in one
    // go. Results of earlier jobs, not taken when their wait was abandoned,
    // are passed over.
    for (;;) {
        Header h{};
        if (!read_all(w.fd, &h, sizeof h) || h.job > job || h.bytes > MAX_RESULT_BYTES) break;
        out->resize((size_t)h.bytes);
        if (h.bytes && !read_all(w.fd, out->data(), (size_t)h.bytes)) break;
        if (h.job == job) return h.declined ? DECLINED : TAKEN;
    }
    end_worker(w);
    return ENDED;
}

void Forked_workers::end_worker(Worker &w) {
    if (w.fd >= 0) close(w.fd);
    w.fd = -1;
    if (w.pid > 0) {
        kill(w.pid, SIGKILL);
        while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    w.pid = -1;
}

long long Forked_workers::started() { return workers_started.load(); }

void Forked_workers::stop() {
    for (Worker &w : workers_) end_worker(w);
    workers_.clear();
}
