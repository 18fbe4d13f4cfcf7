// Desktop entries, MIME types, the PATH link and the product settings file.
#include "installer/wizard/desktop_entries.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "installer/file_replace.h"
#include "installer/run_program.h"
#include "installer/wizard/install_log.h"
#include "installer/wizard/install_messages.h"
#include "installer/wizard/install_script.h"
#include "installer/wizard/safe_paths.h"
#include "installer/wizard/wizard_flow.h"

// Puts an installed program on a freedesktop desktop and logs what it creates for the uninstaller.
// Files made here go through write_file, which logs a path only when it was new; what outside
// tools make is found by listing their folder before and after. RegisterFileTypes fills
// app.registered_types, CreateShortcuts turns that list into MimeType lines, and
// refresh_desktop_databases makes the menu entry the default for it, so they have to run in that
// order. The table's order is the bit order of document_type_mask: bit 0 is .kmt, bit 5 is .kpa.
const Document_type Document_types[6] = {
    {".kmt", "Model", "application/x-kestro-model"},
    {".kmf", "KMFModel", "application/x-kestro-kmfmodel"},
    {".kcd", "Kesapp", "application/x-kestro-kesapp"},
    {".kcf", "BinaryKesapp", "application/x-kestro-binarykesapp"},
    {".kpm", "PackagedModel", "application/x-kestro-packagedmodel"},
    {".kpa", "PackagedApp", "application/x-kestro-packagedapp"},
};

namespace {

// An unset or empty variable, or one that clean_absolute_folder refuses, gives the fallback.
std::string env_folder(const char *name, const std::string &fallback) {
    const char *v = getenv(name);
    std::string clean;
    if (v && *v && clean_absolute_folder(v, &clean)) return clean;
    return fallback;
}

// The desktop folder from user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop").
std::string user_desktop(const std::string &config) {
    std::ifstream in(config + "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        // The key is 16 characters long and must start the line, so a line commented out with '#'
        // is passed over.
        if (line.compare(0, 16, "XDG_DESKTOP_DIR=") != 0) continue;
        std::string v = line.substr(16);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // home_folder() already ends with '/', so all of "$HOME/" is cut: with HOME=/home/u,
        // "$HOME/Desktop" becomes "/home/u/Desktop". A value that is refused below lets the search
        // go on to later lines and then to the default.
        if (v.compare(0, 6, "$HOME/") == 0) v = home_folder() + v.substr(6);
        std::string clean;
        if (clean_absolute_folder(v, &clean)) return clean;
    }
    return home_folder() + "Desktop/";
}

// A name as one path part: separators and control characters become '_'.
std::string file_part(const std::string &name) {
    std::string out;
    for (char c : name) out += (c == '/' || c == '\\' || (unsigned char)c < 32) ? '_' : c;
    // "." and ".." would name a folder instead of a file in it; they become "_." and "_..", and an
    // empty name becomes "_".
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

// A value of a desktop entry: one line, backslashes and breaks escaped.
std::string entry_value(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if ((unsigned char)c >= 32) out += c;
    }
    return out;
}

// Letters and digits in lower case, each run of other characters as one '-', none at either end:
// "Kestro 5.0 (Pro)" gives "kestro-5-0-pro". A name with no letter or digit gives "kestro".
std::string slug(const std::string &name) {
    std::string out;
    for (char c : name) {
        if (isalnum((unsigned char)c)) out += (char)tolower((unsigned char)c);
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "kestro" : out;
}

// Looks at the name itself without following a link, so a dangling link counts as present.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Writes a file whole (through a temporary and a rename); logged when it
// did not exist before.
bool write_file(CInstallApp &app, const std::string &path, const std::string &text, mode_t mode = 0644) {
    std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!CreateFolderPath(app, folder, 0)) return false;
    // Asked before the replacement, since afterwards the path exists either way. A file that was
    // there before stays out of the log, because the log names what the install created.
    const bool existed = exists(path);
    if (!replace_file(path, text, mode)) return false;
    if (!existed) log_installed_file(app, path);
    return true;
}

// Collects the paths below folder, which must end with '/'; folders are stored with a closing '/'
// as well. lstat makes a link to a folder count as a file, so the walk does not leave the tree or
// run in circles. A folder that cannot be opened adds nothing.
void list_tree(const std::string &folder, std::set<std::string> *files, std::set<std::string> *folders) {
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders->insert(path + "/");
            list_tree(path + "/", files, folders);
        } else {
            files->insert(path);
        }
    }
    closedir(d);
}

