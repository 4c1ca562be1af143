/* runstat - runs a command and prints what it cost: wall time from the fork
 * to the child's exit, peak resident memory and processor time, on one line
 * of standard error's choosing (-o FILE):
 *
 *   WALL_US PEAK_KB CPU_US STATUS
 *
 * STATUS is the exit status, or 128 + the signal that ended the child.
 * The benches time whole processes; a shell's $(date) on each side and a
 * GNU time in between cost several milliseconds a run here (forks of a
 * shell), more than the fastest commands themselves take.
 *
 *   runstat -o FILE COMMAND [ARG...]   (the command's own output untouched)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long MicrosecondsOf(const struct timeval* t) {
    return (long long)t->tv_sec * 1000000 + t->tv_usec;
}

static long long Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[1], "-o") != 0) {
        fprintf(stderr, "usage: runstat -o FILE COMMAND [ARG...]\n");
        return 2;
    }
    FILE* out = fopen(argv[2], "w");
    if (out == NULL) {
        fprintf(stderr, "runstat: %s: %s\n", argv[2], strerror(errno));
        return 2;
    }
    const long long start = Now();
    const pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "runstat: fork: %s\n", strerror(errno));
        return 2;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        fprintf(stderr, "runstat: %s: %s\n", argv[3], strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fprintf(stderr, "runstat: wait: %s\n", strerror(errno));
            return 2;
        }
    }
    const long long wall = Now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(out, "%lld %ld %lld %d\n", wall, usage.ru_maxrss,
            MicrosecondsOf(&usage.ru_utime) + MicrosecondsOf(&usage.ru_stime), code);
    fclose(out);
    return code;
}
