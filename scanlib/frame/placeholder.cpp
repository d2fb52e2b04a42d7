// The library frame; see vyrtw.h.