// Runs a tool that writes below folder and logs what it made there.
int run_logged(CInstallApp &app, const std::vector<std::string> &argv, const std::string &folder) {
    if (!program_available(argv[0])) return -1;
    std::set<std::string> files, folders, files_after, folders_after;
    list_tree(folder, &files, &folders);
    // list_tree names only what lies below folder, so whether the tool made the folder itself
    // needs its own check.
    const bool had_folder = exists(folder);
    int status = run_program(argv);
    // Done whatever the status, so that files left by a tool that failed are logged too. Files
    // that were there before and were only rewritten are not.
    list_tree(folder, &files_after, &folders_after);
    if (!had_folder && exists(folder)) WriteInstallLog(app, folder.c_str(), 1);
    // The set is sorted, so a new parent such as "a/" is logged before "a/b/".
    for (const std::string &f : folders_after)
        if (!folders.count(f)) WriteInstallLog(app, f.c_str(), 1);
    for (const std::string &f : files_after)
        if (!files.count(f)) log_installed_file(app, f);
    return status;
}

// The group becomes a subfolder only when it is a single path part that safe_relative_path
// accepts; otherwise the entries go straight into the applications folder.
std::string group_folder(const CInstallApp &app) {
    const std::string apps = desktop_places(app.machine_wide).applications;
    std::string group;
    return safe_relative_path(app.group, &group) && group.find('/') == std::string::npos ? apps + group + "/" : apps;
}

// A desktop-file id joins the folders below applications/ with '-', so "Tools/kestro-x.desktop"
// has the id "Tools-kestro-x.desktop". The test must stay the same as in group_folder, or the id
// would no longer point to the file written there.
std::string group_prefix(const CInstallApp &app) {
    std::string group;
    return safe_relative_path(app.group, &group) && group.find('/') == std::string::npos ? group + "-" : "";
}

std::string program_path(const CInstallApp &app) { return app.program_folder + app.exe; }
std::string uninstaller_path(const CInstallApp &app) { return app.program_folder + UNINSTALLER_FILE; }

// folder: the working folder the entry starts its program in.
std::string entry_text(const CInstallApp &app, const std::string &name, const std::string &exec,
                       const std::string &mime_types, const std::string &folder) {
    std::ostringstream t;
    t << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" << entry_value(name) << "\n";
    // exec goes in as it is because desktop_exec_argument has already escaped it; a second
    // entry_value would double its backslashes.
    t << "Exec=" << exec << "\nPath=" << entry_value(folder) << "\n";
    const std::string icon = app.program_folder + "kestro.xpm";
    if (exists(icon)) t << "Icon=" << entry_value(icon) << "\n";
    t << "Terminal=false\nCategories=Education;Math;\n";
    if (!mime_types.empty()) t << "MimeType=" << mime_types << "\n";
    return t.str();
}

}  // namespace

Desktop_places desktop_places(bool machine_wide) {
    Desktop_places p;
    if (machine_wide) {
        p.programs = "/opt/";
        p.documents = "/usr/local/share/";
        p.settings = "/etc/";
        p.config = "/etc/xdg/";
        p.applications = "/usr/share/applications/";
        p.mime = "/usr/share/mime/";
        // Even for a machine-wide install the desktop folder is that of the user whose environment
        // the installer runs in.
        p.desktop = user_desktop(env_folder("XDG_CONFIG_HOME", home_folder() + ".config/"));
        p.bin = "/usr/local/bin/";
        p.libraries = "/usr/local/lib/";
        p.manuals = "/usr/local/share/man/";
        return p;
    }
    const std::string data = env_folder("XDG_DATA_HOME", home_folder() + ".local/share/");
    p.programs = data;
    p.documents = home_folder();
    p.config = env_folder("XDG_CONFIG_HOME", home_folder() + ".config/");
    p.settings = p.config;
    p.applications = data + "applications/";
    p.mime = data + "mime/";
    p.desktop = user_desktop(p.config);
    p.bin = home_folder() + ".local/bin/";
    p.libraries = p.programs;
    p.manuals = data + "man/";
    return p;
}

// Model text (.kmt, bit 0) is not among them: the program opens model
// files, and kmt2kmf converts model text into one.
int document_type_mask(int kind) {
    switch (kind) {
    // Bits index Document_types: 0x3E is bits 1 to 5, all but .kmt; 0x12 is .kmf and .kpm; 0x20 is
    // .kpa alone; 0x32 is .kmf, .kpm and .kpa. Reordering the table changes what these masks mean.
    case 1: return 0x3E;
    case 2: case 3: case 4: case 6: return 0x12;
    case 5: return 0x20;
    case 7: case 8: return 0x32;
    default: return 0;
    }
}

std::string home_folder() {
    std::string h;
    const char *v = getenv("HOME");
    // Without a usable HOME the answer is "/tmp/", so callers can append to it without a check.
    return v && clean_absolute_folder(v, &h) ? h : std::string("/tmp/");
}

