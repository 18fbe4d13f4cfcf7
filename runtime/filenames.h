// File names: the table of default endings indexed by file type, the type
// of a name from its ending, and the small path operations (current and
// working directory, file-name part, relative and display forms of a path,
// full paths). Results are in scratch memory unless said otherwise.
#pragma once

// Number of file types; type 22 has the empty ending.
constexpr int NAME_ENDING_COUNT = 38;
constexpr int FILE_TYPE_NO_ENDING = 22;

// The default ending of every file type, without its '.'.
extern const char *const name_endings[NAME_ENDING_COUNT];

// The text after the last '.' of the file-name part when that '.' is one of
// the last five characters (an ending of 0 to 4 characters), pointing into
// name; null otherwise.
const char *_get_name_ending(const char *name);

// The type whose ending equals the given one without regard to case: type
// >= 0 tests that type only, -1 looks through all of them; -1 when none
// matches or the ending is null or empty.
int _name_ending_is_type(const char *ending, int type);

// The type of the name's ending, or def.
int _get_file_type(const char *name, int def);

// A copy of name with the type's ending. An existing ending of up to three
// characters is kept, unless force is set, which replaces it.
char *_set_name_ending(const char *name, int type, int force);

// The process's current directory ending in '/' ("./" when it cannot be
// had).
char *_get_cwd();

// The part after the last '/' (the whole text when there is none), pointing
// into path.
const char *_file_from_full(const char *path);

// Name with the working directory in front when it has no '/'; when max is
// positive, shortened to about max characters with "..." for display.
char *_add_directory(const char *name, int max);

// Path relative to base (the working directory when base is null or empty);
// the path itself when it does not lie under the base.
char *_get_relative_directory(const char *base, const char *path);

// The file name when path lies directly in base (the working directory, else
// the current directory, when base is null or empty; compared without
// regard to case), else the full path. The directory (with its '/'), the
// file name and the full path go to the outputs that are not null.
char *_strip_current_directory(const char *base, const char *path, char **out_dir, char **out_name,
                               char **out_full);

// A name to offer for a new file of that ending beside path: path with its
// ending replaced, or, when a file (on disk or in the open package) has that
// name, the first of "NAME-2", "NAME-3", ... that none has.
std::string unused_file_name(const std::string &path, const char *ending);

// Changes the process's directory to the name's full path; 0 when done.
int _change_directory(const char *name);

// A copy of the name.
char *_get_short_path_name(const char *name);

// A copy with every '\' turned into '/'.
char *file2native(const char *path);

// Full path of name: a leading "%VAR%/" is replaced by the variable's value;
// a relative name is put under dir (null or empty: the working directory,
// else the current directory); "." and ".." components followed by a
// separator ('/' or '\') are dropped with the text alone, '\' becomes '/'
// and runs of separators collapse. Every open of the file layer reads its
// name so.
char *_full_path(const char *dir, const char *name);
#include <string>
#include <vector>

#include "runtime/checked_place.h"
// The same, as a string (no scratch memory): the one parse of a name.
std::string parsed_name(const char *dir, const char *name);

// The folder that names written in the current model are taken in (the
// folder of its file, or of the package holding it), kept as a full path
// ending in '/'; "" when none is set. Whoever makes a model current sets
// it (an empty or null folder clears it).
void set_model_folder(const char *folder);
std::string model_folder();
// A name written in the current model (a data file, a run file) as the
// file layer opens it: parsed_name in the model's folder, else in the
// working folder.
std::string model_file_name(const char *name);

// The name the system opens for name, taken from folder when relative
// (an empty folder meaning the working directory, else the current one):
// first parsed as the file layer parses it (parsed_name: separators '/'
// and '\', "%VAR%/", ".." and "." followed by a separator dropped with
// the text alone), then resolved component by component as the kernel
// goes, every link followed, a "." or ".." left at the end or met in a
// link's target taken from the folder reached. Once a component does not
// exist the rest is added as written; a ".." after it, a "." or ".." after
// a file, a link loop or a component that cannot be looked at gives "".
std::string resolved_name(const std::string &folder, const char *name);

// Whether a file named by a model, a screen or a command text may be read
// or written: its resolved name (above) when that lies inside folder
// (itself resolved) and reads back as itself, both in full and below the
// folder (no '\' or leading "%VAR%/" that a later parse would take
// apart), else none. The answer is the place to act on, held from the
// folder's descriptor (runtime/checked_place.h), and its name the name to
// open: opening the text as given could follow a link the check did not,
// and opening the name again from the root a folder swapped for a link
// since. Every road that takes such a file asks this, and keeps the place
// while it acts on the name.
Checked_place path_inside(const std::string &folder, const char *name);
// The same for the uses that act on a name itself, as deleting and
// renaming do: the folder holding the last part is resolved and must be
// folder or lie inside it, and the last part is kept as it is, a link
// there not followed (the link is what is removed or moved). A name ending
// in a separator, or whose last part is "." or "..", gives none.
Checked_place entry_inside(const std::string &folder, const char *name);
// path (a resolved name) relative to folder when it lies below it, else
// path itself.
std::string name_below(const std::string &folder, const std::string &path);

// How a use names the file it opens: the ending of that file type it adds
// to a name that has none, or with force in place of any other (type -1:
// the name is used as it is).
struct Use_ending {
    int type = -1;
    bool force = false;
    // A use with a rule of its own gives the name it opens for a name.
    std::string (*rule)(const std::string &name, int type) = nullptr;
    // A use that acts on the name itself (delete, rename): entry_inside
    // holds it, not path_inside.
    bool entry = false;
};
// path_inside for the file a use opens for name: the use's ending is part
// of the name checked, and a link that leads to a name the use would give
// another ending is followed to that name too, so that what is checked is
// what is opened.
Checked_place path_inside_for(const std::string &folder, const char *name, const Use_ending &use = {});
// A comma-separated list of names (blanks before each dropped), each held
// to path_inside_for: true with *paths the list of their resolved names
// and *kept that of the same below folder (name_below), both empty for an
// empty list, and their places added to *held (when given); false, with
// *refused the name, when one leads out of folder (or resolves to a name
// holding the list's separator).
bool list_inside_for(const std::string &folder, const char *list, const Use_ending &use, std::string *paths,
                     std::string *kept, std::string *refused, std::vector<Checked_place> *held = nullptr);
