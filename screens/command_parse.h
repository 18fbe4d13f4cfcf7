// Command strings: the texts that buttons, menus, timers and model
// call-backs carry (SIMULATE>RUNNAME|base, MENU>RUN&SPECIAL>MESSAGE|done),
// parsed into a list of commands, each a family keyword, an optional
// command keyword and its options. The parsed pieces are cut from one
// scratch copy of the string; the caller's text is never changed.
#pragma once

#include <stdint.h>

struct CommandOption {
    char *text;            // the option text; null for a node that stands for none
    CommandOption *next;
};

struct CommandItem {
    char *family;          // never null
    char *command;         // null when no keyword follows '>'
    CommandOption *options;  // at least two nodes
    CommandItem *next;
};

// The first command of the parsed text, or null when the text is null,
// empty or blank. Everything lives in the scratch pool.
CommandItem *get_commands(const char *text);
// The text of the n-th option node (1-based); null when absent.
char *option_text(const CommandOption *first, int n);
// Publishes the non-null option texts in EV.open_args / EV.open_arg_count
// (scratch memory); a null argument only sets the count to 0.
void splitup_options(const CommandOption *first);

// True when the character at p is white space of the character tables.
bool command_blank(const char *p);
