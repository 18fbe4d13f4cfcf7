// Text links of diagram words: a word whose link is 0xFDFD carries
// "target|shown text"; a click opens the target: a web page in the user's
// browser, another model, a changes file for the next (or the live) run, or
// an analysis or sketch tool set.
#pragma once

#include <string>

#include "sketch/sketch_window.h"

enum Text_link_kind {
    LINK_NONE = 0, LINK_WEB, LINK_MODEL, LINK_CHANGES, LINK_TOOLSET, LINK_SKETCH_TOOLSET, LINK_GAME_CHANGES
};

struct Text_link {
    Text_link_kind kind = LINK_NONE;
    std::string target;  // the web address, or the file (made full against dir)
};

// What the text of a link word points at; dir is the model's folder (with
// its '/'), before a relative file name. A text without "|" is no link;
// only http and https addresses count as web pages; a file of another kind
// is no link.
Text_link sketch_text_link(const std::string &text, const std::string &dir);

// Opens a link. Web pages go to the desktop's opener (xdg-open) as its
// single argument (no shell reads it); a model opens as the File menu's
// Open does. 1 when something was opened or read.
int follow_text_link(const Text_link &link);
