/* Appends its argument vector to argv.log in the folder of its own file: each argument
   ends with a NUL byte, and an empty argument ends the call. */
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 16);
    if (n <= 0) return 2;
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (!slash) return 2;
    strcpy(slash + 1, "argv.log");
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 2;
    for (int i = 0; i < argc; ++i) {
        if (write(fd, argv[i], strlen(argv[i]) + 1) < 0) return 2;
    }
    if (write(fd, "", 1) < 0) return 2;
    close(fd);
    return 0;
}
