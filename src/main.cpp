// ten: write the line "10" to standard output.
//
// Only C headers: the program needs nothing of the C++ runtime, so it also
// builds against a bare C library whose driver links no C++ library.
#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    (void)printf("%d\n", 10); // failure shows in the stream's error flag

    // The line may still be in the buffer, and some file systems report a
    // failed write only on close, so a flush alone is not enough: check the
    // error flag, then close the stream and check that too.
    bool failed = ferror(stdout) != 0;
    int err = errno;
    if (fclose(stdout) != 0 && !failed) {
        failed = true;
        err = errno;
    }
    if (failed) {
        (void)fprintf(stderr, "ten: write error: %s\n", strerror(err));
        return 1;
    }
    return 0;
}
