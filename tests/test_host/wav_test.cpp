// The test host's WAV reader and rate conversion, on small files written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/test_host/wav.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A WAV file's bytes: `format` 1 (PCM), 3 (float) or 0xFFFE (extensible with that sub-format).
std::vector<unsigned char> wav_bytes(unsigned format, unsigned sub_format, unsigned channels, unsigned rate,
                                     unsigned bits, const std::vector<unsigned char>& samples) {
  std::vector<unsigned char> fmt;
  put16(fmt, format);
  put16(fmt, channels);
  put32(fmt, rate);
  put32(fmt, rate * channels * bits / 8);
  put16(fmt, channels * bits / 8);
  put16(fmt, bits);
  if (format == 0xFFFE) {
    put16(fmt, 22);
    put16(fmt, bits);
    put32(fmt, channels == 2 ? 3 : 4);
    put16(fmt, sub_format);
    for (int i = 0; i < 14; ++i) fmt.push_back(0);  // rest of the sub-format GUID
  }
  std::vector<unsigned char> f = {'R', 'I', 'F', 'F'};
  put32(f, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + samples.size()));
  for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<unsigned char>(c));
  put32(f, static_cast<std::uint32_t>(fmt.size()));
  f.insert(f.end(), fmt.begin(), fmt.end());
  for (char c : std::string("data")) f.push_back(static_cast<unsigned char>(c));
  put32(f, static_cast<std::uint32_t>(samples.size()));
  f.insert(f.end(), samples.begin(), samples.end());
  return f;
}

class WavFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("zuzi-wav-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path(start_, ec);
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path dir_;
  fs::path start_ = fs::current_path();
};

struct FormatCase {
  const char* name;
  unsigned format, sub_format, channels, bits;
  std::vector<unsigned char> samples;
  std::vector<float> left, right;
};

