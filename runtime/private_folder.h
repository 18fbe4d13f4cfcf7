// A folder of the process's own for files the user never handles: copies
// of package members that could not be written beside their package.
#pragma once

#include <string>

// The folder's full path, made on first use (mode 0700, under $TMPDIR when
// that names a folder by its full path, else /tmp) and removed with all it
// holds when the process that made it exits; "" when it cannot be made.
std::string private_folder();
