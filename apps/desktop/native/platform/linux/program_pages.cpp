// The first code a release helper runs: it maps the program's writable segments in one request to
// the kernel, then hands over to the C library's own entry point (_start).
//
// Every tool call is a new process and pays its page faults again; on a virtual machine each
// costs tens of microseconds, while mapping the same pages in one request (MADV_POPULATE_WRITE,
// Linux 5.14) costs about half of that a page. A helper is a static position-independent program,
// so before main the C library writes the load address into every pointer its tables hold: some 60
// pages of these segments, all written on every run; the start-up of the libraries then writes
// most of the dozen zero-filled pages after them. On an older kernel the request fails and nothing
// changes; and mapping a page never changes what it holds.
//
// This runs before relocation and before the C library has set anything up, so it may only read
// the program headers (found through a linker-defined symbol, by an address relative to the code)
// and make a system call itself: no library function, no global that holds a pointer, no stack
// protector (the thread pointer it reads is not set yet).
#include <elf.h>
#include <link.h>
#include <sys/mman.h>  // the advice only: no library function may run here
#include <sys/syscall.h>

#include <cstdint>

// The program's own ELF header, which a position-independent program maps at its load address.
extern "C" [[gnu::visibility("hidden")]] const ElfW(Ehdr) __ehdr_start;

namespace {

constexpr uintptr_t kPageMask = ~uintptr_t{4095};

[[gnu::always_inline]] inline void adviseWithoutLibrary(uintptr_t start, uintptr_t length,
                                                        long advice) {
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "0"(long{SYS_madvise}), "D"(start), "S"(length), "d"(advice)
               : "rcx", "r11", "memory");
}

}  // namespace

// Called once by corvio_program_entry below.
extern "C" [[gnu::used, gnu::no_stack_protector]] void corvio_populate_writable_segments() {
  const auto base = reinterpret_cast<uintptr_t>(&__ehdr_start);
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(base + __ehdr_start.e_phoff);
  for (int i = 0; i < __ehdr_start.e_phnum; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
    const uintptr_t start = (base + segment.p_vaddr) & kPageMask;
    const uintptr_t end = base + segment.p_vaddr + segment.p_memsz;
    adviseWithoutLibrary(start, end - start, MADV_POPULATE_WRITE);
  }
}

// The entry point the link names (--entry). The kernel starts it with the stack _start expects and
// %rdx holding a function for _start to register (zero for a static program): both are kept.
// There is no caller to return to, which the unwinding information says, as _start's does.
asm(R"(
  .text
  .globl corvio_program_entry
  .type corvio_program_entry, @function
corvio_program_entry:
  .cfi_startproc
  .cfi_undefined rip
  push %rdx
  sub $8, %rsp
  call corvio_populate_writable_segments
  add $8, %rsp
  pop %rdx
  jmp _start
  .cfi_endproc
  .size corvio_program_entry, . - corvio_program_entry
)");
