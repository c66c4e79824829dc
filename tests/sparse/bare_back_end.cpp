// A back end that lets a program install an exit handler, and has no other routine.
extern "C" int ZEB_SET_EXIT_HANDLER(void (*)(int)) {
    return 0;
}
