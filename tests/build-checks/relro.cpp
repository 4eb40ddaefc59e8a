// Runs a program to its exit under ptrace, stops it there, and fails unless
// the range that its GNU_RELRO segment names is read-only by then: the
// headers only ask for it, the start-up code has to do it.
// usage: relro PROGRAM
//
// Only C headers, so that it builds against a bare C library too.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "trace_exit.hpp"

namespace
{

// The program's entry address and RELRO segment, from its file.
bool read_headers(const char *path, ElfW(Addr) * entry, ElfW(Phdr) * relro)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ElfW(Ehdr) eh;
    bool found = false;
    if (pread(fd, &eh, sizeof eh, 0) == sizeof eh && memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32)) {
        *entry = eh.e_entry;
        for (unsigned i = 0; i < eh.e_phnum && !found; ++i) {
            const auto at = static_cast<off_t>(eh.e_phoff + i * eh.e_phentsize);
            found = pread(fd, relro, sizeof *relro, at) == sizeof *relro &&
                    relro->p_type == PT_GNU_RELRO;
        }
    }
    close(fd);
    return found;
}

// Where the process's entry point really is: the program's load address
// plus its entry address in the file.
ElfW(Addr) entry_at(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/auxv", static_cast<int>(pid));
    FILE *f = fopen(path, "rbe");
    if (!f)
        return 0;
    ElfW(auxv_t) aux;
    ElfW(Addr) entry = 0;
    while (entry == 0 && fread(&aux, sizeof aux, 1, f) == 1 && aux.a_type != AT_NULL)
        if (aux.a_type == AT_ENTRY)
            entry = aux.a_un.a_val;
    fclose(f);
    return entry;
}

// Whether any of [start, end) is mapped writable in the process; -1 where
// the maps cannot be read.
int writable(pid_t pid, unsigned long start, unsigned long end)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/maps", static_cast<int>(pid));
    FILE *f = fopen(path, "re");
    if (!f)
        return -1;
    int found = 0;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        unsigned long from = 0;
        unsigned long to = 0;
        char perms[5] = "";
        if (sscanf(line, "%lx-%lx %4s", &from, &to, perms) == 3 && from < end && to > start &&
            perms[1] == 'w')
            found = 1;
    }
    fclose(f);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: relro PROGRAM\n");
        return 2;
    }
    char *program = argv[1];
    ElfW(Addr) file_entry = 0;
    ElfW(Phdr) relro;
    if (!read_headers(program, &file_entry, &relro)) {
        fprintf(stderr, "relro: %s: not a native ELF program with a GNU_RELRO segment\n", program);
        return 1;
    }

    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) {
        perror("relro: /dev/null");
        return 2;
    }
    char *trace_argv[] = {program, nullptr};
    // -1 until the exit stop, then whether the range was writable there.
    int found = -1;
    unsigned long start = 0;
    unsigned long end = 0;
    const int status = tentest::trace_to_exit(trace_argv, devnull, [&](pid_t pid) {
        // Start-up protects whole pages: those that the range covers entirely.
        const auto page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
        const unsigned long base = entry_at(pid) - file_entry;
        start = (base + relro.p_vaddr) & ~(page - 1);
        end = (base + relro.p_vaddr + relro.p_memsz) & ~(page - 1);
        found = start < end ? writable(pid, start, end) : 1;
    });
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || found < 0) {
        fprintf(stderr, "relro: %s did not run to a clean exit under ptrace (wait status %d)\n",
                program, status);
        return 2;
    }
    printf("%s: RELRO pages %#lx-%#lx are %s at exit\n", program, start, end,
           found ? "writable" : "read-only");
    return found ? 1 : 0;
}
