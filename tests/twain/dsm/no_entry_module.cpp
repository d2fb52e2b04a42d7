// A module that loads but is no data source: it has no DS_Entry and no
// ordinal table.
extern "C" __attribute__((visibility("default"))) int NotASource() { return 1; }
