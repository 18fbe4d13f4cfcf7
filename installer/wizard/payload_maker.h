// Making payloads: the files of a folder deflated into a ZIP archive,
// then scrambled into a disk file or onto the end of the installer.
#pragma once

#include <map>
#include <string>
#include <vector>

// A ZIP file at zip_path holding every regular file below folder under
// its relative name, with its permission bits (never set-user-ID,
// set-group-ID or sticky) recorded as its Unix mode. The maker's own files
// (zip_path and the files own names: its output) are never packed, known
// by their device and inode. Anything else below folder that is no plain
// file or folder (a link, a pipe) would be left out: then no payload is
// made, and problem names each. 0, or -1 with problem set.
int make_payload_zip(const std::string &folder, const std::string &zip_path, std::string *problem,
                     const std::vector<std::string> &own = {});
// A ZIP file of the given (name, bytes) members, names as they stand (for
// tests of hostile archives), with the Unix mode given in modes recorded
// as it stands (the others keep libzip's default, read and write for all).
// 0 or -1.
int make_zip_of(const std::vector<std::pair<std::string, std::string>> &members, const std::string &zip_path,
                std::string *problem, const std::map<std::string, unsigned> &modes = {});
