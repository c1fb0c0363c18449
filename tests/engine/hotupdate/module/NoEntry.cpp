// A shared object that is not a hot-update module: it exports no entry.
extern "C" __attribute__((visibility("default"))) int hotupdate_test_noentry_value() { return 7; }
