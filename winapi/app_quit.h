// Ends the application's main loop once the program has taken its windows
// down: windows that were hidden but never destroyed (dialogs kept for
// reuse, the splash) must not keep a windowless process alive.
#pragma once

// The main loop ends at its next pass; nothing happens while none runs.
void kestro_app_quit();
