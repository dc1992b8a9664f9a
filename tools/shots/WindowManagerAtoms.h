#pragma once

// JUCE looks up the window manager's atoms (WM_PROTOCOLS, WM_STATE, ...)
// only if they exist, and on an X server with no window manager they do
// not: its requests then name atom 0 and fail. JUCE's own error handler
// ignores that, but the host's JUCE and the plug-in's share libX11's one
// handler, and while the plug-in's briefly swaps it such a failure ends the
// program. Interning the atoms first leaves nothing to fail. Returns an
// open connection to keep until the end (closing the last one may reset
// the server and drop the atoms); null when there is no display.
void* internWindowManagerAtoms();
void closeDisplay(void* display);
