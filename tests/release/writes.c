/* Preloaded into the repository's own process (and not into the tools it
 * runs, as it takes itself out of LD_PRELOAD), it counts every write of the
 * C library's that lands in TEN_WRITES_ROOT but not in its .staging/: each
 * rename, link, directory made or removed, file removed, created or opened
 * for writing, and time set. It writes the count so far to
 * TEN_WRITES_COUNT, and the write numbered TEN_WRITES_AT kills the whole
 * process group before it happens, or, with TEN_WRITES_FAIL set, fails
 * with EIO instead. So a check can stop a run at every step that changes
 * what is published, and see that the next run completes it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char root[PATH_MAX];
static char staging[PATH_MAX];
static const char *counter;
static long at;
static long count;
static int fail;

__attribute__((constructor)) static void init(void) {
    const char *r = getenv("TEN_WRITES_ROOT");
    if (r && strlen(r) + 10 < sizeof root) {
        snprintf(root, sizeof root, "%s/", r);
        snprintf(staging, sizeof staging, "%s/.staging", r);
    }
    counter = getenv("TEN_WRITES_COUNT");
    at = atol(getenv("TEN_WRITES_AT") ? getenv("TEN_WRITES_AT") : "0");
    fail = getenv("TEN_WRITES_FAIL") != NULL;
    unsetenv("LD_PRELOAD");
}

/* Whether a path, relative to a directory's descriptor, is one that counts. */
static int counts(int dirfd, const char *path) {
    char full[2 * PATH_MAX];
    if (!root[0] || !path)
        return 0;
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX];
        ssize_t n;
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            if ((n = readlink(link, base, sizeof base - 1)) < 0)
                return 0;
            base[n] = 0;
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    size_t s = strlen(staging);
    if (strncmp(full, staging, s) == 0 && (full[s] == 0 || full[s] == '/'))
        return 0;
    return strncmp(full, root, strlen(root)) == 0;
}

/* Counts a write; -1 where it is the one to fail. */
static int step(int dirfd, const char *path, int dirfd2, const char *path2) {
    if (!counts(dirfd, path) && !counts(dirfd2, path2))
        return 0;
    ++count;
    if (counter) {
        FILE *f = fopen(counter, "w");
        if (f) {
            fprintf(f, "%ld\n", count);
            fclose(f);
        }
    }
    if (count == at) {
        if (!fail)
            kill(0, SIGKILL);
        errno = EIO;
        return -1;
    }
    return 0;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int rename(const char *a, const char *b) {
    return step(AT_FDCWD, a, AT_FDCWD, b) ? -1 : REAL(rename)(a, b);
}
int renameat(int da, const char *a, int db, const char *b) {
    return step(da, a, db, b) ? -1 : REAL(renameat)(da, a, db, b);
}
int renameat2(int da, const char *a, int db, const char *b, unsigned flags) {
    return step(da, a, db, b) ? -1 : REAL(renameat2)(da, a, db, b, flags);
}
int link(const char *a, const char *b) {
    return step(AT_FDCWD, b, AT_FDCWD, NULL) ? -1 : REAL(link)(a, b);
}
int linkat(int da, const char *a, int db, const char *b, int flags) {
    return step(db, b, AT_FDCWD, NULL) ? -1 : REAL(linkat)(da, a, db, b, flags);
}
int mkdir(const char *a, mode_t m) {
    return step(AT_FDCWD, a, AT_FDCWD, NULL) ? -1 : REAL(mkdir)(a, m);
}
int mkdirat(int d, const char *a, mode_t m) {
    return step(d, a, AT_FDCWD, NULL) ? -1 : REAL(mkdirat)(d, a, m);
}
int unlink(const char *a) {
    return step(AT_FDCWD, a, AT_FDCWD, NULL) ? -1 : REAL(unlink)(a);
}
int unlinkat(int d, const char *a, int flags) {
    return step(d, a, AT_FDCWD, NULL) ? -1 : REAL(unlinkat)(d, a, flags);
}
int rmdir(const char *a) {
    return step(AT_FDCWD, a, AT_FDCWD, NULL) ? -1 : REAL(rmdir)(a);
}
int utimensat(int d, const char *a, const struct timespec t[2], int flags) {
    return step(d, a, AT_FDCWD, NULL) ? -1 : REAL(utimensat)(d, a, t, flags);
}

/* An open that writes: for writing, or making the file. */
static int open_step(int d, const char *a, int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) && step(d, a, AT_FDCWD, NULL);
}
#define MODE(flags, m)                                                                                              \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                         \
        va_list ap;                                                                                                \
        va_start(ap, flags);                                                                                       \
        m = va_arg(ap, mode_t);                                                                                    \
        va_end(ap);                                                                                                \
    }

int open(const char *a, int flags, ...) {
    mode_t m = 0;
    MODE(flags, m)
    return open_step(AT_FDCWD, a, flags) ? -1 : REAL(open)(a, flags, m);
}
int open64(const char *a, int flags, ...) {
    mode_t m = 0;
    MODE(flags, m)
    return open_step(AT_FDCWD, a, flags) ? -1 : REAL(open64)(a, flags, m);
}
int openat(int d, const char *a, int flags, ...) {
    mode_t m = 0;
    MODE(flags, m)
    return open_step(d, a, flags) ? -1 : REAL(openat)(d, a, flags, m);
}
int openat64(int d, const char *a, int flags, ...) {
    mode_t m = 0;
    MODE(flags, m)
    return open_step(d, a, flags) ? -1 : REAL(openat64)(d, a, flags, m);
}
