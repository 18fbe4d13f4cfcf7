// Questions of trust that several roads ask: may this library be loaded
// (loading runs its code), may this address be handed to the desktop's
// opener (which could start a program), and would this output write over
// one of the same work's inputs. Every loader, every opener and every
// writer of an output asks here, so that the rule is the same everywhere.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A library may be loaded when its file is a regular file owned by the
// user or root that nobody else may write, and the folder it lies in is
// owned by the user or root and writable by nobody else. check_library is
// the one place that answers, and it opens the file it answers for: from
// the folder's descriptor, the last part with no link followed, both
// checked on their descriptors. The folder is the one a road holds for
// the name (the folder rule's place, runtime/checked_place.h: a folder on
// the way swapped for a link since is not followed, and the library stays
// inside the folder the rule checked); for a name no road holds (one the
// user gave, the program's own) it is the folder the name leads to, links
// followed once, then opened from the root with no link followed. The
// answer holds the file checked open, and the loader opens exactly that
// file by name() (a name of the descriptor), never the path again. Not ok
// with the reason in *why (when given).
// A program that another of the installation hands its work to is asked
// the same question: starting it runs its code.
class Checked_library {
public:
    Checked_library() = default;
    Checked_library(int fd, std::string given) : fd_(fd), given_(std::move(given)) {}
    Checked_library(Checked_library &&other) noexcept;
    Checked_library(const Checked_library &) = delete;
    Checked_library &operator=(const Checked_library &) = delete;
    ~Checked_library();
    bool ok() const { return fd_ >= 0; }
    // The name that opens the file checked ("" when not ok).
    std::string name() const;
    // The file as the road named it, for what is said about it.
    const std::string &given() const { return given_; }
    // The descriptor, now the caller's to close (-1 when not ok).
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
    std::string given_;
};
Checked_library check_library(const char *path, std::string *why = nullptr);
// The same question, answered only.
bool library_may_load(const char *path, std::string *why = nullptr);
// dlopen of the library checked, with flags: the very file checked, null
// when it cannot be loaded, with the loader's reason in *why (when given),
// the file named there as the road named it. Its descriptor stays open
// while the library is loaded, as the loader knows it by that name.
void *load_checked_library(Checked_library checked, int flags, std::string *why = nullptr);
// dlclose of a library load_checked_library gave (its descriptor let go).
int unload_checked_library(void *lib);

// An address the desktop's opener may be given: a web page (http, https),
// a mail address (mailto) or a document known by its ending (a page, a PDF,
// a text, a picture, an office file). Never another scheme (file: included),
// a desktop entry, a program, or a text the opener would take as an option.
bool address_may_open(const std::string &target);

// Whether writing output would replace one of inputs, or one of the
// work's inputs (runtime/work_inputs.h: the model and the files its
// equations name, the package, the scripts being run): both names (each
// taken as the file layer takes a name, parsed_name) lead to the same
// file, the same device and inode once every link is followed, so that a
// second name, a hard link or a link to the input is caught as surely as
// the same name. An output that does not exist yet is none of them, and an
// input that does not exist is never matched. The input it is goes to
// *which. Asked before anything is written.
bool output_is_input(const std::string &output, const std::vector<std::string> &inputs,
                     std::string *which = nullptr);
// The words that refuse such an output, naming it and the input.
std::string output_over_input_text(const std::string &output, const std::string &input);
// The question asked and its answer told: when output is one of inputs,
// the message above is given (level 8) and true returned; the caller then
// writes nothing.
bool refuse_output_over_input(const std::string &output, const std::vector<std::string> &inputs);
