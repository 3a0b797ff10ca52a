// The system's random source, per platform. Never falls back to a non-cryptographic generator.
#include "random.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <cerrno>
#include <sys/random.h>
#include <sys/types.h>
#endif

namespace sys {

bool fill_random(void* buf, std::size_t len) {
#ifdef _WIN32
  // ProcessPrng (Windows 10 and later) never fails; Wine 8 lacks bcryptprimitives.dll, so fall back.
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  static const ProcessPrngFn process_prng = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  if (process_prng != nullptr) return process_prng(static_cast<PBYTE>(buf), len) != FALSE;
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), static_cast<ULONG>(len), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
#else
  auto* out = static_cast<unsigned char*>(buf);
  while (len > 0) {
    const ssize_t got = getrandom(out, len, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    len -= static_cast<std::size_t>(got);
  }
  return true;
#endif
}

}  // namespace sys
