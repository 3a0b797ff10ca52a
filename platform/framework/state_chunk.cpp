#include "state_chunk.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace framework {

namespace {

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void write_value(std::string& out, const TaggedValue& v) {
  switch (v.kind) {
    case TaggedValue::Kind::F32: {
      out += "{\"f32\":";
      if (!std::isfinite(v.f32)) {
        out += "null";
      } else if (v.f32 == 0.0f && std::signbit(v.f32)) {
        out += "-0.0";  // "-0" would read back as the integer 0 and lose its sign
      } else {
        char buf[32];
        // Shortest text that reads back to the same float.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.f32);
        out.append(buf, ec == std::errc{} ? end : buf);
      }
      break;
    }
    case TaggedValue::Kind::I32: out += "{\"i32\":" + std::to_string(v.i32); break;
    case TaggedValue::Kind::Bool: out += std::string("{\"bool\":") + (v.boolean ? "true" : "false"); break;
    case TaggedValue::Kind::String:
      out += "{\"string\":";
      write_string(out, v.string);
      break;
  }
  out += '}';
}

// Events from the JSON reader, checked against the chunk's shape as they arrive. The reader is
// iterative, and every container counts towards the depth limit, so hostile nesting ends early.
class ChunkReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  StateChunk chunk;

  bool complete() const { return done_; }

