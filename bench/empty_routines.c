/* One empty function under the loaded names, and under a name for calling it directly. */
void empty_routine(void) {}

void DDOT(void) __attribute__((alias("empty_routine")));
void DGEMM(void) __attribute__((alias("empty_routine")));
void vdAdd(void) __attribute__((alias("empty_routine")));
