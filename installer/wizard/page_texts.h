// Texts the wizard's pages show that come from the install itself: sizes
// written as the desktop writes them, a component's label with its real
// size, and the space free where a folder goes.
#pragma once

#include <stdint.h>

#include <string>

#include "installer/wizard/install_app.h"

// Bytes as the desktop writes them ("6.3 MB", "12.3 kB", "1 byte").
std::string size_text(int64_t bytes);
// The space every offered component needs together (the "Space required" line).
std::string required_space_text(const CInstallApp &app);
// A component's label with its size: a size the label carries in brackets
// ("Help files (8 Meg)") is replaced by the component's own; a label
// without one gets it added, unless the component has no size.
std::string sized_label(const std::string &label, int64_t bytes);
// The space free on the file system the folder (or its nearest existing
// level) lies on; empty when none can be read.
std::string available_space_text(const std::string &folder);
