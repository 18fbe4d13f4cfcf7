// The payload: one ZIP archive with every byte scrambled by its position,
// appended to the installer program (found through a trailer at the file's
// end) or held whole in a disk file "disk<N>.kip". The archive is read by
// libzip through a source that undoes the scrambling as it reads.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>

struct zip;

// Trailer after an appended payload: this magic, then the payload's start
// as a little-endian 64-bit offset.
constexpr char PAYLOAD_MAGIC[8] = {'K', 'E', 'S', 'P', 'A', 'Y', 'L', 'D'};
constexpr int PAYLOAD_TRAILER = 16;

struct Payload {
    std::string file;   // the file the archive is read from
    int fd = -1;
    uint64_t base = 0;  // where the archive starts in the file
    uint64_t size = 0;  // its length
    struct zip *archive = nullptr;
    std::string problem;  // why the last operation failed
};

// Scrambles (or unscrambles) bytes that start at payload position pos.
void scramble_payload(uint8_t *bytes, size_t count, uint64_t pos);

// Opens file as a payload: appended (own_file, found by its trailer) or a
// whole disk file. 0 on success, -1 with problem set.
int payload_open(Payload *p, const char *file, bool own_file);
void payload_close(Payload *p);
// The index of the one entry named name; -1 when none or several match.
int64_t payload_find(Payload *p, const std::string &name);
// The whole member into out; false when missing, ambiguous, too large or damaged.
bool ExtractMemberToMemory(Payload *p, const std::string &name, std::string *out);
// The Unix mode the archive records for entry index (permission and
// special bits), or -1 when it records none.
int payload_member_mode(Payload *p, int64_t index);
// Extracts entry index into a new file beside target and, once the member
// is whole and checked, renames it over target: with mode, or, when
// appending, after target's own bytes and with target's mode. progress
// gets the bytes done and the member size. false with p->problem set on
// failure; target is then as it was and nothing is left beside it.
bool payload_extract_to_file(Payload *p, int64_t index, const std::string &target, bool append, mode_t mode,
                             const std::function<void(uint64_t, uint64_t)> &progress);
// Percent of done over size in 64 bits: 100 for an empty member, never above.
int progress_percent(uint64_t done, uint64_t size);

// Makes the scrambled payload from an unscrambled ZIP file: written to out
// after the bytes of installer (its trailer appended) or, with no installer,
// as a disk file. 0 on success, -1 with a message in problem.
int write_payload(const std::string &zip_file, const std::string &installer, const std::string &out,
                  std::string *problem);
