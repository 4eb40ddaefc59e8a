// ten: write the line "10" to standard output.
//
// Only C headers: the program needs nothing of the C++ runtime, so it also
// builds against a bare C library whose driver links no C++ library.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#if defined(__linux__) && !defined(__GLIBC__)
#include <link.h>
#include <stdint.h>
#include <sys/auxv.h>
#include <sys/mman.h>

// The program's own ELF header, wherever it was loaded.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

// musl's static start-up relocates the program but leaves its RELRO range
// (the GOT, .dynamic, .init_array) writable for the program's life. Make it
// read-only, as a dynamic loader would, once relocation is done: whole
// pages, from the start of the range's first to the end of its last full
// one. A failure leaves the program as musl started it, and still able to
// do its work, so it is not reported.
__attribute__((constructor)) static void protect_relro(void)
{
    const uintptr_t image = reinterpret_cast<uintptr_t>(&__ehdr_start);
    const auto *headers = reinterpret_cast<const ElfW(Phdr) *>(image + __ehdr_start.e_phoff);
    uintptr_t base = 0;
    for (unsigned i = 0; i < __ehdr_start.e_phnum; ++i)
        if (headers[i].p_type == PT_LOAD && headers[i].p_offset == 0)
            base = image - headers[i].p_vaddr;
    const uintptr_t page = getauxval(AT_PAGESZ);
    for (unsigned i = 0; i < __ehdr_start.e_phnum; ++i) {
        if (headers[i].p_type != PT_GNU_RELRO || page == 0)
            continue;
        const uintptr_t start = (base + headers[i].p_vaddr) & ~(page - 1);
        const uintptr_t end = (base + headers[i].p_vaddr + headers[i].p_memsz) & ~(page - 1);
        if (start < end)
            (void)mprotect(reinterpret_cast<void *>(start), end - start, PROT_READ);
    }
}
#endif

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
