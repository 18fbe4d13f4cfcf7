// System services: code-page conversion, file search, key and mouse state,
// time, the program's path, shared libraries and starting other programs.
// Programs are started with an argument vector, never through a shell, so
// names from models and screens cannot become commands.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/cmndata.h>
#include <wx/utils.h>

#include "winapi/programs.h"
#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

// Wraps Linux and wx calls behind functions that mostly report failure as 0, -1 or an invalid
// handle. Two pieces of state outlive a call and must be given back: a file search holds an open
// directory until KestroFindClose, and a started program stays a child process until someone waits
// for it. start_program leaves that wait to its caller, who can poll with program_ended, while
// shell_execute hands it to a thread of its own.
extern char **environ;

namespace {

// iconv from one charset to another; the number of output units or -1.
long convert(const char *to, const char *from, const char *in, size_t in_bytes, char *out, size_t out_bytes) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return -1;
    char *ip = (char *)in, *op = out;
    size_t il = in_bytes, ol = out_bytes;
    // A full output buffer (E2BIG) is not an error here: what fitted is kept and counted. Bytes
    // that are invalid or cut off in the source charset make the whole conversion fail.
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == (size_t)-1 && errno != E2BIG) return -1;
    // iconv lowers ol by each byte it writes, so the difference is a count of bytes, which the
    // wide caller divides by the size of wchar_t.
    return (long)(out_bytes - ol);
}

// The state of one search between calls. dir is null when the folder could not be opened, and
// pattern holds at most 255 bytes and its terminator.
struct FindFileObject {
    ObjectHeader header;
    DIR *dir;
    char pattern[256];
};

}  // namespace

// Returns the count of wide characters, or 0 on failure. A negative source_length means a
// terminated string, and the terminator is converted and counted too: "abc" with -1 gives 4. A
// null buffer or a zero length asks only for the count; a buffer too small is left untouched.
int KestroMultiByteToWideChar(UINT code_page, DWORD, const char *source, int source_length, wchar_t *buffer,
                              int buffer_length) {
    if (!source || source_length == 0) return 0;
    if (source_length == 1 && source[0] == 0) {
        if (buffer && buffer_length > 0) buffer[0] = 0;
        return 1;
    }
    size_t n = source_length < 0 ? strlen(source) + 1 : (size_t)source_length;
    std::vector<wchar_t> out(n + 1);
    long bytes = convert("WCHAR_T", code_page_charset(code_page), source, n, (char *)out.data(),
                         out.size() * sizeof(wchar_t));
    if (bytes < 0) return 0;
    int count = (int)(bytes / sizeof(wchar_t));
    if (!buffer || buffer_length == 0) return count;
    if (count > buffer_length) return 0;
    memcpy(buffer, out.data(), count * sizeof(wchar_t));
    return count;
}

// The reverse conversion, with the same rules for lengths and buffers, but counting bytes.
int KestroWideCharToMultiByte(UINT code_page, DWORD, const wchar_t *source, int source_length, char *buffer,
                              int buffer_length, const char *, int *) {
    if (!source || source_length == 0) return 0;
    if (source_length == 1 && source[0] == 0) {
        if (buffer && buffer_length > 0) buffer[0] = 0;
        return 1;
    }
    size_t n = source_length < 0 ? wcslen(source) + 1 : (size_t)source_length;
    // Four bytes is the longest UTF-8 sequence, so three wide characters get 3 * 4 + 4 = 16 bytes
    // of room.
    std::vector<char> out(n * 4 + 4);
    long bytes = convert(code_page_charset(code_page), "WCHAR_T", (const char *)source, n * sizeof(wchar_t),
                         out.data(), out.size());
    if (bytes < 0) return 0;
    if (!buffer || buffer_length == 0) return (int)bytes;
    if (bytes > buffer_length) return 0;
    memcpy(buffer, out.data(), bytes);
    return (int)bytes;
}

HANDLE KestroFindFirstFile(const char *path, WIN32_FIND_DATA *data) {
    if (!path || !data) return INVALID_HANDLE_VALUE;
    // Work on a copy: the caller's path may be read-only.
    std::string folder(path);
    size_t cut = folder.find_last_of("/\\");
    if (cut == std::string::npos) return INVALID_HANDLE_VALUE;
    std::string pattern = folder.substr(cut + 1);
    folder.erase(cut);
    if (folder.empty()) folder = "/";
    // Checked before anything is allocated, so the copy below always fits with its terminator.
    if (pattern.size() >= sizeof(FindFileObject::pattern)) return INVALID_HANDLE_VALUE;
    HANDLE handle = v_handle_alloc(sizeof(FindFileObject), nullptr, KIND_FIND);
    auto *f = handle_as<FindFileObject>(handle, KIND_FIND);
    if (!f) return INVALID_HANDLE_VALUE;
    memcpy(f->pattern, pattern.c_str(), pattern.size() + 1);
    f->dir = opendir(folder.c_str());
    if (f->dir && KestroFindNextFile(handle, data)) return handle;
    // An unopened folder and a search with no match both end here, so the failed search leaves no
    // handle or directory open.
    KestroFindClose(handle);
    return INVALID_HANDLE_VALUE;
}

// Names come in the order of the directory, unsorted, and only cFileName is filled in. A return of
// 0 ends the search but does not close it.
int KestroFindNextFile(HANDLE find, WIN32_FIND_DATA *data) {
    auto *f = handle_as<FindFileObject>(find, KIND_FIND);
    if (!f || !f->dir || !data) return 0;
    while (struct dirent *e = readdir(f->dir)) {
        if (!file_pattern_match(f->pattern, e->d_name)) continue;
        snprintf(data->cFileName, sizeof data->cFileName, "%s", e->d_name);
        return 1;
    }
    return 0;
}

