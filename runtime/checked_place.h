// A name the folder rule let through, held as it was checked: the folder
// it was checked against, open, and the name's part below that folder (its
// links already resolved by the check). The file layer acts on such a name
// only from that descriptor: it walks the part below one component at a
// time with no link followed, and opens, creates, deletes or renames the
// last component on its holder's descriptor. A folder on the way that is
// swapped for a link after the check is never followed; the act fails.
//
// A road that asks the folder rule keeps the place it was given for as
// long as it acts on the name. While one lives, the file layer acts
// through it on its name and on every name beside it in the same folder (a
// file written beside and renamed over it, a backup): the road's own calls
// and those of the deeper layers that get the name as text alike.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

struct Place_record;

class Checked_place {
public:
    Checked_place() = default;
    // Only the folder rule makes a place (path_inside and its kin): name is
    // the full name it let through, below folder (resolved, as the rule
    // compared them). Empty when the folder cannot be opened from the root
    // with no link followed. given is the folder's name as the road gave
    // it: the road may name the file under it (its folder and the name
    // kept below it), and the file layer knows the place by that name too.
    static Checked_place held(const std::string &folder, const std::string &name, const std::string &given);
    // The place a road holds now for a full name (or for one beside it),
    // kept for an act that comes later, on another thread say; none when no
    // road holds one (the name is then the user's, acted on as given).
    static Checked_place held_for(const std::string &path);

    bool empty() const { return !record_; }
    // The full name checked ("" for none).
    const std::string &name() const;
    // The same under the folder's name as the road gave it.
    const std::string &name_as_given() const;
    const char *c_str() const { return name().c_str(); }

private:
    std::shared_ptr<Place_record> record_;
};

// Test hook: called with the name of each place the folder rule makes, after
// the check and before anything acts on it (null: none).
extern void (*place_checked)(const std::string &name);

// A folder by its full name with every link resolved, opened (O_PATH) from
// the root with no link followed: -1 (errno set) when it cannot be, a link
// met on the way included.
int open_resolved_folder(const std::string &folder);

// Where the file layer acts on a name: the folder holding its last
// component, open, and that component.
struct Place_at {
    bool held = false;  // a place is held for the name
    int dir = -1;       // the holder's descriptor; -1 when it cannot be reached (error says why)
    int error = 0;
    std::string last;
    Place_at() = default;
    Place_at(const Place_at &) = delete;
    Place_at &operator=(const Place_at &) = delete;
    ~Place_at();
};

// The holder of a full name for the file layer: null when no place is held
// for the name or for a name in the same folder (the name is then acted on
// as given); otherwise the holder reached from the checked folder's
// descriptor with no link followed (with make_folders, missing folders on
// the way are made there first).
std::shared_ptr<Place_at> reach_place(const std::string &path, bool make_folders = false);

// The place of a name beside at's in the same folder (last is its last
// component): a file written beside, a backup.
std::shared_ptr<Place_at> place_beside(const Place_at &at, const std::string &last);

// The acts the file layer does on a reached place, or on the name itself
// when at is null; each as its system call does (errno set on failure).
// Nothing that is a link at the last component is followed for a place.
int place_open(const Place_at *at, const std::string &path, int flags, mode_t mode = 0666);
int place_lstat(const Place_at *at, const std::string &path, struct stat *st);
int place_unlink(const Place_at *at, const std::string &path);
// from and to in the same or other places (either may be null).
int place_rename(const Place_at *from_at, const std::string &from, const Place_at *to_at, const std::string &to);
