// Names from the payload and the install script are kept under the folder
// they are meant for: backslashes become slashes, "." parts and doubled
// separators go, and a name that is absolute, names a drive, climbs with
// "..", or holds a control character is refused.
#pragma once

#include <string>

// The name made relative and clean in out; false when it is refused.
bool safe_relative_path(const std::string &name, std::string *out);
// folder + "/" + the clean relative name; false when refused.
bool path_under(const std::string &folder, const std::string &name, std::string *out);
// An absolute folder path made clean (no "..", no control characters),
// ending with '/'; false when refused.
bool clean_absolute_folder(const std::string &folder, std::string *out);
