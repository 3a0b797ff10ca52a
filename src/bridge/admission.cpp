// The admission rule: exact path bytes, exact first Host value; no decoding, no normalising.
#include "admission.h"

#include <string>
#include <string_view>

#include "src/bridge/bridge_constants.h"

namespace zuzi {
namespace {

bool is_scheme(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (char c : s) {
    if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// The path of an origin-form or absolute-form target, query dropped; "" when it has neither form.
std::string_view request_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  if (target.starts_with('/')) return target;
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || !is_scheme(target.substr(0, colon))) return {};
  std::string_view rest = target.substr(colon + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  const std::size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
}

}  // namespace

Refusal admit_request(PairingCode expected, const net::HttpRequest& request) {
  // Appended rather than "/" + to_string(...), which GCC 12's -Wrestrict misreads at -O3.
  std::string wanted(1, '/');
  wanted += std::to_string(expected);
  if (request_path(request.target) != wanted) return net::ErrorResponse{403, "Forbidden"};
  const std::string* host = request.find("host");
  if (host == nullptr || *host != BRIDGE_HOST) return net::ErrorResponse{403, "Forbidden"};
  return std::nullopt;
}

}  // namespace zuzi
