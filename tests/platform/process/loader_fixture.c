/* The export the library loader tests look up. */
__attribute__((visibility("default"))) int vantric_fixture_answer(void) { return 42; }