TEST_F(WavFile, ReadsEachAcceptedFormatExactly) {
  float half = 0.5f, minus = -0.25f;
  std::vector<unsigned char> floats(8);
  std::memcpy(floats.data(), &half, 4);
  std::memcpy(floats.data() + 4, &minus, 4);
  const FormatCase cases[] = {
      {"16-bit stereo",
       1,
       0,
       2,
       16,
       {0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0xFF, 0xFF},
       {32767 / 32768.0f, 1 / 32768.0f},
       {-1.0f, -1 / 32768.0f}},
      {"24-bit stereo",
       1,
       0,
       2,
       24,
       {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
       {8388607 / 8388608.0f, 1 / 8388608.0f},
       {-1.0f, -1 / 8388608.0f}},
      {"24-bit mono, extensible", 0xFFFE, 1, 1, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}, {0.5f, -0.5f}, {0.5f, -0.5f}},
      {"32-bit float stereo", 3, 0, 2, 32, floats, {0.5f}, {-0.25f}},
      {"32-bit float mono, extensible", 0xFFFE, 3, 1, 32, floats, {0.5f, -0.25f}, {0.5f, -0.25f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto w =
        host::read_wav(write("f.wav", wav_bytes(c.format, c.sub_format, c.channels, 44100, c.bits, c.samples)), error);
    ASSERT_TRUE(w) << error;
    EXPECT_EQ(w->rate, 44100u);
    EXPECT_EQ(w->bits, c.bits);
    EXPECT_EQ(w->left, c.left);
    EXPECT_EQ(w->right, c.right);
  }
}

TEST_F(WavFile, RefusesOtherFormatsWithAReason) {
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* words;
  } cases[] = {
      {"8-bit PCM", wav_bytes(1, 0, 2, 44100, 8, {1, 2}), "only 16-bit or 24-bit PCM"},
      {"three channels", wav_bytes(1, 0, 3, 44100, 16, std::vector<unsigned char>(6)), "mono or stereo"},
      {"64-bit float", wav_bytes(3, 0, 1, 44100, 64, std::vector<unsigned char>(8)), "32-bit float"},
      {"a rate of 0", wav_bytes(1, 0, 1, 0, 16, {0, 0}), "cannot be played"},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF WAVE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(host::read_wav(write("bad.wav", c.bytes), error));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
  // Cut short inside the data: the chunk claims more than the file holds.
  auto cut = wav_bytes(1, 0, 2, 44100, 16, std::vector<unsigned char>(400));
  cut.resize(cut.size() - 100);
  std::string error;
  EXPECT_FALSE(host::read_wav(write("cut.wav", cut), error));
  EXPECT_NE(error.find("no data chunk"), std::string::npos) << error;
}

// A relative path names a file in the folder the host was started from.
TEST_F(WavFile, RelativePathIsReadFromTheCurrentFolder) {
  write("tone.wav", wav_bytes(1, 0, 1, 48000, 16, {0x00, 0x40}));
  fs::current_path(dir_);
  std::string error;
  const auto w = host::read_wav("tone.wav", error);
  ASSERT_TRUE(w) << error;
  EXPECT_EQ(w->left, std::vector<float>{0.5f});
  fs::current_path(dir_.parent_path());
  EXPECT_FALSE(host::read_wav("tone.wav", error));
}

TEST(PlayRate, TheFilesRateUnlessAnotherIsAskedForAndThenSaysSo) {
  const struct {
    unsigned file;
    double asked;
    unsigned rate;
    const char* note;
  } cases[] = {
      {44100, 0, 44100, ""},
      {96000, 0, 96000, ""},
      {48000, 48000, 48000, ""},
      {44100, 48000, 48000, "the file is at 44100 Hz; resampled to 48000 Hz"},
      {48000, 44100, 44100, "the file is at 48000 Hz; resampled to 44100 Hz"},
  };
  for (const auto& c : cases) {
    std::string note = "stale";
    EXPECT_EQ(host::play_rate(c.file, c.asked, note), c.rate) << c.file << " asked " << c.asked;
    EXPECT_EQ(note, c.note);
  }
}

host::WavData tone(unsigned rate, double hz, double seconds, double amp = 0.5) {
  host::WavData w;
  w.rate = rate;
  w.bits = 32;
  const auto n = static_cast<std::size_t>(rate * seconds);
  for (std::size_t i = 0; i < n; ++i) {
    w.left.push_back(static_cast<float>(amp * std::sin(2 * kPi * hz * static_cast<double>(i) / rate)));
    w.right.push_back(-w.left.back());
  }
  return w;
}

// Frequency from upward zero crossings over the middle, away from the edges' ramps.
double measured_hz(const std::vector<float>& x, unsigned rate) {
  const std::size_t from = x.size() / 10, to = x.size() - x.size() / 10;
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from; i + 1 < to; ++i) {
    if (x[i] < 0 && x[i + 1] >= 0) {
      const double at = static_cast<double>(i) + x[i] / (x[i] - x[i + 1]);
      if (first < 0) first = at;
      else ++crossings;
      last = at;
    }
  }
  return crossings * static_cast<double>(rate) / (last - first);
}

double rms_middle(const std::vector<float>& x) {
  const std::size_t from = x.size() / 10, to = x.size() - x.size() / 10;
  double s = 0;
  for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

TEST(Resample, KeepsPitchLevelAndLength) {
  const struct {
    unsigned from, to;
    double hz;
  } cases[] = {{44100, 48000, 1000}, {48000, 44100, 1000}, {44100, 96000, 5000}, {96000, 48000, 15000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const auto in = tone(c.from, c.hz, 0.5);
    const auto out = host::resample(in, c.to);
    EXPECT_EQ(out.rate, c.to);
    EXPECT_NEAR(static_cast<double>(out.left.size()), 0.5 * c.to, 1.0);
    EXPECT_NEAR(measured_hz(out.left, c.to), c.hz, c.hz * 1e-4);
    EXPECT_NEAR(20 * std::log10(rms_middle(out.left) / rms_middle(in.left)), 0.0, 0.05);
    EXPECT_NEAR(rms_middle(out.right), rms_middle(out.left), 1e-6);
  }
}

// Downwards, what lies above the new Nyquist is filtered out rather than folded back.
TEST(Resample, DoesNotFoldBackAboveTheNewNyquist) {
  const auto in = tone(48000, 23000, 0.5);
  const auto out = host::resample(in, 44100);
  EXPECT_LT(20 * std::log10(rms_middle(out.left) / rms_middle(in.left)), -50.0);
}

TEST(Resample, TheSameRateGivesTheSameSamples) {
  const auto in = tone(44100, 440, 0.1);
  const auto out = host::resample(in, 44100);
  EXPECT_EQ(out.left, in.left);
  EXPECT_EQ(out.right, in.right);
}

}  // namespace
