// The exec floor on x86-64 Linux: no runtime at all, only the system calls
// that write the line and end the process.
extern "C" [[noreturn]] void _start()
{
    static const char line[] = "10\n";
    long ret = 0;
    asm volatile("syscall"
                 : "=a"(ret)
                 : "a"(1L), "D"(1L), "S"(line), "d"(sizeof line - 1)
                 : "rcx", "r11", "memory");
    asm volatile("syscall" : : "a"(60L), "D"(0L) : "rcx", "r11", "memory");
    __builtin_unreachable();
}
