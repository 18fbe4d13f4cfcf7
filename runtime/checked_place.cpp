// Places the folder rule let through, and the file layer's acts on them.
// See checked_place.h.
//
// The places held now are listed by the folder that holds their last
// component (as text), so that the file layer finds the place of a name,
// or of a name beside it, from the name alone.
#include "runtime/checked_place.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

struct Place_record {
    int folder = -1;    // the checked folder, open (O_PATH)
    std::string name;   // the full name checked
    std::string alias;  // the same under the folder's name as given, when that differs
    std::string below;  // its part below the folder
    ~Place_record();
};

namespace {

using Place_lists = std::unordered_map<std::string, std::vector<std::weak_ptr<Place_record>>>;

// The places held, by the text of the folder that holds the last
// component, and their lock. Never freed: a place kept in a static record
// may be let go as the program ends.
Place_lists &places() {
    static Place_lists *lists = new Place_lists;
    return *lists;
}
std::mutex &places_lock() {
    static std::mutex *lock = new std::mutex;
    return *lock;
}

std::string holder_text(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string last_part(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel resolves a whole name of folders with no link followed (a
// relative one never above from) in one call, where it can (Linux 5.6);
// -2 where it cannot.
std::atomic<bool> Resolve_in_kernel{true};

int open_beneath(int from, const std::string &below) {
    if (!Resolve_in_kernel.load(std::memory_order_relaxed)) return -2;
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (below[0] == '/' ? 0 : RESOLVE_BENEATH);
    const int fd = (int)syscall(SYS_openat2, from, below.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    Resolve_in_kernel = false;
    return -2;
}

// The folder below from (a relative name of folders, none "." or ".."),
// opened one component at a time with no link followed; with make, a
// missing one is made first. -1 (errno set) when it cannot be.
int open_folders(int from, const std::string &below, bool make) {
    if (below.empty()) return fcntl(from, F_DUPFD_CLOEXEC, 0);
    if (!make) {
        const int fd = open_beneath(from, below);
        if (fd != -2) return fd;
    }
    int at = fcntl(from, F_DUPFD_CLOEXEC, 0);
    for (size_t start = 0; at >= 0 && start <= below.size();) {
        size_t slash = below.find('/', start);
        if (slash == std::string::npos) slash = below.size();
        const std::string part = below.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;
        int next = -1;
        if (part == "." || part == "..") {
            errno = EINVAL;
        } else {
            const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            next = openat(at, part.c_str(), flags);
            if (next < 0 && errno == ENOENT && make && (mkdirat(at, part.c_str(), 0777) == 0 || errno == EEXIST))
                next = openat(at, part.c_str(), flags);
        }
        const int error = errno;
        close(at);
        errno = error;
        at = next;
    }
    return at;
}

// Drops the places no longer held from the list of a folder (and the list
// when it is empty). Under places_lock().
void drop_expired(const std::string &folder) {
    auto at = places().find(folder);
    if (at == places().end()) return;
    auto &list = at->second;
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].expired()) list.erase(list.begin() + (long)i);
    if (list.empty()) places().erase(at);
}

std::shared_ptr<Place_record> held_record(const std::string &path) {
    // The records looked at are let go after the lock: a record whose last
    // holder let go meanwhile is freed then, and its destructor takes the
    // lock.
    std::vector<std::shared_ptr<Place_record>> seen;
    std::lock_guard<std::mutex> hold(places_lock());
    if (places().empty()) return nullptr;
    auto at = places().find(holder_text(path));
    if (at == places().end()) return nullptr;
    std::shared_ptr<Place_record> found;
    for (auto it = at->second.rbegin(); it != at->second.rend(); ++it) {
        std::shared_ptr<Place_record> r = it->lock();
        if (!r) continue;
        seen.push_back(r);
        if (r->name == path || r->alias == path) return r;
        if (!found) found = r;
    }
    return found;
}

}  // namespace

Place_record::~Place_record() {
    if (folder >= 0) close(folder);
    std::lock_guard<std::mutex> hold(places_lock());
    drop_expired(holder_text(name));
    if (!alias.empty()) drop_expired(holder_text(alias));
}

void (*place_checked)(const std::string &name) = nullptr;

int open_resolved_folder(const std::string &folder) {
    if (folder.empty() || folder[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    int fd = open_beneath(AT_FDCWD, folder);
    if (fd == -2) {
        const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        fd = root < 0 ? -1 : open_folders(root, folder.substr(1), false);
        if (root >= 0) close(root);
    }
    return fd;
}

Checked_place Checked_place::held(const std::string &folder, const std::string &name, const std::string &given) {
    Checked_place place;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (folder.empty() || folder[0] != '/' || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return place;
    // The folder itself is opened from the root with no link followed: its
    // name is the resolved one the check compared with.
    const int fd = open_resolved_folder(folder);
    if (fd < 0) return place;
    place.record_ = std::make_shared<Place_record>();
    Place_record &r = *place.record_;
    r.folder = fd;
    r.name = name;
    r.below = name.substr(prefix.size());
    if (!given.empty() && given != folder && given[0] == '/')
        r.alias = (given == "/" ? given : given + "/") + r.below;
    {
        std::lock_guard<std::mutex> hold(places_lock());
        places()[holder_text(name)].push_back(place.record_);
        if (!r.alias.empty() && holder_text(r.alias) != holder_text(name))
            places()[holder_text(r.alias)].push_back(place.record_);
    }
    if (place_checked) place_checked(name);
    return place;
}

Checked_place Checked_place::held_for(const std::string &path) {
    Checked_place place;
    place.record_ = held_record(path);
    return place;
}

const std::string &Checked_place::name() const {
    static const std::string none;
    return record_ ? record_->name : none;
}

const std::string &Checked_place::name_as_given() const {
    return record_ && !record_->alias.empty() ? record_->alias : name();
}

Place_at::~Place_at() {
    if (dir >= 0) close(dir);
}

std::shared_ptr<Place_at> reach_place(const std::string &path, bool make_folders) {
    std::shared_ptr<Place_record> record = held_record(path);
    if (!record) return nullptr;
    auto at = std::make_shared<Place_at>();
    at->held = true;
    at->last = last_part(path);
    at->dir = open_folders(record->folder, holder_text(record->below), make_folders);
    if (at->dir < 0) at->error = errno;
    return at;
}

std::shared_ptr<Place_at> place_beside(const Place_at &at, const std::string &last) {
    auto beside = std::make_shared<Place_at>();
    beside->held = true;
    beside->last = last;
    beside->dir = at.dir >= 0 ? fcntl(at.dir, F_DUPFD_CLOEXEC, 0) : -1;
    beside->error = beside->dir >= 0 ? 0 : at.dir >= 0 ? errno : at.error;
    return beside;
}

namespace {

bool unreached(const Place_at *at) {
    if (at->dir >= 0) return false;
    errno = at->error ? at->error : ENOENT;
    return true;
}

}  // namespace

int place_open(const Place_at *at, const std::string &path, int flags, mode_t mode) {
    if (!at) return open(path.c_str(), flags | O_CLOEXEC, mode);
    if (unreached(at)) return -1;
    return openat(at->dir, at->last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int place_lstat(const Place_at *at, const std::string &path, struct stat *st) {
    if (!at) return lstat(path.c_str(), st);
    if (unreached(at)) return -1;
    return fstatat(at->dir, at->last.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int place_unlink(const Place_at *at, const std::string &path) {
    if (!at) return unlink(path.c_str());
    if (unreached(at)) return -1;
    return unlinkat(at->dir, at->last.c_str(), 0);
}

int place_rename(const Place_at *from_at, const std::string &from, const Place_at *to_at, const std::string &to) {
    if ((from_at && unreached(from_at)) || (to_at && unreached(to_at))) return -1;
    return renameat(from_at ? from_at->dir : AT_FDCWD, from_at ? from_at->last.c_str() : from.c_str(),
                    to_at ? to_at->dir : AT_FDCWD, to_at ? to_at->last.c_str() : to.c_str());
}
