// The window and message layer; see win.h.