std::string product_settings_folder(const Desktop_places &places, const std::string &producer) {
    return places.config + file_part(producer) + "/";
}

// Has to match the name and folder CreateShortcuts gives the menu entry, because xdg-mime finds
// the entry by this id. Change both together.
std::string desktop_entry_id(const CInstallApp &app) { return group_prefix(app) + "kestro-" + slug(app.display_name) + ".desktop"; }

std::string desktop_exec_argument(const std::string &argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if ((unsigned char)c < 32) continue;
        // These four characters keep a special meaning inside double quotes, and a single '%'
        // would start a field code such as %f. For a$b the loop makes "a\$b", and entry_value then
        // doubles the backslash to give "a\\$b"; 50% becomes "50%%".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\"";
    return entry_value(quoted);  // the string escapes apply on top of the quoting
}

void WriteProductRegistry(CInstallApp &app) {
    const Desktop_places places = desktop_places(app.machine_wide);
    // The file name and the section name are cleaned differently: display name "A/B" gives the
    // file A_B.ini holding the section [A/B].
    const std::string path = product_settings_folder(places, app.producer) + file_part(app.display_name) + ".ini";
    write_file(app, path, "[" + entry_value(app.display_name) + "]\nGroupName=" + entry_value(app.group) +
                              "\nPath=" + entry_value(program_path(app)) + "\n");
}

void RegisterFileTypes(CInstallApp &app, const Worker_hooks &hooks) {
    const int mask = document_type_mask(app.kind);
    const bool asks = app.kind == 2 || app.kind == 5 || app.kind == 7 || app.kind == 8;
    const std::string id = desktop_entry_id(app);
    const Desktop_places places = desktop_places(app.machine_wide);
    // Emptied first so that a repeated call does not list a type twice.
    app.registered_types.clear();
    for (int bit = 0; bit < 6; bit++) {
        if (!(mask & (1 << bit))) continue;
        const Document_type &t = Document_types[bit];
        // Without an ask hook or xdg-mime the type is registered with no question. Otherwise the
        // question comes only when another entry is the default now; no default, or this program's
        // own id, needs no consent.
        if (asks && hooks.ask && program_available("xdg-mime")) {
            std::string current;
            run_program({"xdg-mime", "query", "default", t.mime_type}, &current);
            while (!current.empty() && (current.back() == '\n' || current.back() == ' ')) current.pop_back();
            // A refusal skips the rest of the loop body, so the type gets no XML file and stays
            // out of registered_types, and with that out of the entries' MimeType line and the
            // defaults.
            if (!current.empty() && current != id &&
                !hooks.ask(std::string("Do you want ") + product_display_name(app.kind) +
                           " to open files with extension " + t.ending))
                continue;
        }
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            << "  <mime-type type=\"" << t.mime_type << "\">\n"
            << "    <comment>Kestro " << t.type_name << "</comment>\n"
            << "    <glob pattern=\"*" << t.ending << "\"/>\n"
            << "  </mime-type>\n</mime-info>\n";
        std::string type_file = t.mime_type;
        // The part after the '/' names the file: "application/x-kestro-model" is written to
        // packages/x-kestro-model.xml.
        type_file = type_file.substr(type_file.find('/') + 1);
        if (write_file(app, places.mime + "packages/" + type_file + ".xml", xml.str()))
            app.registered_types.push_back(t.mime_type);
    }
}

void RegisterUninstaller(CInstallApp &app, int app_paths, const Worker_hooks &hooks) {
    // Zero installs the uninstaller into the program folder; other values link the program into
    // the bin folder.
    if (app_paths == 0) {
        InstallFile(app, UNINSTALLER_FILE, app.program_folder, 1, hooks);
        return;
    }
    if (app.kind == KIND_APP || app.kind == KIND_ADDIN || app.exe.empty()) return;
    std::string bin = desktop_places(app.machine_wide).bin;
    std::string name;
    // Only a plain file name can be linked; a program in a subfolder gets no link.
    if (!safe_relative_path(app.exe, &name) || name.find('/') != std::string::npos) return;
    const std::string link = bin + name;
    if (exists(link) || !CreateFolderPath(app, bin, 0)) return;  // never replaces a program already there
    // The log's checksum for a link covers the path it holds, not the program behind it, so a
    // later change to the program leaves the link's identity as it was.
    if (symlink(program_path(app).c_str(), link.c_str()) == 0) log_installed_file(app, link);
}

