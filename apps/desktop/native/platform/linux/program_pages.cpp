// Pages a helper program is sure to need, mapped in one request to the kernel each instead of
// one page fault at a time. Every tool call is a new process and pays its faults again; on a
// virtual machine each costs tens of microseconds, while mapping the same pages in one request
// (MADV_POPULATE_WRITE, Linux 5.14) costs about half of that a page. On an older kernel the
// request fails and nothing changes; and mapping a page never changes what it holds, so a range
// guessed wrong costs time, never data.
//
// Two sets, each as soon as it is known:
// - The program's writable segments. A helper is a static position-independent program, so
//   before main the C library writes the load address into every pointer its tables hold: some 60
//   pages, all written on every run; the start-up of the libraries then writes most of the dozen
//   zero-filled pages after them. The program's entry point maps them all and then hands over to
//   the C library's own (_start).
// - The free block at the top of the heap (some 128 KiB), which the C library's start-up has
//   taken from the kernel and every request's first allocations then use. It is mapped before the
//   first constructor runs.
//
// The entry point runs before relocation and before the C library has set anything up, so it may
// only read the program headers (found through a linker-defined symbol, by an address relative
// to the code) and make a system call itself: no library function, no global that holds a
// pointer, no stack protector (the thread pointer it reads is not set yet).
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; the C library's headers may be older
#endif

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

namespace {

// The C library has set up its heap by now (its start-up allocates); the top block is what it
// holds from the kernel beyond every allocation so far, and the next allocations are cut from it.
void populateHeapTop(int, char**, char**) {
  const size_t top = mallinfo2().keepcost;
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t start = (end - top + 4095) & kPageMask;  // its first page is in use already
  if (top == 0 || start >= end) return;
  madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

// Runs before every constructor of the program and its libraries.
[[gnu::section(".preinit_array"), gnu::used]] constexpr auto kPopulateHeapTop = &populateHeapTop;

}  // namespace
