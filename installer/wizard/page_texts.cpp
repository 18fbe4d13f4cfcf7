// Sizes and free space as the pages show them.
#include "installer/wizard/page_texts.h"

#include <glib.h>
#include <sys/statvfs.h>

// Formats byte counts through GLib: the other functions work out or receive a count and pass it to
// size_text, which takes a negative count as 0.
std::string size_text(int64_t bytes) {
    char *text = g_format_size((guint64)(bytes < 0 ? 0 : bytes));
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string required_space_text(const CInstallApp &app) {
    int64_t bytes = 0;
    for (int c = 0; c < app.component_count; c++)
        if (app.components[c].selection >= 0) bytes += app.components[c].size;
    return size_text(bytes);
}

std::string sized_label(const std::string &label, int64_t bytes) {
    std::string name = label;
    const size_t open = name.rfind(" (");
    if (open != std::string::npos && !name.empty() && name.back() == ')') name.resize(open);
    if (bytes <= 0) return name;
    return name + " (" + size_text(bytes) + ")";
}

std::string available_space_text(const std::string &folder) {
    std::string at = folder;
    struct statvfs st;
    // With /opt/kestro/new missing, /opt/kestro/ is tried, then /opt/, then /; keeping the slash
    // lets the root itself be reached. A relative name with no level left ends as an empty string.
    while (!at.empty() && statvfs(at.c_str(), &st) != 0) {
        while (!at.empty() && at.back() == '/') at.pop_back();
        at = at.substr(0, at.rfind('/') + 1);
    }
    if (at.empty()) return "";
    return size_text((int64_t)((unsigned long long)st.f_bavail * st.f_frsize));
}
