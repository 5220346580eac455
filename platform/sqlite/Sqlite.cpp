#include "platform/sqlite/Sqlite.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sqlite {

namespace detail {
// Written once, under the once flag of load(), before any store can call through it.
Functions loaded;
}  // namespace detail

namespace {

// SQLite's memory: small blocks from malloc, and each large one (a long value read or a row rebuilt around it, which
// an update of any of the row's other values does) in a mapping of its own, given back whole when it is freed. From
// malloc such a block would stay in the arena of whichever store thread used it, resident long after the value was
// written. Every block carries its size before it (16 bytes keep malloc's alignment).
constexpr std::size_t kHeader = 16;
constexpr std::size_t kMappedFrom = 256 * 1024;

std::size_t mappedBytes(std::size_t size) {
  const std::size_t page = 4096;
  return (size + kHeader + page - 1) / page * page;
}

void* allocate(int requested) {
  if (requested <= 0) return nullptr;
  const auto size = std::size_t(requested);
  void* block = nullptr;
  if (size >= kMappedFrom) {
    block = ::mmap(nullptr, mappedBytes(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
  } else {
    block = std::malloc(size + kHeader);
    if (!block) return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return static_cast<char*>(block) + kHeader;
}

std::size_t sizeOf(void* p) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<char*>(p) - kHeader, sizeof size);
  return size;
}

void release(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  const std::size_t size = sizeOf(p);
  if (size >= kMappedFrom) {
    ::munmap(block, mappedBytes(size));
  } else {
    std::free(block);
  }
}

void* reallocate(void* p, int requested) {
  if (!p) return allocate(requested);
  const std::size_t old = sizeOf(p);
  if (requested > 0 && old < kMappedFrom && std::size_t(requested) < kMappedFrom) {
    void* block = std::realloc(static_cast<char*>(p) - kHeader, std::size_t(requested) + kHeader);
    if (!block) return nullptr;
    const auto size = std::size_t(requested);
    std::memcpy(block, &size, sizeof size);
    return static_cast<char*>(block) + kHeader;
  }
  void* moved = allocate(requested);
  if (!moved) return nullptr;
  std::memcpy(moved, p, std::min(old, std::size_t(requested)));
  release(p);
  return moved;
}

int sizeOfBlock(void* p) { return p ? int(sizeOf(p)) : 0; }
int roundUp(int n) { return (n + 7) & ~7; }
int initialise(void*) { return SQLITE_OK; }
void shutDown(void*) {}

}  // namespace

bool load(std::string* why) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    // Kept for the whole process: stores may be open until its end.
    void* handle = ::dlopen(KOLUMTA_SQLITE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = ::dlerror();
      failure = "SQLite could not be loaded: " + std::string(error ? error : KOLUMTA_SQLITE_LIBRARY);
      return;
    }
    Functions f;
    std::string missing;
#define KOLUMTA_SQLITE_BIND(name)                                                          \
  f.name = reinterpret_cast<decltype(f.name)>(::dlsym(handle, "sqlite3_" #name));         \
  if (!f.name && missing.empty()) missing = "sqlite3_" #name;
    KOLUMTA_SQLITE_FUNCTIONS(KOLUMTA_SQLITE_BIND)
#undef KOLUMTA_SQLITE_BIND
    if (!missing.empty()) {
      failure = "The SQLite library " KOLUMTA_SQLITE_LIBRARY " has no " + missing;
      return;
    }
    detail::loaded = f;
    // Before the library's first use; a library that some other part of the process has started already keeps its
    // own memory methods (the call then fails, and changes nothing).
    using Config = int (*)(int, ...);
    if (auto config = reinterpret_cast<Config>(::dlsym(handle, "sqlite3_config"))) {
      static const sqlite3_mem_methods methods{allocate, release, reallocate, sizeOfBlock, roundUp, initialise,
                                               shutDown, nullptr};
      config(SQLITE_CONFIG_MALLOC, &methods);
      // Page caches take their pages one at a time, none in bulk ahead. A statement with an IN list makes a table of
      // its own for the list at each run, whose bulk of 20 pages (86 KB) was freed at the run's end and its place
      // taken by the small blocks allocated before the next run: a store thread fetching a long list by ids grew its
      // heap by 86 KB at every fetch (8 MB for 10,000 comments), resident for good.
      config(SQLITE_CONFIG_PAGECACHE, static_cast<void*>(nullptr), 0, 0);
    }
  });
  if (!failure.empty() && why) *why = failure;
  return failure.empty();
}

}  // namespace sqlite
