// Making payloads: the files of a folder deflated into a ZIP archive,
// then scrambled into a disk file or onto the end of the installer.
#pragma once

#include <string>
#include <vector>

// A ZIP file at zip_path holding every regular file below folder under
// its relative name. 0, or -1 with problem set.
int make_payload_zip(const std::string &folder, const std::string &zip_path, std::string *problem);
// A ZIP file of the given (name, bytes) members, names as they stand (for
// tests of hostile archives). 0 or -1.
int make_zip_of(const std::vector<std::pair<std::string, std::string>> &members, const std::string &zip_path,
                std::string *problem);
