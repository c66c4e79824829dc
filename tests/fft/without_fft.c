/* A back-end library that accepts an exit handler and has no other name. */
int ZEB_SET_EXIT_HANDLER(void (*handler)(int)) {
    (void)handler;
    return 0;
}
