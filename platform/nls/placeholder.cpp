// National language support; see nls.h.
