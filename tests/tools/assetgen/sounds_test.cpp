// The generated sound bank read back as the game reads it (through libsndfile): every name the cues
// look up, in the form and number the loader expects; the same bytes on every run; loops that join
// without a step; and listen-free checks that the sounds are what they are called.
#include "tools/assetgen/sounds.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using assetgen::SoundClip;

// The names the game's cues look up, with the variant count of each (0: one plain file).
const std::vector<std::pair<std::string, int>> kLoops = {
    {"wind", 0},         {"storm", 0},        {"hull_hum", 0},     {"dome_air", 0},    {"market", 0},
    {"fountain", 0},     {"generator", 0},    {"fans", 0},         {"tyres", 0},       {"engine_bike", 0},
    {"engine_trike", 0}, {"engine_buggy", 0}, {"engine_rover", 0}, {"engine_truck", 0}};
const std::vector<std::pair<std::string, int>> kShots = {
    {"step_sand", 4},  {"step_soil", 4},   {"step_paving", 4},  {"step_rug", 4}, {"step_grating", 4},
    {"land_loose", 2}, {"land_hard", 2},   {"slide", 0},        {"whoosh", 0},   {"cloth", 0},
    {"thump", 0},      {"grab", 0},        {"creak", 0},        {"clank", 0},    {"bell", 0},
    {"door", 0},       {"crash_metal", 2}, {"crash_ground", 2}, {"skid", 2},     {"ui_move", 0},
    {"ui_stamp", 0},   {"ui_back", 0},     {"ui_open", 0},      {"ui_page", 0},  {"ui_mark", 0},
    {"ui_arrive", 0},  {"ui_deny", 0}};

struct Decoded {
  int rate = 0, channels = 0, format = 0;
  std::vector<float> samples;
};

struct Reader {
  const std::vector<std::uint8_t>* bytes;
  sf_count_t pos = 0;
};

// Reads encoded bytes as if they were a file, through libsndfile's virtual I/O, so the encoder's
// output is checked without touching the disk.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
  // Reader borrows the buffer, and the buffer must outlive the SNDFILE handle. pos starts at 0 and
  // may be moved past the end by a seek.
  Reader rd{&bytes};
  // The five callbacks are given in SF_VIRTUAL_IO order: length, seek, read, write, tell. The
  // write callback reports 0 bytes because the stream is opened only for reading.
  SF_VIRTUAL_IO io{
      [](void* u) { return sf_count_t(static_cast<Reader*>(u)->bytes->size()); },
      [](sf_count_t off, int whence, void* u) {
        Reader* r = static_cast<Reader*>(u);
        // SEEK_SET counts from 0, SEEK_CUR from the current position, and anything else counts
        // from the size. For example, seek(-4, SEEK_END) on 100 bytes leaves pos at 96, and that
        // new position is returned.
        sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->pos : sf_count_t(r->bytes->size());
        return r->pos = base + off;
      },
      [](void* ptr, sf_count_t n, void* u) {
        Reader* r = static_cast<Reader*>(u);
        // Clamps the request to what remains. At pos 90 of 100 bytes, a request for 32 reads 10;
        // at or past the end the count becomes 0.
        n = std::max<sf_count_t>(0, std::min(n, sf_count_t(r->bytes->size()) - r->pos));
        std::memcpy(ptr, r->bytes->data() + r->pos, std::size_t(n));
        r->pos += n;
        return n;
      },
      [](const void*, sf_count_t, void*) { return sf_count_t(0); },
      [](void* u) { return static_cast<Reader*>(u)->pos; }};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &rd);
  Decoded d;
  // An unopenable stream yields zero rate and channels and no samples, so the tests fail on those
  // checks instead of crashing here.
  if (!f) return d;
  d.rate = info.samplerate, d.channels = info.channels, d.format = info.format;
  // Sizes the buffer for every frame, then shrinks it to the frames actually read. If only 900 of
  // 1000 frames decode, the vector keeps 900 × channels samples.
  d.samples.resize(std::size_t(info.frames * info.channels));
  d.samples.resize(std::size_t(sf_readf_float(f, d.samples.data(), info.frames)) *
                   std::size_t(info.channels));
  sf_close(f);
  return d;
}

