// The language resource module; see resource.h.
