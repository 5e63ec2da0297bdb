/* Application memory that ends right before a page the process may not read: a library that
 * reads one byte past such a block stops the program with SIGSEGV. Plain POSIX only. */
#ifndef MOX_GUARDED_MEMORY_H
#define MOX_GUARDED_MEMORY_H

#include <stddef.h>
#include <sys/mman.h>
#include <unistd.h>

/* n writable bytes followed by an unreadable page; null when the mapping fails. The block is
 * never freed: the programs end soon after. */
static inline void* guardedBlock(size_t n) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t pages = (n + page - 1) / page + 1;
  unsigned char* base = (unsigned char*)mmap(NULL, pages * page, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == (unsigned char*)MAP_FAILED) return NULL;
  unsigned char* guard = base + (pages - 1) * page;
  if (mprotect(guard, page, PROT_NONE) != 0) return NULL;
  return guard - n;
}

#endif