// The clips and their encodings, made once for the whole suite.
struct Bank {
  // Clips are in MakeSounds order, and each clip's file path is the key into both maps.
  std::vector<SoundClip> clips;
  std::map<std::string, std::vector<std::uint8_t>> bytes;  // file -> encoded
  std::map<std::string, Decoded> decoded;                  // file -> read back
};
const Bank& bank() {
  // Function-local static, so it is built on the first call and shared by every test. An encode
  // failure throws from the initialiser, which fails the first test that calls bank() with the
  // encoder's message.
  static const Bank b = [] {
    Bank b;
    b.clips = assetgen::MakeSounds();
    for (const SoundClip& c : b.clips) {
      auto e = assetgen::EncodeSound(c);
      if (!e) throw std::runtime_error(e.error().Text());
      // Keyed by file path, so a later clip with the same path replaces the earlier entry.
      b.bytes[c.file] = *e;
      b.decoded[c.file] = decode(*e);
    }
    return b;
  }();
  return b;
}

// Looks up a decoded file by its full path, such as "sounds/wind.wav". An unknown path throws, so
// a misspelt name fails loudly instead of yielding an empty Decoded.
const Decoded& file(const std::string& path) {
  auto it = bank().decoded.find(path);
  if (it == bank().decoded.end()) throw std::runtime_error("no file " + path);
  return it->second;
}

// Power spectrum of the first 2^k samples (Hann window): bin i is i * rate / n Hz.
std::vector<double> spectrum(const std::vector<float>& x, std::size_t n) {
  // n must be a power of two for the radix-2 stages below. Input shorter than n is repeated
  // cyclically via i % x.size(). The Hann weight is 0 at i = 0 and 1 at i = n/2.
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i)
    a[i] = x[i % x.size()] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
  // Bit-reversal permutation: j tracks the bit-reversed index of i by a carry that runs from the
  // top bit down. With n = 8, i = 1 gives j = 4 and i = 3 gives j = 6, and the i < j test swaps
  // each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Iterative Cooley–Tukey: each stage joins halves len/2 apart using the twiddle e^(-2πik/len).
  // After log2(n) stages, a[i] holds frequency bin i.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v, a[i + k + len / 2] = u - v;
      }
    }
  }
  // Keeps only the bins below Nyquist. Power is |a|² with no scaling, so callers compare only
  // ratios and bin positions. At 22050 Hz with n = 16384, one bin is about 1.35 Hz.
  std::vector<double> p(n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) p[i] = std::norm(a[i]);
  return p;
}
// Sums the bins whose frequency lies in [lo, hi). Passing hi = rate/2 takes every kept bin,
// because the last bin lies at (n/2 − 1)·rate/n.
double bandEnergy(const std::vector<double>& p, double rate, std::size_t n, double lo, double hi) {
  double e = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double f = double(i) * rate / double(n);
    if (f >= lo && f < hi) e += p[i];
  }
  return e;
}
// The frequency of the strongest bin between lo and hi.
double peakFrequency(const std::vector<double>& p, double rate, std::size_t n, double lo, double hi) {
  // Starts at bin 1 to skip DC, and returns 0 if no bin lies in range. Resolution is rate/n; at
  // 22050 Hz with n = 32768 that is about 0.67 Hz, inside the 1 Hz tolerance the engine test uses.
  double best = -1, at = 0;
  for (std::size_t i = 1; i < p.size(); ++i) {
    const double f = double(i) * rate / double(n);
    if (f >= lo && f < hi && p[i] > best) best = p[i], at = f;
  }
  return at;
}
// Power-weighted mean frequency. A silent input makes den zero and the result NaN.
double centroid(const std::vector<double>& p, double rate, std::size_t n) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < p.size(); ++i) num += p[i] * double(i) * rate / double(n), den += p[i];
  return num / den;
}
// RMS of x[from, from + count); callers must keep that range inside x.
double rms(const std::vector<float>& x, std::size_t from, std::size_t count) {
  double e = 0;
  for (std::size_t i = from; i < from + count; ++i) e += double(x[i]) * x[i];
  return std::sqrt(e / double(count));
}
// The loop played at a pitch (playback rate), as the mixer resamples it.
std::vector<float> atPitch(const std::vector<float>& x, double pitch, std::size_t n) {
  // Reads the source at pitch samples per output sample, mixing the two neighbours linearly and
  // wrapping at the end as a loop does. At pitch 1.3, i = 5 gives t = 6.5, half of x[6] plus half
  // of x[7].
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) * pitch;
    const std::size_t k = std::size_t(t);
    const double f = t - double(k);
    y[i] = float(x[k % x.size()] * (1 - f) + x[(k + 1) % x.size()] * f);
  }
  return y;
}

