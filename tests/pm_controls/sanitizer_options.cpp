// Fontconfig (behind cairo's text measurement) keeps its caches until the
// process ends; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
