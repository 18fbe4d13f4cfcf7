// The definitions of the program's large state records.
#include "runtime/globals.h"

Engine_globals GV;
Environment_globals EV;
Module_state SS;
General_globals GGV;