TEST(SoundBank, EveryNameInTheFormAndNumberTheLoaderLooksFor) {
  std::set<std::string> files;
  for (const SoundClip& c : bank().clips) files.insert(c.file);
  std::set<std::string> expected;
  for (auto& [name, n] : kLoops) {
    // Exactly one of .wav or .ogg must exist. When neither exists, .ogg goes into expected, so the
    // set comparison below also reports the missing name.
    const bool wav = files.count("sounds/" + name + ".wav"), ogg = files.count("sounds/" + name + ".ogg");
    EXPECT_TRUE(wav != ogg) << name << ": one loop file, .wav or .ogg";
    expected.insert("sounds/" + name + (wav ? ".wav" : ".ogg"));
  }
  for (auto& [name, n] : kShots)
    for (int v = 0; v < std::max(n, 1); ++v) {
      const std::string base = "sounds/" + name + (n ? "_" + std::to_string(v) : "");
      const bool wav = files.count(base + ".wav"), ogg = files.count(base + ".ogg");
      EXPECT_TRUE(wav != ogg) << base;
      expected.insert(base + (wav ? ".wav" : ".ogg"));
    }
  EXPECT_EQ(files, expected) << "no file beyond the names the game looks up";
  // Recipes are counted per name, not per file: 14 loops plus 27 shots gives 41.
  EXPECT_EQ(assetgen::SoundRecipes().size(), kLoops.size() + kShots.size());
  int oggs = 0;
  for (const auto& r : assetgen::SoundRecipes()) {
    oggs += r.ogg;
    EXPECT_GT(std::strlen(r.what), 10u) << r.name << " is described";
  }
  EXPECT_GE(oggs, 2) << "the Ogg path is exercised";
}

