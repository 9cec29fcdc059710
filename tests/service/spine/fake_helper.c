/* A stand-in for the capture helper: appends its pid, uid and environment to helper.log
   beside its own file (one line per start), then runs until killed, or exits at once when
   a file named "crash" lies there. */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main(void) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
    if (n <= 0) return 2;
    path[n] = 0;
    char* slash = strrchr(path, '/');
    strcpy(slash + 1, "helper.log");
    FILE* f = fopen(path, "a");
    if (f) {
        fprintf(f, "pid=%d uid=%d", (int)getpid(), (int)getuid());
        for (char** e = environ; *e; ++e) fprintf(f, " %s", *e);
        fprintf(f, "\n");
        fclose(f);
    }
    strcpy(slash + 1, "crash");
    if (access(path, F_OK) == 0) return 3;
    for (;;) pause();
}
