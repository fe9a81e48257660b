// The first code a release helper runs: it asks the kernel for the program's pages in the way each
// segment is used, then hands over to the C library's own entry point (_start).
//
// Every tool call is a new process and pays its page faults again; on a virtual machine each
// costs microseconds, and so does every page mapped and unmapped one at a time.
//
// Writable segments are mapped in one request (MADV_POPULATE_WRITE, Linux 5.14), which costs about
// half of faulting them a page at a time. A helper is a static position-independent program, so
// before main the C library writes the load address into every pointer its tables hold: some 60
// pages of these segments, all written on every run; the start-up of the libraries then writes
// most of the dozen zero-filled pages after them.
//
// Read-only segments (code, constant data and ICU's tables, some 38 MB) are advised to take large
// pages (MADV_HUGEPAGE). Where the file cache does not hold a stretch of them yet (after a restart,
// or when the file is new), the kernel then reads each 2 MB stretch a run touches as one large
// page, and from then on every process maps such a stretch with a single fault, whether or not it
// gives the advice itself. Read in small pages, the same program took about 100 page faults for a
// `contacts_search` instead of 58, and a quarter more time; a copy the file cache already holds in
// small pages stays so, and gains only from the alignment (about 80 faults). The link lays each
// segment out at a 2 MB boundary for this (cmake/CorvioDependencies.cmake). This code lives in a
// section of its own, placed after all other code: the fault that brings it in, before any advice,
// reads its surroundings in small pages, and those must not be the requests' code, which comes
// first.
//
// On an older kernel, or with large pages switched off, the requests fail and nothing changes;
// advice never changes what a page holds.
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
extern "C" [[gnu::used, gnu::no_stack_protector, gnu::section("corvio_entry")]] void corvio_advise_program_pages() {
  const auto base = reinterpret_cast<uintptr_t>(&__ehdr_start);
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(base + __ehdr_start.e_phoff);
  for (int i = 0; i < __ehdr_start.e_phnum; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t start = (base + segment.p_vaddr) & kPageMask;
    const uintptr_t end = base + segment.p_vaddr + segment.p_memsz;
    const bool writable = (segment.p_flags & PF_W) != 0;
    adviseWithoutLibrary(start, end - start, writable ? MADV_POPULATE_WRITE : MADV_HUGEPAGE);
  }
}

// The entry point the link names (--entry). The kernel starts it with the stack _start expects and
// %rdx holding a function for _start to register (zero for a static program): both are kept.
// There is no caller to return to, which the unwinding information says, as _start's does.
asm(R"(
  .section corvio_entry,"ax",@progbits
  .globl corvio_program_entry
  .type corvio_program_entry, @function
corvio_program_entry:
  .cfi_startproc
  .cfi_undefined rip
  push %rdx
  sub $8, %rsp
  call corvio_advise_program_pages
  add $8, %rsp
  pop %rdx
  jmp _start
  .cfi_endproc
  .size corvio_program_entry, . - corvio_program_entry
)");