int KestroFindClose(HANDLE find) {
    auto *f = handle_as<FindFileObject>(find, KIND_FIND);
    if (!f) return 0;
    if (f->dir) closedir(f->dir);
    v_handle_release(find);
    return 1;
}

int w_get_profile_string(const char *section, const char *, const char *, char *buffer, int size) {
    ON_UI_THREAD(w_get_profile_string, section, (const char *)nullptr, (const char *)nullptr, buffer, size);
    // Only the section "windows" is answered, with the printer name; the key and the default are
    // ignored.
    if (!section || strcmp(section, "windows") != 0 || !buffer || size < 1) return 0;
    wxPrintData data;
    wxstr2utf8(data.GetPrinterName(), size, buffer);
    return 1;
}

// While Last_wxkey is set, the modifiers come from that key event, so they match the moment of the
// key press; otherwise the keyboard is asked now.
int KestroGetKeyState(int code) {
    ON_UI_THREAD(KestroGetKeyState, code);
    if (!kestro_app_running()) return 0;
    bool down = false;
    switch (code) {
    case VK_LBUTTON: down = wxGetMouseState().LeftIsDown(); break;
    case VK_SHIFT: down = Last_wxkey ? Last_wxkey->ShiftDown() : wxGetKeyState(WXK_SHIFT); break;
    case VK_CONTROL:
        down = Last_wxkey ? (Last_wxkey->ControlDown() || Last_wxkey->MetaDown() || Last_wxkey->RawControlDown())
                          : wxGetKeyState(WXK_CONTROL);
        break;
    case VK_MENU: down = Last_wxkey ? Last_wxkey->AltDown() : wxGetKeyState(WXK_ALT); break;
    case VK_NUMLOCK: down = wxGetKeyState(WXK_NUMLOCK); break;
    default: return 0;
    }
    // -1 has all bits set, so a caller testing the sign, the high bit or the low bit sees the key
    // as down.
    return down ? -1 : 0;
}

int KestroGetCursorPos(POINT *point) {
    ON_UI_THREAD(KestroGetCursorPos, point);
    if (!point) return 0;
    wxPoint p = kestro_app_running() ? wxGetMousePosition() : wxPoint(0, 0);
    *point = POINT{p.x, p.y};
    return 1;
}

void KestroSleep(DWORD ms) { wxMilliSleep(ms); }

int KestroGetModuleFileName(HINSTANCE, char *buffer, int size) {
    if (!buffer || size < 1) return 0;
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminator, so a path that exactly fills the buffer is refused too: one
    // byte must remain for the zero.
    if (n < 0 || n >= size) {
        buffer[0] = 0;
        return 0;
    }
    memcpy(buffer, path, n);
    buffer[n] = 0;
    return size;
}

intptr_t start_program(const char *const *arguments) {
    if (!arguments || !arguments[0]) return -1;
    std::vector<std::string> args;
    for (const char *const *a = arguments; *a; a++) args.push_back(*a);
    // The pointers are taken only after args is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The program runs on its own: what it reads, prints or complains of
    // never reaches the terminal the program was started from (an opener
    // with no browser lists every one it tried); its exit status tells how
    // it went.
    posix_spawn_file_actions_t streams;
    if (posix_spawn_file_actions_init(&streams) != 0) return -1;
    bool ready = true;
    for (int fd = 0; fd <= 2; fd++)
        ready = ready && posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    pid_t pid;
    // posix_spawnp searches PATH when the name has no slash, and the child inherits this program's
    // environment.
    const bool started = ready && posix_spawnp(&pid, argv[0], &streams, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&streams);
    return started ? pid : -1;
}

// Polls without blocking. While the program runs it returns 0 and leaves exit_status alone. Once
// it returns 1 the process is reaped, so a later call reports -1 instead of the real status. Death
// by signal 9 gives 128 + 9 = 137.
int program_ended(intptr_t process, int *exit_status) {
    int status = 0;
    pid_t done = waitpid((pid_t)process, &status, WNOHANG);
    if (done == 0) return 0;
    if (done < 0) {
        *exit_status = -1;  // not ours to wait for, or gone already
        return 1;
    }
    *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}

// An operation other than "open" is itself the program to run. The parameters stay one argument
// and are not split at spaces. 0 means the program was started, not that it succeeded.
int shell_execute(HWND, const char *operation, const char *file, const char *parameters) {
    std::vector<std::string> args;
    if (operation && *operation && strcmp(operation, "open") != 0)
        args.push_back(operation);
    else
        args.push_back("xdg-open");
    if (file && *file) args.push_back(file);
    if (parameters && *parameters) args.push_back(parameters);
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    intptr_t pid = start_program(argv.data());
    if (pid < 0) return -1;
    // The program runs on by itself; a thread reaps it when it ends.
    pthread_t reaper;
    // Unless waited for, an ended child would stay a zombie. The process id travels inside the
    // pointer value itself, so the thread depends on no variable of this call.
    if (pthread_create(&reaper, nullptr, [](void *p) -> void * {
            int status;
            waitpid((pid_t)(intptr_t)p, &status, 0);
            return nullptr;
        }, (void *)pid) == 0)
        pthread_detach(reaper);
    return 0;
}

uintptr_t KestroGetCurrentThreadId() { return (uintptr_t)pthread_self(); }
int KestroGetWindowThreadProcessId(HWND window, DWORD *) { return window ? 1 : 0; }
void KestroOutputDebugString(const char *text) {
    // The text is an argument, not the format, so a percent sign in it prints as it stands.
    if (text) printf("%s", text);
}
int KestroGetKeyboardState(unsigned char *) { return 0; }
int KestroSetCursorPos(int, int) { return 0; }
