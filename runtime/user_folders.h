// The user's own folders as the desktop names them (XDG user-dirs).
#pragma once

#include <string>

// The documents folder named in the text of an XDG user-dirs file
// (XDG_DOCUMENTS_DIR="$HOME/Documents"), with $HOME replaced by home; ""
// when the text names none, or names the home folder itself.
std::string xdg_documents_dir(const std::string &user_dirs, const std::string &home);
// The user's documents folder: the one the user-dirs file names when it
// exists, else ~/Documents when that exists, else the home folder; no '/'
// at the end.
std::string documents_folder();