  bool null() override { return scalar(Scalar::Null); }
  bool boolean(bool v) override {
    bool_ = v;
    return scalar(Scalar::Bool);
  }
  bool number_integer(number_integer_t v) override {
    int_ = v;
    return scalar(Scalar::Int);
  }
  bool number_unsigned(number_unsigned_t v) override {
    uint_ = v;
    return scalar(Scalar::Unsigned);
  }
  bool number_float(number_float_t v, const string_t&) override {
    float_ = v;
    return scalar(Scalar::Float);
  }
  bool string(string_t& v) override {
    string_ = std::move(v);
    return scalar(Scalar::String);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& k) override;
  bool end_object() override { return close(true); }
  bool end_array() override { return close(false); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Scalar { Null, Bool, Int, Unsigned, Float, String };
  // What the next value must be.
  enum class Want { Root, Version, Params, Fields, Tagged, F32, I32, Bool, Str, FieldStr, Any, Nothing };
  enum class Frame { RootObject, RootArray, Params, Fields, Tagged };

  bool scalar(Scalar s);
  bool open(bool object);
  bool close(bool object);
  void value_done();
  bool skipping() const { return skip_depth_ > 0; }

  std::vector<Frame> frames_;
  Want want_ = Want::Root;
  int depth_ = 0;
  int skip_depth_ = 0;
  int array_index_ = 0;
  int tagged_members_ = 0;
  bool have_version_ = false, have_params_ = false, have_fields_ = false, done_ = false;
  std::string param_key_, field_key_;
  TaggedValue pending_;
  bool bool_ = false;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double float_ = 0.0;
  std::string string_;
};

bool ChunkReader::key(string_t& k) {
  if (skipping()) return true;
  if (frames_.empty() || want_ != Want::Nothing) return false;
  switch (frames_.back()) {
    case Frame::RootObject:
      if (k == "version") {
        if (have_version_) return false;
        have_version_ = true;
        want_ = Want::Version;
      } else if (k == "params") {
        if (have_params_) return false;
        have_params_ = true;
        want_ = Want::Params;
      } else if (k == "fields") {
        if (have_fields_) return false;
        have_fields_ = true;
        want_ = Want::Fields;
      } else {
        want_ = Want::Any;  // other members are ignored, whatever they hold
      }
      return true;
    case Frame::Params:
      if (chunk.params.count(k)) return false;
      param_key_ = std::move(k);
      want_ = Want::Tagged;
      return true;
    case Frame::Fields:
      if (chunk.fields.count(k)) return false;
      field_key_ = std::move(k);
      want_ = Want::FieldStr;
      return true;
    case Frame::Tagged:
      if (++tagged_members_ > 1) return false;
      if (k == "f32") {
        pending_.kind = TaggedValue::Kind::F32;
        want_ = Want::F32;
      } else if (k == "i32") {
        pending_.kind = TaggedValue::Kind::I32;
        want_ = Want::I32;
      } else if (k == "bool") {
        pending_.kind = TaggedValue::Kind::Bool;
        want_ = Want::Bool;
      } else if (k == "string") {
        pending_.kind = TaggedValue::Kind::String;
        want_ = Want::Str;
      } else {
        return false;
      }
      return true;
    case Frame::RootArray: return false;
  }
  return false;
}

bool ChunkReader::scalar(Scalar s) {
  if (skipping()) return true;
  switch (want_) {
    case Want::Version:
      if (s != Scalar::String) return false;
      chunk.version = std::move(string_);
      break;
    case Want::F32: {
      double v;
      if (s == Scalar::Int) v = static_cast<double>(int_);
      else if (s == Scalar::Unsigned) v = static_cast<double>(uint_);
      else if (s == Scalar::Float) v = float_;
      else return false;
      // Halfway between the largest float and 2^128 rounds up to infinity; below it, to the
      // largest float. Converting past that directly would be undefined.
      constexpr double overflow = 0x1.ffffffp127;
      pending_.f32 = v >= overflow    ? std::numeric_limits<float>::infinity()
                     : v <= -overflow ? -std::numeric_limits<float>::infinity()
                                      : static_cast<float>(v);
      break;
    }
    case Want::I32:
      if (s == Scalar::Int && int_ >= std::numeric_limits<std::int32_t>::min() &&
          int_ <= std::numeric_limits<std::int32_t>::max()) {
        pending_.i32 = static_cast<std::int32_t>(int_);
      } else if (s == Scalar::Unsigned &&
                 uint_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        pending_.i32 = static_cast<std::int32_t>(uint_);
      } else {
        return false;
      }
      break;
    case Want::Bool:
      if (s != Scalar::Bool) return false;
      pending_.boolean = bool_;
      break;
    case Want::Str:
      if (s != Scalar::String) return false;
      pending_.string = std::move(string_);
      break;
    case Want::FieldStr:
      if (s != Scalar::String) return false;
      chunk.fields.emplace(std::move(field_key_), std::move(string_));
      break;
    case Want::Any: break;
    default: return false;
  }
  value_done();
  return true;
}

bool ChunkReader::open(bool object) {
  if (++depth_ > STATE_CHUNK_MAX_DEPTH) return false;
  if (skipping()) {
    ++skip_depth_;
    return true;
  }
  switch (want_) {
    case Want::Root: frames_.push_back(object ? Frame::RootObject : Frame::RootArray); break;
    case Want::Params:
      if (!object) return false;
      frames_.push_back(Frame::Params);
      break;
    case Want::Fields:
      if (!object) return false;
      frames_.push_back(Frame::Fields);
      break;
    case Want::Tagged:
      if (!object) return false;
      frames_.push_back(Frame::Tagged);
      pending_ = TaggedValue{};
      tagged_members_ = 0;
      break;
    case Want::Any: skip_depth_ = 1; return true;
    default: return false;
  }
  want_ = Want::Nothing;
  if (frames_.back() == Frame::RootArray) want_ = Want::Version;
  return true;
}

bool ChunkReader::close(bool object) {
  --depth_;
  if (skipping()) {
    if (--skip_depth_ == 0) value_done();
    return true;
  }
  if (frames_.empty()) return false;
  const Frame f = frames_.back();
  switch (f) {
    case Frame::RootObject:
      if (!object || want_ != Want::Nothing || !have_params_ || !have_fields_) return false;
      break;
    case Frame::RootArray:
      if (object || array_index_ != 3) return false;
      break;
    case Frame::Params:
    case Frame::Fields:
      if (!object || want_ != Want::Nothing) return false;
      break;
    case Frame::Tagged:
      if (!object || tagged_members_ != 1 || want_ != Want::Nothing) return false;
      chunk.params.emplace(std::move(param_key_), std::move(pending_));
      break;
  }
  frames_.pop_back();
  if (frames_.empty()) {
    done_ = true;
    want_ = Want::Nothing;
  } else {
    value_done();
  }
  return true;
}

// A value has ended: what may follow depends on the container it sits in.
void ChunkReader::value_done() {
  if (frames_.empty()) return;
  if (frames_.back() == Frame::RootArray) {
    ++array_index_;
    want_ = array_index_ == 1 ? Want::Params : array_index_ == 2 ? Want::Fields : Want::Nothing;
    if (array_index_ == 2) have_params_ = true;
    if (array_index_ == 3) have_fields_ = true;
  } else {
    want_ = Want::Nothing;
  }
}

// The members of one object, in the map's (byte) order.
template <class Map, class WriteValue>
void write_members(std::string& out, const Map& members, WriteValue write) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    write_string(out, key);
    out += ':';
    write(out, value);
  }
  out += '}';
}

}  // namespace

std::string write_state_chunk(const StateChunk& chunk) {
  std::string out = "{\"version\":";
  write_string(out, chunk.version);
  out += ",\"params\":";
  write_members(out, chunk.params, write_value);
  out += ",\"fields\":";
  write_members(out, chunk.fields, [](std::string& o, const std::string& text) { write_string(o, text); });
  out += '}';
  return out;
}

std::optional<StateChunk> parse_state_chunk(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; the chunk never has one.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  ChunkReader reader;
  const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::json,
                                            /*strict=*/true);
  if (!ok || !reader.complete()) return std::nullopt;
  return std::move(reader.chunk);
}

}  // namespace framework
