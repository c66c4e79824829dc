/* A statically linked program that opens the library by the name given, and prints the result of a
 * first call. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    void* library = argc == 2 ? dlopen(argv[1], RTLD_NOW) : NULL;
    int (*get_max_threads)(void) = NULL;
    if (library != NULL) {
        *(void**)&get_max_threads = dlsym(library, "ZEB_Get_Max_Threads");
    }
    if (get_max_threads == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    printf("%d\n", get_max_threads());
    return 0;
}
