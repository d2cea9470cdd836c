// The ThreadSanitizer options of every test program of a build with ORV_TSAN: a report ends the
// test (so it fails), and the suppressions of tests/support/tsan.supp apply (each one a race or
// lock order proven to lie inside a library built without the sanitizer). TSAN_OPTIONS in the
// environment adds to these and wins where they differ.
extern "C" const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=" ORV_SOURCE_DIR "/tests/support/tsan.supp";
}
