// Leak checking of the fuzz targets: libFuzzer checks every input for leaks
// while it runs. The check at exit is off: a target ends with its game still
// loaded, and the static tables of the world are destroyed before the check
// runs, which would cut the game's rooms and objects off from every root.
extern "C" const char* __lsan_default_options() { return "leak_check_at_exit=0"; }
