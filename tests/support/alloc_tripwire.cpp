// The replaced allocation functions. They count on the calling thread only (a thread-local of a
// trivial type needs no allocation itself) and otherwise behave as the standard ones.
#include "alloc_tripwire.h"

#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(__has_feature)
#define ZUZI_TRIPWIRE_MALLOC 1
#elif defined(__GLIBC__) && defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define ZUZI_TRIPWIRE_MALLOC 1
#endif
#endif

#ifdef ZUZI_TRIPWIRE_MALLOC
// glibc's own entry points, so that the replacements reach the real allocator.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}
#endif

namespace {

// What operator new and delete sit on, bypassing the replaced malloc so nothing counts twice.
void* raw_malloc(std::size_t size) noexcept {
#ifdef ZUZI_TRIPWIRE_MALLOC
  return __libc_malloc(size);
#else
  return std::malloc(size);
#endif
}
void raw_free(void* p) noexcept {
#ifdef ZUZI_TRIPWIRE_MALLOC
  __libc_free(p);
#else
  std::free(p);
#endif
}

thread_local bool g_audio = false;
thread_local std::size_t g_allocations = 0;
thread_local std::size_t g_frees = 0;

inline void note_allocation() noexcept {
  if (g_audio) ++g_allocations;
}
inline void note_free(const void* p) noexcept {
  if (g_audio && p != nullptr) ++g_frees;
}

void* allocate(std::size_t size) {
  note_allocation();
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = raw_malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  note_allocation();
  const std::size_t a = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + a - 1) / a * a;
#ifdef _WIN32
  void* p = _aligned_malloc(rounded == 0 ? a : rounded, a);
#else
  void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release_aligned(void* p) noexcept {
  note_free(p);
#ifdef _WIN32
  _aligned_free(p);
#else
  raw_free(p);
#endif
}

}  // namespace

namespace tripwire {

AudioThreadScope::AudioThreadScope() noexcept : allocations_at_start_(g_allocations), frees_at_start_(g_frees) {
  g_audio = true;
}
AudioThreadScope::~AudioThreadScope() { g_audio = false; }
std::size_t AudioThreadScope::allocations() const noexcept { return g_allocations - allocations_at_start_; }
std::size_t AudioThreadScope::frees() const noexcept { return g_frees - frees_at_start_; }

bool watches_malloc() noexcept {
#ifdef ZUZI_TRIPWIRE_MALLOC
  return true;
#else
  return false;
#endif
}

}  // namespace tripwire

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }

void operator delete(void* p) noexcept {
  note_free(p);
  raw_free(p);
}
void operator delete[](void* p) noexcept {
  note_free(p);
  raw_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  note_free(p);
  raw_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  note_free(p);
  raw_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  note_free(p);
  raw_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  note_free(p);
  raw_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }

#ifdef ZUZI_TRIPWIRE_MALLOC
extern "C" {
void* malloc(std::size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  note_allocation();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  note_allocation();
  return __libc_realloc(p, size);
}
void free(void* p) {
  note_free(p);
  __libc_free(p);
}
}
#endif
