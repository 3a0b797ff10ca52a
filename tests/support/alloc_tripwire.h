// A test-only allocation tripwire: the test programs that link it replace the global
// allocation functions (operator new and delete everywhere; malloc and free as well on glibc
// builds without a sanitizer), and count every call made on a thread while it is marked as the
// audio thread. Code under test needs no change; nothing is counted outside a scope.
#pragma once
#include <cstddef>

namespace tripwire {

// Marks the calling thread as the audio thread for its lifetime.
class AudioThreadScope {
 public:
  AudioThreadScope() noexcept;
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

  // Allocations and frees made on this thread since the scope opened.
  std::size_t allocations() const noexcept;
  std::size_t frees() const noexcept;

 private:
  std::size_t allocations_at_start_;
  std::size_t frees_at_start_;
};

// Whether malloc and free are replaced too in this build.
bool watches_malloc() noexcept;

}  // namespace tripwire

// Keeps the compiler from eliding an allocation whose result is never used.
template <class T>
inline void tripwire_escape(T* p) {
  asm volatile("" : : "g"(p) : "memory");
}

// Runs `body` marked as the audio thread and fails the current test for every allocation or free
// it made. The counts are taken before anything is reported, since reporting allocates.
#define EXPECT_NO_ALLOCATION(body)                                                        \
  do {                                                                                    \
    std::size_t tripwire_allocations_ = 0, tripwire_frees_ = 0;                           \
    {                                                                                     \
      ::tripwire::AudioThreadScope tripwire_scope_;                                       \
      body;                                                                               \
      tripwire_allocations_ = tripwire_scope_.allocations();                              \
      tripwire_frees_ = tripwire_scope_.frees();                                          \
    }                                                                                     \
    EXPECT_EQ(tripwire_allocations_, 0u) << "allocations on the audio thread in: " #body; \
    EXPECT_EQ(tripwire_frees_, 0u) << "frees on the audio thread in: " #body;             \
  } while (0)
