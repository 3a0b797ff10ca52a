// Parses one request head: request line, then header fields, CR LF line ends, no folded lines.
// Pure; bounded by MAX_HEAD_BYTES and MAX_HEADER_FIELDS.
#include "http_head.h"

namespace net {
namespace {

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

bool is_field_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_request_line(std::string_view line, HttpRequest& req) {
  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty()) return false;
  for (unsigned char c : target) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !is_digit(version[5]) || version[6] != '.' ||
      !is_digit(version[7])) {
    return false;
  }
  req.method = method;
  req.target = target;
  req.version_major = version[5] - '0';
  req.version_minor = version[7] - '0';
  return true;
}

bool parse_field(std::string_view line, HttpRequest& req) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);  // no space allowed before the colon
  if (!is_token(name)) return false;
  const std::string_view value = trim(line.substr(colon + 1));
  for (unsigned char c : value) {
    if (!is_field_value_byte(c)) return false;
  }
  if (req.fields.size() == MAX_HEADER_FIELDS) return false;
  req.fields.push_back({std::string(name), std::string(value)});
  return true;
}

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const std::string* HttpRequest::find(std::string_view name) const {
  for (const HeaderField& f : fields) {
    if (equals_ignoring_case(f.name, name)) return &f.value;
  }
  return nullptr;
}

HeadParse parse_request_head(std::string_view bytes) {
  HeadParse out;
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    out.status = bytes.size() >= MAX_HEAD_BYTES ? HeadStatus::Malformed : HeadStatus::Incomplete;
    return out;
  }
  out.length = end + 4;
  if (out.length > MAX_HEAD_BYTES) {
    out.status = HeadStatus::Malformed;
    return out;
  }
  std::string_view rest = bytes.substr(0, end + 2);  // every line keeps its CR LF
  bool first = true;
  while (!rest.empty()) {
    const std::size_t eol = rest.find("\r\n");
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    if (line.find_first_of("\r\n") != std::string_view::npos ||
        !(first ? parse_request_line(line, out.request) : parse_field(line, out.request))) {
      out.status = HeadStatus::Malformed;
      return out;
    }
    first = false;
  }
  out.status = HeadStatus::Complete;
  return out;
}

}  // namespace net
