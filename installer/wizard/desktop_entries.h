// The installed program on a freedesktop desktop, in place of the registry,
// the Start menu and shell links: a product settings file, shared MIME
// types for the document kinds with the program as their default, desktop
// entries (menu, uninstall, desktop), the program on the PATH, and the
// add-in key in the host's settings files. Per-user installs go under the
// XDG folders, machine-wide ones (root) under the system folders. Every
// file created is logged for the uninstaller; tools run by argument vector.
#pragma once

#include <string>

#include "installer/wizard/install_app.h"
#include "installer/wizard/install_worker.h"

struct Desktop_places {
    std::string programs;      // where program folders go
    std::string documents;     // support folders
    std::string settings;      // settings folders
    std::string config;        // the settings home (mimeapps.list, product file)
    std::string applications;  // desktop entries for the menu
    std::string mime;          // the shared MIME database
    std::string desktop;       // the desktop folder
    std::string bin;           // a folder on the PATH
    std::string libraries;     // shared libraries of a machine-wide install
    std::string manuals;       // manual pages (man1/ below), found by man through bin
};
// Every folder ends with '/'.
Desktop_places desktop_places(bool machine_wide);
// The user's home folder, ending with '/'.
std::string home_folder();
// The folder of the maker's product settings files (the maker key as one
// path part below the settings home).
std::string product_settings_folder(const Desktop_places &places, const std::string &producer);

// Document kinds: ending, type name, MIME type.
struct Document_type {
    const char *ending;
    const char *type_name;
    const char *mime_type;
};
extern const Document_type Document_types[6];
// The bits of Document_types a product kind registers.
int document_type_mask(int kind);

// The desktop-file id of the program's menu entry (and of which 1, 2).
std::string desktop_entry_id(const CInstallApp &app);
// The option the uninstall entry passes: the uninstaller then says what it
// did in a window.
constexpr const char *UNINSTALL_WINDOW_OPTION = "--window";
// One argument quoted for an Exec line.
std::string desktop_exec_argument(const std::string &argument);

void WriteProductRegistry(CInstallApp &app);
void RegisterFileTypes(CInstallApp &app, const Worker_hooks &hooks);
void RegisterUninstaller(CInstallApp &app, int app_paths, const Worker_hooks &hooks);
void CreateShortcuts(CInstallApp &app, int which);
void WriteAddinIniEntries(CInstallApp &app);
// The MIME and desktop databases brought up to date, the program made the
// default for its types; files the tools make are logged too.
void refresh_desktop_databases(CInstallApp &app);
