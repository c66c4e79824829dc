// An interface library that needs libzeb_rt.dylib, as the stand-in's does, and exports no loaded
// name but, built WITH_SETTER, the exit handler's setter. The dynamic loader answers that need with
// the first library of that name in the process, and a lookup in this library searches it.
#ifdef WITH_SETTER
extern "C" [[gnu::visibility("default")]] int ZEB_SET_EXIT_HANDLER(void (* /*handler*/)(int)) {
    return 0;
}
#endif
