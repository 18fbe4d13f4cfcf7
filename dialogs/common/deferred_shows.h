// Holding back window shows while the program starts: windows asked to
// show before the first model is read are queued and shown together, in the
// order asked, once start-up is over. The work-in-progress window is never
// held back. A request is never dropped: queuing waits for the queue's lock.
#pragma once

// Start-up turns holding back on.
void hold_window_shows();
// The window that shows the work in progress (never held back).
void set_progress_window(void *window);

// command: a Win32 ShowWindow command. While shows are held back: 88
// (queued). show_window(nullptr, -1) releases them: the number of windows
// shown, and shows happen at once from then on. Otherwise the show's result.
int show_window(void *window, int command);
