// Counts and reports the test host's checks: each failure is printed with what was expected.
#pragma once
#include <cstdio>
#include <string>

namespace host {

class Checks {
 public:
  void expect(bool ok, const std::string& what) {
    ++count_;
    if (!ok) {
      ++failed_;
      std::printf("FAIL: %s\n", what.c_str());
    }
  }
  template <class A, class B>
  void equal(const A& got, const B& want, const std::string& what) {
    const bool ok = got == want;
    expect(ok, ok ? what : what + " (got " + show(got) + ", want " + show(want) + ")");
  }
  int count() const { return count_; }
  int failed() const { return failed_; }

 private:
  template <class T>
  static std::string show(const T& v) {
    if constexpr (std::is_convertible_v<T, std::string>) return "\"" + std::string(v) + "\"";
    else return std::to_string(v);
  }
  int count_ = 0, failed_ = 0;
};

}  // namespace host