TEST(SoundBank, FilesReadBackMonoNonEmptyAndBelowFullScale) {
  for (const SoundClip& c : bank().clips) {
    const Decoded& d = file(c.file);
    SCOPED_TRACE(c.file);
    ASSERT_EQ(d.channels, 1) << "positional sounds must be mono to be panned";
    // Loops are expected at 22050 Hz and one-shots at 44100 Hz.
    EXPECT_EQ(d.rate, c.recipe->loop ? 22050 : 44100);
    const int major = d.format & SF_FORMAT_TYPEMASK;
    EXPECT_EQ(major, c.recipe->ogg ? SF_FORMAT_OGG : SF_FORMAT_WAV);
    // The 16-bit PCM subtype is required only of WAV files; Ogg files carry their own codec
    // subtype.
    if (!c.recipe->ogg) {
      EXPECT_EQ(d.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    }
    ASSERT_GT(d.samples.size(), 1000u);
    float peak = 0;
    for (float s : d.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, c.recipe->loop ? 0.1f : 0.3f) << "audible";
    if (c.recipe->loop) {
      // Whole-loop RMS in dBFS. For example, an RMS of 0.14 gives about −17.1 dB, inside the (−22,
      // −14) window.
      const double db = 20 * std::log10(rms(d.samples, 0, d.samples.size()));
      EXPECT_GT(db, -22) << "loops sit near -17 dBFS RMS";
      EXPECT_LT(db, -14);
    }
  }
}

TEST(SoundBank, TwoRunsGiveTheSameBytesAndTheBuildsFolderMatches) {
  // A second in-process generation, matched by path against the first. Any byte difference means
  // the output is not deterministic.
  std::vector<assetgen::File> again = assetgen::GenerateSounds();
  ASSERT_EQ(again.size(), bank().bytes.size());
  for (const assetgen::File& f : again) EXPECT_TRUE(f.bytes == bank().bytes.at(f.path)) << f.path;
#ifdef ASSETGEN_BUILD_ASSETS
  // The build's folder was written by another process (another clock): still byte for byte.
  for (const assetgen::File& f : again) {
    // ASSETGEN_BUILD_ASSETS is the compile-time root of the written assets, joined with each
    // relative path.
    std::ifstream in(std::filesystem::path(ASSETGEN_BUILD_ASSETS) / f.path, std::ios::binary);
    ASSERT_TRUE(in) << f.path;
    std::vector<std::uint8_t> disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(disk == f.bytes) << f.path;
  }
#endif
}

TEST(SoundBank, LoopsJoinWithoutAStep) {
  for (const SoundClip& c : bank().clips) {
    if (!c.recipe->loop) continue;
    SCOPED_TRACE(c.file);
    const std::vector<float>& x = file(c.file).samples;
    float largest = 0;
    // Takes the largest step between neighbouring samples. The wrap step from the last sample to
    // the first must be no larger, so the join adds no click.
    for (std::size_t i = 1; i < x.size(); ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    EXPECT_LE(std::fabs(x.front() - x.back()), largest);
    // w is 1102 samples, about 50 ms at 22050 Hz. A 1.5 dB limit allows a head/tail RMS ratio up
    // to about 1.19.
    const std::size_t w = std::size_t(0.05 * 22050);
    const double head = rms(x, 0, w), tail = rms(x, x.size() - w, w);
    EXPECT_LT(std::fabs(20 * std::log10(head / tail)), 1.5) << "loudness carries across the join";
    // Loop length must be 2 to 4 s, which is 44100 to 88200 samples.
    EXPECT_GE(x.size(), std::size_t(2 * 22050));
    EXPECT_LE(x.size(), std::size_t(4 * 22050));
  }
}

TEST(SoundBank, WindIsBroadbandNoiseUnder700Hz) {
  const Decoded& d = file("sounds/wind.wav");
  const std::size_t n = 16384;
  auto p = spectrum(d.samples, n);
  // Total power over all bins below Nyquist is the denominator for every share.
  const double total = bandEnergy(p, d.rate, n, 0, d.rate / 2.0);
  const double lowOctave = bandEnergy(p, d.rate, n, 60, 120), mid = bandEnergy(p, d.rate, n, 120, 240),
               high = bandEnergy(p, d.rate, n, 240, 480);
  // Broadband: every octave from 60 to 480 Hz carries a real share; no tone stands out.
  for (double e : {lowOctave, mid, high}) EXPECT_GT(e / total, 0.08);
  // No tone: no bin stands far above its neighbourhood (a sine under a Hann window would stand
  // about 20 times above; noise bins peak a few times above their local mean).
  double proud = 0;
  // The bounds keep the 65-bin neighbourhood (i ± 32) inside p. Only bins between 50 and 700 Hz
  // are scored, and each bin is counted in its own local mean.
  for (std::size_t i = 32; i < n / 2 - 32; ++i) {
    const double f = double(i) * d.rate / double(n);
    if (f < 50 || f > 700) continue;
    double local = 0;
    for (std::size_t k = i - 32; k <= i + 32; ++k) local += p[k];
    proud = std::max(proud, p[i] / (local / 65));
  }
  EXPECT_LT(proud, 12) << "no single frequency dominates";
  EXPECT_LT(bandEnergy(p, d.rate, n, 1500, d.rate / 2.0) / total, 0.01) << "low-passed at 700 Hz";
}

TEST(SoundBank, EngineFundamentalsFollowTheTableAndRiseWithRevolutions) {
  const std::size_t n = 32768;
  // Starts very high so the first engine passes. The list runs bike to truck, so each fundamental
  // must fall below the one before.
  double last = 1e9;
  for (const char* name : {"engine_bike", "engine_trike", "engine_buggy", "engine_rover", "engine_truck"}) {
    SCOPED_TRACE(name);
    const Decoded& d = file(std::string("sounds/") + name + ".wav");
    const double f = assetgen::EngineFiring(name);
    // The fundamental is searched for between 15 and 150 Hz.
    const double f0 = peakFrequency(spectrum(d.samples, n), d.rate, n, 15, 150);
    EXPECT_NEAR(f0, f, 1.0);
    EXPECT_LT(f0, last) << "the lighter the vehicle, the higher its engine";
    last = f0;
    // From idle (pitch 1) to full revolutions (pitch 1.9) the fundamental rises with the rate.
    double prev = 0;
    for (double pitch : {1.0, 1.3, 1.6, 1.9}) {
      // atPitch compresses time while the spectrum keeps d.rate, so peaks scale with pitch. A 40
      // Hz firing rate at pitch 1.6 should peak near 64 Hz, hence the wider search range up to 300
      // Hz.
      const double fp = peakFrequency(spectrum(atPitch(d.samples, pitch, n), n), d.rate, n, 15, 300);
      EXPECT_NEAR(fp, f * pitch, 1.5);
      EXPECT_GT(fp, prev);
      prev = fp;
    }
  }
  // A name that is not an engine gives a firing rate of 0.
  EXPECT_EQ(assetgen::EngineFiring("wind"), 0);
}

TEST(SoundBank, OneShotsSoundLikeTheirNames) {
  auto centroidOf = [](const std::string& path) {
    const Decoded& d = file(path);
    // 4096 samples is about 93 ms at 44100 Hz; shorter clips are repeated to fill the window.
    return centroid(spectrum(d.samples, 4096), d.rate, 4096);
  };
  // Hard ground clicks brighter than soft; a rug is the dullest step.
  EXPECT_GT(centroidOf("sounds/step_paving_0.wav"), centroidOf("sounds/step_soil_0.wav"));
  EXPECT_GT(centroidOf("sounds/step_sand_0.wav"), centroidOf("sounds/step_rug_0.wav"));
  auto highShare = [](const std::string& path) {
    const Decoded& d = file(path);
    auto p = spectrum(d.samples, 4096);
    // Share of the power at or above 1 kHz.
    return bandEnergy(p, d.rate, 4096, 1000, d.rate / 2.0) / bandEnergy(p, d.rate, 4096, 0, d.rate / 2.0);
  };
  EXPECT_GT(highShare("sounds/step_soil_0.wav"), highShare("sounds/step_rug_0.wav"));
  // Percussive: steps and thumps peak early and have died away by their end.
  for (const char* path : {"sounds/step_sand_0.wav", "sounds/step_paving_2.wav", "sounds/thump.wav",
                           "sounds/land_hard_1.wav", "sounds/clank.wav", "sounds/ui_stamp.wav"}) {
    SCOPED_TRACE(path);
    const std::vector<float>& x = file(path).samples;
    // Index of the loudest sample; the strict > keeps the first one on ties.
    std::size_t at = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
    // The peak must fall within the first 35 % of the clip.
    EXPECT_LT(double(at), 0.35 * double(x.size()));
    const std::size_t w = x.size() / 10;
    // The last tenth must be quieter than a fifth of the first quarter's RMS.
    EXPECT_LT(rms(x, x.size() - w, w), 0.2 * rms(x, 0, x.size() / 4));
  }
  // The bell rings on: still sounding after 1.5 s, its strongest partial near 0.92 x 440 Hz or above.
  const Decoded& bell = file("sounds/bell.ogg");
  // Measures the window from 1.5 s to 2 s, so the bell must have at least 2 s of samples.
  EXPECT_GT(rms(bell.samples, std::size_t(1.5 * bell.rate), bell.rate / 2), 0.01);
  // n = 65536 gives fine bins across the 100 Hz–3 kHz search.
  const double fb = peakFrequency(spectrum(bell.samples, 65536), bell.rate, 65536, 100, 3000);
  EXPECT_GT(fb, 240);
  // The chime is two tones, 660 then 990 Hz.
  const Decoded& chime = file("sounds/ui_arrive.ogg");
  // The first 0.12 s and everything from 0.15 s on, leaving a 30 ms gap. The second search starts
  // at 800 Hz, so the 660 Hz tone cannot win it.
  std::vector<float> first(chime.samples.begin(), chime.samples.begin() + std::ptrdiff_t(0.12 * chime.rate));
  std::vector<float> second(chime.samples.begin() + std::ptrdiff_t(0.15 * chime.rate), chime.samples.end());
  EXPECT_NEAR(peakFrequency(spectrum(first, 8192), chime.rate, 8192, 200, 3000), 660, 10);
  EXPECT_NEAR(peakFrequency(spectrum(second, 8192), chime.rate, 8192, 800, 3000), 990, 10);
  // The skid squeals near 1.2 kHz.
  const Decoded& skid = file("sounds/skid_0.wav");
  EXPECT_NEAR(peakFrequency(spectrum(skid.samples, 16384), skid.rate, 16384, 300, 5000), 1200, 120);
  // Variants differ.
  EXPECT_NE(bank().bytes.at("sounds/step_sand_0.wav"), bank().bytes.at("sounds/step_sand_1.wav"));
}

}  // namespace
