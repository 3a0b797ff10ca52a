// The HTTP/1.x request-head parser: a pure function over the bytes received so far. It never
// reads a socket and never looks beyond the empty line that ends the head.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::size_t MAX_HEAD_BYTES = 8192;  // a head longer than this is refused
inline constexpr std::size_t MAX_HEADER_FIELDS = 64;

struct HeaderField {
  std::string name;   // as sent; compare without regard to case
  std::string value;  // without surrounding spaces and tabs
};

struct HttpRequest {
  std::string method;
  std::string target;
  int version_major = 0;
  int version_minor = 0;
  std::vector<HeaderField> fields;

  // The first field of that name, letter case ignored; nullptr when there is none.
  const std::string* find(std::string_view name) const;
};

enum class HeadStatus { Incomplete, Complete, Malformed };

struct HeadParse {
  HeadStatus status = HeadStatus::Incomplete;
  std::size_t length = 0;  // bytes of the head, the final CR LF CR LF included, when complete
  HttpRequest request;
};

HeadParse parse_request_head(std::string_view bytes);

bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace net
