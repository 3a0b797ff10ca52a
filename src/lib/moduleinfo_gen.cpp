// Writes Contents/Resources/moduleinfo.json from the descriptor. Built for and run on the build
// machine, whichever target the build makes; it must never read anything but the descriptor.
#include <cstdio>
#include <string>
#include <string_view>

#include "descriptor.h"

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  namespace d = zuzi::descriptor;
  // Both platforms print the class ID as its 16 bytes in order, as upper-case hex.
  std::string cid;
  for (int i = 0; i < 16; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(d::CLASS_ID[i]));
    cid += hex;
  }
  std::string subs;
  for (std::string_view w : d::SUBCATEGORY_WORDS) subs += (subs.empty() ? "" : ", ") + quoted(w);
  std::fprintf(
      out,
      "{\n"
      "  \"Name\": %s,\n"
      "  \"Version\": %s,\n"
      "  \"Factory Info\": {\n"
      "    \"Vendor\": %s,\n"
      "    \"URL\": %s,\n"
      "    \"E-Mail\": %s,\n"
      "    \"Flags\": { \"Unicode\": %s, \"Classes Discardable\": false, \"Component Non Discardable\": false }\n"
      "  },\n"
      "  \"Classes\": [\n"
      "    {\n"
      "      \"CID\": \"%s\",\n"
      "      \"Category\": %s,\n"
      "      \"Name\": %s,\n"
      "      \"Vendor\": %s,\n"
      "      \"Version\": %s,\n"
      "      \"SDKVersion\": %s,\n"
      "      \"Sub Categories\": [%s],\n"
      "      \"Class Flags\": %d,\n"
      "      \"Cardinality\": %d\n"
      "    }\n"
      "  ]\n"
      "}\n",
      quoted(d::NAME).c_str(), quoted(d::VERSION).c_str(), quoted(d::VENDOR).c_str(), quoted(d::URL).c_str(),
      quoted(d::EMAIL).c_str(), (d::FACTORY_FLAGS & 16) ? "true" : "false", cid.c_str(), quoted(d::CATEGORY).c_str(),
      quoted(d::NAME).c_str(), quoted(d::VENDOR).c_str(), quoted(d::VERSION).c_str(), quoted(d::SDK_VERSION).c_str(),
      subs.c_str(), d::CLASS_FLAGS, d::CARDINALITY);
  return std::fclose(out) == 0 ? 0 : 1;
}