// which is 1 for the uninstall entry and 2 for the desktop entry; other values write the menu
// entry.
void CreateShortcuts(CInstallApp &app, int which) {
    const Desktop_places places = desktop_places(app.machine_wide);
    std::string name = app.display_name, exec, types;
    if (which == 1) {
        name = "Uninstall " + app.display_name;
        exec = desktop_exec_argument(uninstaller_path(app)) + " " + UNINSTALL_WINDOW_OPTION + " " +
               desktop_exec_argument(app.program_folder + install_log_name(app));
    } else {
        exec = desktop_exec_argument(program_path(app));
        // A program with a fixed document to run gets that file as its argument. Otherwise %f lets
        // the desktop pass the file being opened, which makes sense only when types were
        // registered.
        if (!app.run_argument.empty()) exec += " " + desktop_exec_argument(app.program_folder + app.run_argument);
        else {
            if (app.double_precision) name += " DblPrec";
            if (!app.registered_types.empty()) exec += " %f";
        }
        for (const std::string &t : app.registered_types) types += t + ";";
    }
    // Built from display_name, not from name, so the " DblPrec" shown to the user does not change
    // the id that desktop_entry_id computes.
    std::string id = "kestro-" + slug(app.display_name) + (which == 1 ? "-uninstall" : "") + ".desktop";
    const std::string folder = which == 2 ? places.desktop : group_folder(app);
    // The desktop copy is made executable because some desktops start an entry lying there only
    // then; menu entries do not need it.
    write_file(app, folder + id,
               entry_text(app, name, exec, which == 1 ? "" : types, which == 1 ? app.program_folder : working_folder(app)),
               which == 2 ? 0755 : 0644);
}

void WriteAddinIniEntries(CInstallApp &app) {
    const std::string folder =
        app.machine_wide ? std::string("/etc/") : desktop_places(false).config + file_part(app.base_name) + "/";
    // Sets the add-in key in the [kestro] section of those host files that exist; the other lines
    // are copied through.
    for (const char *file : {"kestro.ini", "kesmin.ini", "kesminx.ini", "kestrodp.ini"}) {
        const std::string path = folder + file;
        std::string text;
        if (!read_whole_file(path, &text)) continue;  // none, or not read whole: left as it is
        std::istringstream in(text);
        std::ostringstream out;
        std::string line;
        bool in_section = false, written = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '[') {
                // A new header closes the section: if the key was not met in it, it is added here,
                // before the header line is copied.
                if (in_section && !written) out << "PlexonAddin=" << app.program_folder << "\n", written = true;
                in_section = line == "[kestro]";
            } else if (in_section && line.compare(0, 12, "PlexonAddin=") == 0) {
                // The first key line is replaced where it stands and further ones are dropped,
                // leaving one in the file.
                if (!written) out << "PlexonAddin=" << app.program_folder << "\n";
                written = true;
                continue;
            }
            out << line << "\n";
        }
        // Reached without a key in two cases: the file ended inside [kestro], which needs only the
        // key, or it had no such section, which is then added with it.
        if (!written) out << (in_section ? "" : "[kestro]\n") << "PlexonAddin=" << app.program_folder << "\n";
        write_file(app, path, out.str());
    }
}

void refresh_desktop_databases(CInstallApp &app) {
    const Desktop_places places = desktop_places(app.machine_wide);
    // Reads the packages/ files RegisterFileTypes wrote, so it must run after them.
    if (!app.registered_types.empty()) run_logged(app, {"update-mime-database", places.mime}, places.mime);
    run_logged(app, {"update-desktop-database", places.applications}, places.applications);
    std::string config = places.config;
    if (app.registered_types.empty() || !program_available("xdg-mime") || !CreateFolderPath(app, config, 0)) return;
    const std::string list = config + "mimeapps.list";
    // Has to be asked before xdg-mime runs, which may create the list.
    const bool had_list = exists(list);
    std::vector<std::string> argv = {"xdg-mime", "default", desktop_entry_id(app)};
    // One call takes the entry id followed by all the types.
    argv.insert(argv.end(), app.registered_types.begin(), app.registered_types.end());
    run_program(argv);
    struct stat st;
    // A list that is a link or is missing is left alone and not logged.
    if (lstat(list.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (!had_list) {
        // xdg-mime starts a new list with a blank line
        std::string text;
        // start counts the leading line breaks. Zero, also used when the file could not be read,
        // leaves nothing to cut, and npos means the file holds nothing but breaks; both leave it
        // as it is.
        const size_t start = read_whole_file(list, &text) ? text.find_first_not_of("\n") : 0;
        if (start != 0 && start != std::string::npos) replace_file(list, text.substr(start), st.st_mode & 07777);
        // Logged only after the rewrite, since the size and checksum are taken at this moment and
        // would not match otherwise.
        log_installed_file(app, list);
    }
    // Taken back out when the list has changed since (or was there before).
    log_edited_file(app, list, desktop_entry_id(app));
}
