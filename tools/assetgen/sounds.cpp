/*
 * Synthesises every game sound from fixed recipes and encodes each one to WAV or Ogg Vorbis bytes
 * in memory. MakeSounds walks SoundRecipes. A loop runs its loop recipe, or the engine pulse train
 * for names in kEngines, over its length plus a fade, is folded seamless and is normalised to a
 * target RMS. A one-shot runs its shot recipe once per variant, with length and pitch jittered,
 * then is peak-normalised and faded out. Every random draw comes from an Rng seeded by name and
 * variant, so the samples repeat exactly on every run. EncodeSound writes through libsndfile's
 * virtual I/O and, for Ogg, rewrites the stream serial and page checksums; GenerateSounds throws
 * korrin::Stop on the first clip that fails to encode.
 */
#include "tools/assetgen/sounds.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>

namespace assetgen {
namespace {

constexpr double kPi = std::numbers::pi;
// One-shots render at 44.1 kHz and loops at half that. The 88-sample end fade in MakeSounds is 2
// ms only at kShotRate.
constexpr int kShotRate = 44100;
constexpr int kLoopRate = 22050;

using Buf = std::vector<float>;

// ---- Small synthesis kit ------------------------------------------------------------------------

// splitmix64: a seeded source whose sequence is the same on every machine.
struct Rng {
  // The whole generator state. Each draw advances it by a fixed odd increment and mixes the
  // result.
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits divided by 2^53 give a double spread evenly over [0, 1).
  double uni() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double bi() { return 2 * uni() - 1; }                                       // [-1, 1)
  double range(double a, double b) { return a + (b - a) * uni(); }
};

// The seed depends only on the name and variant, so adding or reordering recipes leaves every
// other sound unchanged. Using variant + 1 keeps variant 0 from leaving the name hash as it is.
// The same hash of the file path also supplies the Ogg serial.
std::uint64_t seedOf(const std::string& name, int variant) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of the name, then the variant
  for (char c : name) h = (h ^ std::uint8_t(c)) * 1099511628211ull;
  return h ^ (std::uint64_t(variant + 1) * 0x9E3779B97F4A7C15ull);
}

// A biquad section (RBJ cookbook), run in doubles.
struct Biquad {
  // Normalised coefficients, plus the last two inputs and outputs (direct form I).
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

enum class Kind { Low, High, Band };

// Writes the coefficients into `keep` and returns it with its history intact, so sweep can move
// the centre without resetting the state and clicking. f is clamped to [10 Hz, 0.45·rate]: at
// 22050 Hz, a 12 kHz request becomes 9922.5 Hz.
Biquad design(Kind kind, double rate, double f, double q, Biquad keep = {}) {
  f = std::clamp(f, 10.0, rate * 0.45);
  const double w = 2 * kPi * f / rate, c = std::cos(w), al = std::sin(w) / (2 * q);
  double b0, b1, b2;
  switch (kind) {
    case Kind::Low:
      b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
      break;
    case Kind::High:
      b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
      break;
    default:
      b0 = al, b1 = 0, b2 = -al;
      break;  // band-pass, 0 dB at the centre
  }
  // Every coefficient is divided by a0, so step needs no a0 term.
  const double a0 = 1 + al;
  keep.b0 = b0 / a0, keep.b1 = b1 / a0, keep.b2 = b2 / a0, keep.a1 = -2 * c / a0, keep.a2 = (1 - al) / a0;
  return keep;
}

// Runs one fresh section, starting from zero history, over the buffer in place. The default q of
// 1/√2 gives a flat Butterworth passband.
void filter(Buf& b, Kind kind, double rate, double f, double q = 0.7071) {
  Biquad bq = design(kind, rate, f, q);
  for (float& s : b) s = float(bq.step(s));
}
// A band between two corners: high-pass at lo, low-pass at hi, each twice (24 dB/octave).
void band(Buf& b, double rate, double lo, double hi) {
  // Each pass adds 12 dB/octave, so two high-pass and two low-pass sections make the 24 dB/octave
  // band.
  filter(b, Kind::High, rate, lo), filter(b, Kind::High, rate, lo);
  filter(b, Kind::Low, rate, hi), filter(b, Kind::Low, rate, hi);
}
// A band-pass whose centre follows centre(t in [0, 1]), coefficients renewed every 32 samples.
void sweep(Buf& b, double rate, double q, const std::function<double(double)>& centre) {
  // bq starts as a pass-through and is redesigned at i = 0, 32, 64 and so on, keeping its history.
  // Because u = i/n, centre(1) is never reached exactly.
  Biquad bq;
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 32 == 0) bq = design(Kind::Band, rate, centre(double(i) / double(n)), q, bq);
    b[i] = float(bq.step(b[i]));
  }
}

// White noise, uniform in [-1, 1), one draw per sample in order.
Buf noise(std::size_t n, Rng& r) {
  Buf b(n);
  for (float& s : b) s = float(r.bi());
  return b;
}
// Pink noise (Paul Kellet's three-pole approximation).
Buf pink(std::size_t n, Rng& r) {
  Buf b(n);
  double p0 = 0, p1 = 0, p2 = 0;
  for (float& s : b) {
    const double w = r.bi();
    p0 = 0.99765 * p0 + w * 0.0990460;
    p1 = 0.96300 * p1 + w * 0.2965164;
    p2 = 0.57000 * p2 + w * 1.0526913;
    s = float((p0 + p1 + p2 + w * 0.1848) * 0.2);
  }
  return b;
}
// Brown noise: leaky integrated white noise.
Buf brown(std::size_t n, Rng& r) {
  Buf b(n);
  double y = 0;
  // The 0.996 leak keeps the random walk bounded, where a pure integrator would drift without
  // limit.
  for (float& s : b) s = float(y = 0.996 * y + 0.06 * r.bi());
  return b;
}

// Attack (linear) then exponential decay with time constant tau; 0 before `at`.
double hit(double t, double at, double attack, double tau) {
  if (t < at) return 0;
  t -= at;
  // The envelope is 1 at t = attack from both sides. An attack of 0 goes straight to the decay.
  // Example: t = 0.0015, attack 0.001, tau 0.03 gives exp(-0.0005/0.03) ≈ 0.983.
  return t < attack ? t / attack : std::exp(-(t - attack) / tau);
}
// A sine whose frequency falls (or rises) by `bend` (fraction) over its decay, from `at`.
void tone(Buf& b, double rate, double at, double f, double amp, double tau, double bend = 0,
          double attack = 0.001) {
  double ph = 0;
  // Adds to the buffer rather than replacing it, from sample at·rate to the end. Phase is
  // accumulated, so the gliding frequency has no jumps.
  for (std::size_t i = std::size_t(at * rate); i < b.size(); ++i) {
    const double t = double(i) / rate - at;
    // Frequency heads from f toward f·(1 − bend) with the same tau as the decay: bend 0.2 at 60 Hz
    // ends near 48 Hz. Loops pass tau 1e9 and attack 1e-6 to get a steady sine of constant
    // amplitude.
    const double fi = f * (1 - bend * (1 - std::exp(-t / tau)));
    ph += 2 * kPi * fi / rate;
    b[i] += float(amp * std::sin(ph) * hit(t, 0, attack, tau));
  }
}
void shape(Buf& b, double rate, const std::function<double(double)>& env) {
  // env receives the time in seconds, not a fraction of the length.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = float(b[i] * env(double(i) / rate));
}
void mix(Buf& to, const Buf& from, double gain) {
  // Mixes only over the shorter of the two buffers.
  for (std::size_t i = 0; i < to.size() && i < from.size(); ++i) to[i] += float(from[i] * gain);
}
// A decaying noise burst in a band, from `at`.
Buf burst(std::size_t n, double rate, Rng& r, double at, double lo, double hi, double attack, double tau) {
  Buf b = noise(n, r);
  band(b, rate, lo, hi);
  shape(b, rate, [&](double t) { return hit(t, at, attack, tau); });
  return b;
}
// Stick-slip friction: a sawtooth whose periods are jittered, its frequency moving from f0 to f1.
Buf creaking(std::size_t n, double rate, Rng& r, double f0, double f1, double jitter) {
  Buf b(n);
  std::size_t i = 0;
  while (i < n) {
    const double f = f0 + (f1 - f0) * double(i) / double(n);
    // Each period is at least 2 samples, rate/f long, scaled by up to ±jitter. At 44100 Hz with f
    // = 150 and jitter 0.12, that is 258 to 329 samples. Each period ramps from 1 down toward -1.
    const std::size_t len = std::max<std::size_t>(2, std::size_t(rate / f * (1 + jitter * r.bi())));
    for (std::size_t k = 0; k < len && i < n; ++k, ++i) b[i] = float(1 - 2 * double(k) / double(len));
  }
  filter(b, Kind::Band, rate, 800, 2.5);
  return b;
}

double peakOf(const Buf& b) {
  double p = 0;
  for (float s : b) p = std::max(p, double(std::fabs(s)));
  return p;
}
double rmsOf(const Buf& b) {
  double e = 0;
  for (float s : b) e += double(s) * s;
  // An empty buffer gives 0, and callers guard the divisions with a 1e-9 floor.
  return b.empty() ? 0 : std::sqrt(e / double(b.size()));
}
void gain(Buf& b, double g) {
  for (float& s : b) s = float(s * g);
}

// ---- One-shots ----------------------------------------------------------------------------------

// What a one-shot recipe gets: its length scale and frequency scale (variants differ by up to 8 %)
// and its own random source.
struct Shot {
  double rate = kShotRate;
  double len = 1, freq = 1;
  Rng r{0};
  // Lengths scale with len. 0.09 s at 44100 Hz is 3969 samples, or 4167 for a variant with len
  // 1.05.
  std::size_t n(double seconds) const { return std::size_t(seconds * len * rate); }
};

using ShotFn = std::function<Buf(Shot&)>;

const std::map<std::string, ShotFn>& shotRecipes() {
  // Built once, on first use. Keys must match the one-shot names in SoundRecipes, since MakeSounds
  // looks them up with at(), which throws on a missing name.
  static const std::map<std::string, ShotFn> m = {
      {"step_sand",
       [](Shot& s) {
         Buf b = burst(s.n(0.09), s.rate, s.r, 0, 1000 * s.freq, 4000 * s.freq, 0.002, 0.025 * s.len);
         tone(b, s.rate, 0, 110 * s.freq, 0.45, 0.015);
         return b;
       }},
      {"step_soil",
       [](Shot& s) {
         Buf b = noise(s.n(0.10), s.r);
         // Two passes give a steeper low-pass than one.
         filter(b, Kind::Low, s.rate, 1500 * s.freq), filter(b, Kind::Low, s.rate, 1500 * s.freq);
         shape(b, s.rate, [&](double t) { return hit(t, 0, 0.003, 0.03 * s.len); });
         tone(b, s.rate, 0, 90 * s.freq, 0.5, 0.02);
         return b;
       }},
      {"step_paving",
       [](Shot& s) {
         Buf b = noise(s.n(0.07), s.r);
         filter(b, Kind::High, s.rate, 2000 * s.freq), filter(b, Kind::High, s.rate, 2000 * s.freq);
         shape(b, s.rate, [&](double t) { return hit(t, 0, 0.0005, 0.01 * s.len); });
         tone(b, s.rate, 0, 220 * s.freq, 0.6, 0.02);
         return b;
       }},
      {"step_rug",
       [](Shot& s) {
         Buf b = noise(s.n(0.11), s.r);
         filter(b, Kind::Low, s.rate, 600 * s.freq), filter(b, Kind::Low, s.rate, 600 * s.freq);
         shape(b, s.rate, [&](double t) { return hit(t, 0, 0.004, 0.04 * s.len); });
         return b;
       }},
      {"step_grating",
       [](Shot& s) {
         Buf b(s.n(0.2));
         const double parts[4] = {430, 1170, 2290, 3350};
         for (int k = 0; k < 4; ++k)
           tone(b, s.rate, 0, parts[k] * s.freq, 0.5 / (1 + k * 0.4), 0.12 / (1 + k * 0.5));
         // The click ignores s.freq, so only the ringing pitch varies between variants.
         mix(b, burst(b.size(), s.rate, s.r, 0, 2000, 8000, 0.0003, 0.003), 1.2);
         return b;
       }},
      {"land_loose",
       [](Shot& s) {
         Buf b = noise(s.n(0.35), s.r);
         filter(b, Kind::Low, s.rate, 2000 * s.freq), filter(b, Kind::Low, s.rate, 2000 * s.freq);
         // The envelope draws a new random factor for each sample, which gives the spray its
         // grain.
         shape(b, s.rate, [&](double t) { return hit(t, 0, 0.005, 0.12 * s.len) * (0.7 + 0.3 * s.r.uni()); });
         tone(b, s.rate, 0, 70 * s.freq, 0.8, 0.06);
         return b;
       }},
      {"land_hard",
       [](Shot& s) {
         Buf b(s.n(0.2));
         tone(b, s.rate, 0, 60 * s.freq, 1, 0.06 * s.len, 0.2);
         mix(b, burst(b.size(), s.rate, s.r, 0, 1500, 9000, 0.0003, 0.004), 0.6);
         return b;
       }},
      {"slide",
       [](Shot& s) {
         Buf b = noise(s.n(0.6), s.r);
         // The centre falls from 2000 Hz to 700 Hz (0.35 of the start) over the sound.
         sweep(b, s.rate, 1.2, [&](double u) { return 2000 * s.freq * std::pow(0.35, u); });
         const double dur = double(b.size()) / s.rate;
         shape(b, s.rate, [&](double t) {
           // Linear rise over 80 ms, linear fall over the last 300 ms, and 1 in between; the
           // smallest of the three wins.
           return std::min({1.0, t / 0.08, std::max(0.0, (dur - t) / 0.3)});
         });
         return b;
       }},
      {"whoosh",
       [](Shot& s) {
         Buf b = noise(s.n(0.3), s.r);
         // The centre swings from 400 Hz up to 1500 Hz at mid-length and back.
         sweep(b, s.rate, 1.5, [&](double u) { return s.freq * (400 + 1100 * std::sin(kPi * u)); });
         const double dur = double(b.size()) / s.rate;
         shape(b, s.rate, [&](double t) { return std::pow(std::sin(kPi * t / dur), 2); });
         return b;
       }},
      {"cloth",
       [](Shot& s) {
         Buf b = noise(s.n(0.2), s.r);
         band(b, s.rate, 2000 * s.freq, 5000 * s.freq);
         // Drawn once per variant, so one clip flutters at a single rate.
         const double flutter = s.r.range(20, 40);
         shape(b, s.rate, [&](double t) {
           return hit(t, 0, 0.02, 0.06 * s.len) * (0.4 + 0.6 * std::fabs(std::sin(kPi * flutter * t)));
         });
         return b;
       }},
      {"thump",
       [](Shot& s) {
         Buf b(s.n(0.15));
         tone(b, s.rate, 0, 70 * s.freq, 1, 0.04 * s.len, 0.3);
         Buf lo = noise(b.size(), s.r);
         filter(lo, Kind::Low, s.rate, 300), filter(lo, Kind::Low, s.rate, 300);
         shape(lo, s.rate, [&](double t) { return hit(t, 0, 0.002, 0.03); });
         mix(b, lo, 1.5);
         return b;
       }},
      {"grab",
       [](Shot& s) {
         Buf b = burst(s.n(0.12), s.rate, s.r, 0, 2500, 9000, 0.0003, 0.003);
         mix(b, burst(b.size(), s.rate, s.r, 0.01, 2000 * s.freq, 5000 * s.freq, 0.01, 0.035 * s.len), 0.6);
         return b;
       }},
      {"creak",
       [](Shot& s) {
         Buf b = creaking(s.n(0.5), s.rate, s.r, 150 * s.freq, 220 * s.freq, 0.12);
         const double dur = double(b.size()) / s.rate;
         shape(b, s.rate, [&](double t) { return std::pow(std::sin(kPi * t / dur), 0.6); });
         return b;
       }},
      {"clank",
       [](Shot& s) {
         Buf b(s.n(0.4));
         const double ratio[4] = {1, 2.76, 5.40, 8.93};
         for (int k = 0; k < 4; ++k)
           tone(b, s.rate, 0, 520 * ratio[k] * s.freq, 0.6 / (1 + k * 0.3), 0.25 / (1 + k * 0.6));
         mix(b, burst(b.size(), s.rate, s.r, 0, 3000, 12000, 0.0002, 0.002), 0.5);
         return b;
       }},
      {"bell",
       [](Shot& s) {
         Buf b(s.n(2.5));
         const double ratio[9] = {0.56, 0.92, 1.19, 1.71, 2, 2.74, 3, 3.76, 4.07};
         for (int k = 0; k < 9; ++k)
           tone(b, s.rate, 0, 440 * ratio[k] * s.freq, 0.5 / (1 + 0.15 * k), 2.0 - 1.6 * k / 8.0, 0, 0.002);
         return b;
       }},
      {"door",
       [](Shot& s) {
         Buf b = burst(s.n(0.45), s.rate, s.r, 0, 2000, 9000, 0.0003, 0.004);
         tone(b, s.rate, 0.04, 80 * s.freq, 1.2, 0.05 * s.len, 0.15);
         // The creak tail is not pitch-scaled by the variant.
         Buf tail = creaking(b.size(), s.rate, s.r, 230, 190, 0.1);
         // The tail stays silent for 120 ms, then dies away with an 80 ms time constant.
         shape(tail, s.rate, [&](double t) { return t < 0.12 ? 0 : std::exp(-(t - 0.12) / 0.08); });
         mix(b, tail, 0.35);
         return b;
       }},
      {"crash_metal",
       [](Shot& s) {
         Buf b = burst(s.n(0.8), s.rate, s.r, 0, 400, 10000, 0.001, 0.08);
         // Frequency, level and decay of the 12 partials all come from s.r, so every variant rings
         // differently.
         for (int k = 0; k < 12; ++k)
           tone(b, s.rate, 0, s.r.range(200, 4000) * s.freq, s.r.range(0.15, 0.4),
                0.3 * s.len * s.r.range(0.6, 1.2));
         return b;
       }},
      {"crash_ground",
       [](Shot& s) {
         Buf b = noise(s.n(0.7), s.r);
         filter(b, Kind::Low, s.rate, 900 * s.freq), filter(b, Kind::Low, s.rate, 900 * s.freq);
         shape(b, s.rate, [&](double t) { return hit(t, 0, 0.004, 0.25 * s.len); });
         tone(b, s.rate, 0, 50 * s.freq, 1.0, 0.12, 0.2);
         return b;
       }},
      {"skid",
       [](Shot& s) {
         Buf b(s.n(0.9));
         double ph = 0;
         for (std::size_t i = 0; i < b.size(); ++i) {
           const double t = double(i) / s.rate;
           // A 7 Hz vibrato of ±3 % around 1200 Hz.
           ph += 2 * kPi * 1200 * s.freq * (1 + 0.03 * std::sin(2 * kPi * 7 * t)) / s.rate;
           b[i] = float(std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.15 * std::sin(3 * ph));
         }
         // A tau of 10 s makes the noise practically steady across 0.9 s.
         mix(b, burst(b.size(), s.rate, s.r, 0, 1500, 6000, 0.001, 10), 0.3);
         const double dur = double(b.size()) / s.rate;
         shape(b, s.rate, [&](double t) {
           return std::min({1.0, t / 0.05, std::max(0.0, (dur - t) / 0.3)});
         });
         return b;
       }},
      {"ui_move", [](Shot& s) { return burst(s.n(0.03), s.rate, s.r, 0, 2200, 4000, 0.0005, 0.008); }},
      {"ui_stamp",
       [](Shot& s) {
         Buf b(s.n(0.18));
         tone(b, s.rate, 0, 90 * s.freq, 1, 0.04, 0.2);
         mix(b, burst(b.size(), s.rate, s.r, 0, 1200, 7000, 0.0005, 0.015), 0.9);
         return b;
       }},
      {"ui_back",
       [](Shot& s) {
         Buf b = noise(s.n(0.09), s.r);
         sweep(b, s.rate, 1.5, [&](double u) { return 4000 * std::pow(0.25, u); });
         const double dur = double(b.size()) / s.rate;
         shape(b, s.rate, [&](double t) { return std::pow(std::sin(kPi * t / dur), 1.5); });
         return b;
       }},
      {"ui_open",
       [](Shot& s) {
         Buf b(s.n(0.26));
         for (int k = 0; k < 3; ++k)
           mix(b, burst(b.size(), s.rate, s.r, 0.08 * k, 1500, 5000, 0.01, 0.025), 1 - 0.2 * k);
         return b;
       }},
      {"ui_page",
       [](Shot& s) {
         Buf b = noise(s.n(0.2), s.r);
         sweep(b, s.rate, 1.2, [&](double u) { return 800 * std::pow(5.0, u); });
         const double dur = double(b.size()) / s.rate;
         shape(b, s.rate, [&](double t) { return std::pow(std::sin(kPi * t / dur), 2); });
         return b;
       }},
      {"ui_mark",
       [](Shot& s) {
         Buf b = burst(s.n(0.12), s.rate, s.r, 0, 2500, 9000, 0.0003, 0.004);
         mix(b, burst(b.size(), s.rate, s.r, 0.06, 2500, 9000, 0.0003, 0.004), 0.8);
         return b;
       }},
      {"ui_arrive",
       [](Shot& s) {
         Buf b(s.n(0.4));
         // The chime ignores s.freq, so every render has the same pitch.
         tone(b, s.rate, 0, 660, 0.8, 0.2, 0, 0.003);
         tone(b, s.rate, 0.13, 990, 0.8, 0.2, 0, 0.003);
         return b;
       }},
      {"ui_deny",
       [](Shot& s) {
         Buf b(s.n(0.26));
         for (std::size_t i = 0; i < b.size(); ++i) {
           const double t = double(i) / s.rate;
           // Two pulses, at 0 to 90 ms and 130 to 220 ms.
           const bool on = t < 0.09 || (t >= 0.13 && t < 0.22);
           // A 180 Hz square wave at ±0.8.
           b[i] = on ? (std::fmod(t * 180, 1.0) < 0.5 ? 0.8f : -0.8f) : 0.0f;
         }
         filter(b, Kind::Low, s.rate, 1500), filter(b, Kind::Low, s.rate, 1500);
         return b;
       }},
  };
  return m;
}

// ---- Loops --------------------------------------------------------------------------------------

constexpr double kFade = 0.4;  // seconds of tail cross-faded into the head

struct Loop {
  double rate = kLoopRate;
  double len = 2;  // loop length (s); periodic parts have whole cycles in it
  Rng r{0};
  // Renders the loop plus kFade, so seamless has a tail to fold into the head: 2 s at 22050 Hz
  // renders 52920 samples.
  std::size_t n() const { return std::size_t((len + kFade) * rate); }
};

using LoopFn = std::function<Buf(Loop&)>;

// A harmonic pulse train at f Hz: harmonic k has amplitude k^-tilt, even harmonics scaled by
// `even`, with every other firing a little weaker (a sub-harmonic at f / 2).
Buf firing(const Loop& l, double f, double tilt, double even, double uneven) {
  Buf b(l.n());
  // At 55 Hz, 4000/55 ≈ 72, which is clamped to 60 harmonics.
  const int top = std::clamp(int(4000 / f), 1, 60);  // up to 4 kHz: the rest is inaudible under the noise
  for (int k = 1; k <= top; ++k) {
    const double a = std::pow(double(k), -tilt) * (k % 2 == 0 ? even : 1.0);
    // Fixed but varied phases keep the harmonics from all peaking at the same instant.
    const double ph = 0.7 * k * k;
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] += float(a * std::sin(2 * kPi * f * k * double(i) / l.rate + ph));
  }
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = float(b[i] * (1 - uneven * 0.5 * (1 + std::sin(2 * kPi * f * 0.5 * double(i) / l.rate))));
  return b;
}

struct Engine {
  const char* loop;
  double f, tilt, even, uneven;
};
// Bike bright and quick, truck heavy and slow: tilt and even balance darken the lower engines.
constexpr Engine kEngines[5] = {
    {"engine_bike", 55, 0.8, 0.9, 0.15},   {"engine_trike", 48, 0.95, 0.8, 0.2},
    {"engine_buggy", 42, 1.1, 0.7, 0.25},  {"engine_rover", 32, 1.3, 0.55, 0.3},
    {"engine_truck", 28, 1.5, 0.45, 0.35},
};

Buf engineLoop(Loop& l, const Engine& e) {
  Buf b = firing(l, e.f, e.tilt, e.even, e.uneven);
  Buf n = noise(b.size(), l.r);
  filter(n, Kind::Low, l.rate, 3000);
  // The noise is scaled to 5 % of the pulse train's RMS, whatever its own level.
  mix(b, n, 0.05 * rmsOf(b) / std::max(rmsOf(n), 1e-9) * 1.0);
  return b;
}

// Wind: pink noise under 700 Hz with gusts at 0.25 and 0.5 Hz (whole cycles in 4 s), both at their
// crest where the loop joins, where the level changes least.
Buf windBed(Loop& l, double g1, double g2) {
  Buf b = pink(l.n(), l.r);
  filter(b, Kind::High, l.rate, 40);
  filter(b, Kind::Low, l.rate, 700), filter(b, Kind::Low, l.rate, 700);
  shape(b, l.rate, [&](double t) {
    // The envelope stays between 0.2 and 1.0. Storm's 0.5 and 1 Hz gusts make 2 and 4 whole cycles
    // in 4 s.
    return 0.6 + 0.25 * std::cos(2 * kPi * g1 * t) + 0.15 * std::cos(2 * kPi * g2 * t + kPi);
  });
  return b;
}

// Short events placed at random over the loop, each wrapped around its length so that the events
// of the head and of the cross-faded tail agree.
void scatter(Buf& b, Loop& l, int count, const std::function<void(Buf&, std::size_t)>& place) {
  // Each event is placed at its start and again every period after it. An event at sample 1000 of
  // a 2 s loop at 22050 Hz is also placed at 45100, inside the 52920-sample render, so the folded
  // tail brings the copy back over the original.
  const std::size_t period = std::size_t(l.len * l.rate);
  std::vector<std::size_t> at(count);
  for (std::size_t& a : at) a = std::size_t(l.r.uni() * double(period));
  for (std::size_t a : at)
    for (std::size_t start = a; start < b.size(); start += period) place(b, start);
}

const std::map<std::string, LoopFn>& loopRecipes() {
  static const std::map<std::string, LoopFn> m = {
      {"wind",
       [](Loop& l) {
         // len must be set before rendering, because n() and seamless both read it.
         l.len = 4;
         return windBed(l, 0.25, 0.5);
       }},
      {"storm",
       [](Loop& l) {
         l.len = 4;
         Buf b = windBed(l, 0.5, 1.0);
         Buf grit = noise(b.size(), l.r);
         band(grit, l.rate, 3000, 8000);
         // A new random level for every sample.
         shape(grit, l.rate, [&](double) { return 0.6 + 0.4 * l.r.uni(); });  // fast random crackle
         mix(b, grit, 0.9 * rmsOf(b) / std::max(rmsOf(grit), 1e-9));
         // The sine's peak is 1.41 × 0.6 of the mix RMS, so its own RMS is about 0.6 of the mix's;
         // 40 Hz gives 160 whole cycles in 4 s.
         tone(b, l.rate, 0, 40, 0.6 * rmsOf(b) * 1.41, 1e9, 0, 1e-6);
         return b;
       }},
      {"hull_hum",
       [](Loop& l) {
         Buf b(l.n());
         const double amps[4] = {1, 0.5, 0.25, 0.125};
         // Harmonics at 50, 100, 150 and 200 Hz; each completes whole cycles in the 2 s loop.
         for (int k = 0; k < 4; ++k) tone(b, l.rate, 0, 50.0 * (k + 1), amps[k], 1e9, 0, 1e-6);
         Buf n = pink(b.size(), l.r);
         mix(b, n, 0.03);
         return b;
       }},
      {"dome_air",
       [](Loop& l) {
         Buf b = noise(l.n(), l.r);
         band(b, l.rate, 300, 2000);
         tone(b, l.rate, 0, 120, 0.1 * rmsOf(b) * 1.41, 1e9, 0, 1e-6);
         return b;
       }},
      {"market",
       [](Loop& l) {
         Buf b(l.n());
         for (int v = 0; v < 7; ++v) {
           Buf voice = noise(b.size(), l.r);
           Buf f2 = voice;
           // Each voice is noise shaped by two randomly placed band-pass peaks.
           filter(voice, Kind::Band, l.rate, l.r.range(300, 800), 5);
           filter(f2, Kind::Band, l.rate, l.r.range(900, 2200), 6);
           mix(voice, f2, 0.6);
           Buf bumps(b.size());
           const double syll = l.r.range(3, 6);
           // At 4 syllables per second, each syllable lasts 0.15 s and int(4 × 2 × 0.8) = 6 are
           // scattered.
           const double w = 0.6 / syll;  // each syllable's length (s)
           scatter(bumps, l, int(syll * l.len * 0.8), [&](Buf& out, std::size_t at) {
             const std::size_t len = std::size_t(w * l.rate);
             for (std::size_t k = 0; k < len && at + k < out.size(); ++k)
               out[at + k] += float(std::pow(std::sin(kPi * double(k) / double(len)), 2));
           });
           // Each voice keeps a 0.15 floor between syllables.
           for (std::size_t i = 0; i < b.size(); ++i) b[i] += voice[i] * (0.15f + bumps[i]);
         }
         return b;
       }},
      {"fountain",
       [](Loop& l) {
         Buf b(l.n());
         scatter(b, l, int(90 * l.len), [&](Buf& out, std::size_t at) {
           // Each chirp lasts 5·tau and rises in pitch by up to 45 %, so 1400 Hz ends near 2030
           // Hz; 90 per second gives 180 chirps in 2 s.
           const double f0 = l.r.range(400, 1400), tau = l.r.range(0.01, 0.03), a = l.r.range(0.3, 1);
           double ph = 0;
           const std::size_t len = std::size_t(tau * 5 * l.rate);
           for (std::size_t k = 0; k < len && at + k < out.size(); ++k) {
             const double t = double(k) / l.rate;
             ph += 2 * kPi * f0 * (1 + 0.45 * t / (tau * 5)) / l.rate;
             out[at + k] += float(a * std::sin(ph) * hit(t, 0, 0.001, tau));
           }
         });
         Buf hiss = noise(b.size(), l.r);
         filter(hiss, Kind::High, l.rate, 3000), filter(hiss, Kind::High, l.rate, 3000);
         mix(b, hiss, 0.35 * rmsOf(b) / std::max(rmsOf(hiss), 1e-9));
         return b;
       }},
      {"generator",
       [](Loop& l) {
         Buf b = firing(l, 25, 0.9, 0.8, 0.1);
         Buf n = noise(b.size(), l.r);
         filter(n, Kind::Band, l.rate, 300, 3);
         mix(b, n, 0.5 * rmsOf(b) / std::max(rmsOf(n), 1e-9));
         return b;
       }},
      {"fans",
       [](Loop& l) {
         Buf b = noise(l.n(), l.r);
         band(b, l.rate, 200, 1500);
         // The noise RMS times 1.41 is the peak of a sine with the same RMS, so the tones below
         // sit at 0.6, 0.3 and 0.15 of the noise level.
         const double r = rmsOf(b) * 1.41;
         tone(b, l.rate, 0, 120, 0.6 * r, 1e9, 0, 1e-6);
         tone(b, l.rate, 0, 240, 0.3 * r, 1e9, 0, 1e-6);
         tone(b, l.rate, 0, 360, 0.15 * r, 1e9, 0, 1e-6);
         return b;
       }},
      {"tyres",
       [](Loop& l) {
         Buf b = brown(l.n(), l.r);
         filter(b, Kind::High, l.rate, 30);
         filter(b, Kind::Low, l.rate, 400), filter(b, Kind::Low, l.rate, 400);
         Buf ticks(b.size());
         const double r = rmsOf(b);
         // Ticks every 1/40 s across the whole render: 2.4 s gives 96 ticks, each a 200-sample 350
         // Hz ring decaying over 30 samples.
         for (int k = 0; double(k) / 40 < l.len + kFade; ++k) {
           const std::size_t at = std::size_t(double(k) * l.rate / 40);
           for (std::size_t i = 0; i < 200 && at + i < ticks.size(); ++i)
             ticks[at + i] += float(std::exp(-double(i) / 30) * std::sin(2 * kPi * 350 * double(i) / l.rate));
         }
         filter(ticks, Kind::Low, l.rate, 1200);
         // The ticks are scaled to twice the rumble's RMS.
         mix(b, ticks, 2.0 * r / std::max(rmsOf(ticks), 1e-9));
         return b;
       }},
  };
  return m;
}

// The loop of length len made from `len + kFade` seconds: the tail past len is cross-faded
// (equal power) into the head, so the last sample leads into the first as the source did.
Buf seamless(const Buf& b, double rate, double len) {
  // For 2 s at 22050 Hz, L = 44100 and X = 8820. The source must hold at least L + X samples,
  // which Loop::n provides.
  const std::size_t L = std::size_t(len * rate), X = std::size_t(kFade * rate);
  Buf out(b.begin(), b.begin() + std::ptrdiff_t(L));
  for (std::size_t i = 0; i < X; ++i) {
    const double u = (double(i) + 0.5) / double(X);
    // At i = 0, the output is almost all b[L], which follows b[L − 1], the last kept sample, so
    // the wrap is continuous. By i = X − 1 it is almost all head. The sine and cosine weights keep
    // the power equal.
    out[i] = float(b[i] * std::sin(0.5 * kPi * u) + b[L + i] * std::cos(0.5 * kPi * u));
  }
  return out;
}

// ---- Encoding -----------------------------------------------------------------------------------

struct Memory {
  // A growable byte buffer with a cursor, given to libsndfile as its file.
  std::vector<std::uint8_t> bytes;
  sf_count_t pos = 0;
};
sf_count_t vLength(void* u) { return sf_count_t(static_cast<Memory*>(u)->bytes.size()); }
sf_count_t vSeek(sf_count_t off, int whence, void* u) {
  Memory* m = static_cast<Memory*>(u);
  // Maps SEEK_SET, SEEK_CUR and SEEK_END to a base; positions that would be negative clamp to 0.
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : sf_count_t(m->bytes.size());
  m->pos = std::max<sf_count_t>(0, base + off);
  return m->pos;
}
sf_count_t vRead(void* ptr, sf_count_t count, void* u) {
  Memory* m = static_cast<Memory*>(u);
  // Reads at or past the end return 0 bytes.
  const sf_count_t left = std::max<sf_count_t>(0, sf_count_t(m->bytes.size()) - m->pos);
  const sf_count_t n = std::min(count, left);
  if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, std::size_t(n));
  m->pos += n;
  return n;
}
sf_count_t vWrite(const void* ptr, sf_count_t count, void* u) {
  Memory* m = static_cast<Memory*>(u);
  const std::size_t end = std::size_t(m->pos + count);
  // Writing past the end grows the buffer, and resize zero-fills any gap left by an earlier seek.
  if (end > m->bytes.size()) m->bytes.resize(end);
  std::memcpy(m->bytes.data() + m->pos, ptr, std::size_t(count));
  m->pos += count;
  return count;
}
sf_count_t vTell(void* u) { return static_cast<Memory*>(u)->pos; }

// Ogg page CRC (polynomial 0x04C11DB7, not reflected, initial 0).
std::uint32_t oggCrc(const std::uint8_t* p, std::size_t n) {
  // The 256-entry table is built once, MSB-first, for the non-reflected polynomial.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  // The top byte of the running CRC, XORed with the next input byte, indexes the table.
  for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}

// libsndfile draws the Ogg stream serial from the clock; fix it (and each page's checksum).
korrin::Status fixOggSerial(std::vector<std::uint8_t>& b, std::uint32_t serial) {
  // Walks the pages in order. Each has a 27-byte header with the segment count at byte 26, then
  // the lacing table, whose entries sum to the body length. The serial sits at 14..17 and the
  // checksum at 22..25, little-endian.
  std::size_t at = 0;
  while (at < b.size()) {
    if (at + 27 > b.size() || std::memcmp(&b[at], "OggS", 4) != 0)
      return korrin::Fail(korrin::Errorf("assetgen: Ogg page expected at byte {}", at));
    const std::size_t segs = b[at + 26];
    if (at + 27 + segs > b.size())
      return korrin::Fail(korrin::Errorf("assetgen: Ogg page cut at byte {}", at));
    std::size_t body = 0;
    for (std::size_t k = 0; k < segs; ++k) body += b[at + 27 + k];
    const std::size_t len = 27 + segs + body;
    if (at + len > b.size()) return korrin::Fail(korrin::Errorf("assetgen: Ogg page cut at byte {}", at));
    for (int k = 0; k < 4; ++k) b[at + 14 + k] = std::uint8_t(serial >> (8 * k));
    // The checksum is computed with its own field zeroed, then written in.
    std::memset(&b[at + 22], 0, 4);
    const std::uint32_t crc = oggCrc(&b[at], len);
    for (int k = 0; k < 4; ++k) b[at + 22 + k] = std::uint8_t(crc >> (8 * k));
    at += len;
  }
  return {};
}

}  // namespace

const std::vector<SoundRecipe>& SoundRecipes() {
  // This order sets the order of clips and output files. Each name needs a shot recipe, a loop
  // recipe or an engine entry.
  static const std::vector<SoundRecipe> all = {
      {"wind", true, 0, false, "pink noise under 700 Hz with gusts at 0.25 and 0.5 Hz; 4 s"},
      {"storm", true, 0, false, "faster-gusting wind, 3-8 kHz grit with random crackle, a 40 Hz rumble; 4 s"},
      {"hull_hum", true, 0, false,
       "50 Hz mains hum with 100/150/200 Hz at -6/-12/-18 dB over faint pink noise"},
      {"dome_air", true, 0, false, "quiet 300-2000 Hz band noise with a 120 Hz hum 20 dB down"},
      {"market", true, 0, true, "seven formant-filtered noise voices babbling in 3-6 Hz syllables (Ogg)"},
      {"fountain", true, 0, false, "dense rising bubble chirps 400-2000 Hz over a high-passed hiss"},
      {"generator", true, 0, false, "25 Hz pulse train with harmonics and 300 Hz mechanical band noise"},
      {"fans", true, 0, false, "200-1500 Hz air noise with a 120 Hz blade tone and two harmonics"},
      {"tyres", true, 0, false, "brown noise under 400 Hz with tread ticks at 40 Hz"},
      {"engine_bike", true, 0, false, "bright 55 Hz firing pulse train, 5 % noise"},
      {"engine_trike", true, 0, false, "48 Hz firing pulse train, 5 % noise"},
      {"engine_buggy", true, 0, false, "42 Hz firing pulse train, even harmonics softened, 5 % noise"},
      {"engine_rover", true, 0, false, "dark 32 Hz firing pulse train, 5 % noise"},
      {"engine_truck", true, 0, false, "heavy 28 Hz firing pulse train, odd harmonics dominant, 5 % noise"},
      {"step_sand", false, 4, false, "1-4 kHz noise crunch (tau 25 ms) over a 110 Hz thud"},
      {"step_soil", false, 4, false, "noise under 1.5 kHz (tau 30 ms) over a 90 Hz thud"},
      {"step_paving", false, 4, false, "noise click over 2 kHz (tau 10 ms) with a 220 Hz knock"},
      {"step_rug", false, 4, false, "soft noise under 600 Hz (tau 40 ms), 6 dB quieter"},
      {"step_grating", false, 4, false, "metal partials 430/1170/2290/3350 Hz ringing 120 ms after a click"},
      {"land_loose", false, 2, false, "low-passed noise spray (tau 120 ms) with a 70 Hz thump"},
      {"land_hard", false, 2, false, "60 Hz thump falling 20 % in pitch, with a click"},
      {"slide", false, 0, false, "band noise sweeping 2 kHz to 700 Hz, 80 ms rise, 300 ms fall"},
      {"whoosh", false, 0, false, "band noise swinging 400 -> 1500 -> 400 Hz under a bell envelope"},
      {"cloth", false, 0, false, "2-5 kHz rustle fluttering at 20-40 Hz"},
      {"thump", false, 0, false, "70 Hz sine dropping in pitch (tau 40 ms) with low noise"},
      {"grab", false, 0, false, "a click and a short cloth rustle"},
      {"creak", false, 0, false, "stick-slip sawtooth 150-220 Hz through an 800 Hz band-pass"},
      {"clank", false, 0, false, "metal partials 1:2.76:5.40:8.93 over 520 Hz, tau 250 ms"},
      {"bell", false, 0, true, "bell partials 0.56-4.07 x 440 Hz, ringing 0.4-2 s by partial (Ogg)"},
      {"door", false, 0, false, "latch click, 80 Hz body thud at 40 ms, short creak tail"},
      {"crash_metal", false, 2, false, "noise burst with 12 random inharmonic partials 200-4000 Hz"},
      {"crash_ground", false, 2, false, "low-passed noise (tau 250 ms) with a 50 Hz thump"},
      {"skid", false, 2, false, "1.2 kHz squeal with 7 Hz vibrato and noise, 50 ms attack, 300 ms release"},
      {"ui_move", false, 0, false, "paper tick: 3 kHz noise, tau 8 ms"},
      {"ui_stamp", false, 0, false, "rubber stamp: 90 Hz thump with a paper slap"},
      {"ui_back", false, 0, false, "paper slide: noise swept down"},
      {"ui_open", false, 0, false, "paper unfolding: three noise bumps"},
      {"ui_page", false, 0, false, "page turn: noise swept up"},
      {"ui_mark", false, 0, false, "two pencil ticks"},
      {"ui_arrive", false, 0, true, "two-tone chime, 660 then 990 Hz, tau 200 ms (Ogg)"},
      {"ui_deny", false, 0, false, "two low-passed 180 Hz square pulses, 6 dB down"},
  };
  return all;
}

// Returns the firing frequency of an engine loop, and 0 for any other name, which MakeSounds uses
// to choose the engine path.
float EngineFiring(const std::string& loop) {
  for (const Engine& e : kEngines)
    if (loop == e.loop) return float(e.f);
  return 0;
}

std::vector<SoundClip> MakeSounds() {
  std::vector<SoundClip> out;
  for (const SoundRecipe& rec : SoundRecipes()) {
    const std::string name = rec.name;
    const char* ext = rec.ogg ? ".ogg" : ".wav";
    if (rec.loop) {
      Loop l;
      // Loops always use the variant 0 seed.
      l.r = Rng{seedOf(name, 0)};
      Buf b;
      if (float f = EngineFiring(name); f > 0) {
        for (const Engine& e : kEngines)
          if (name == e.loop) b = engineLoop(l, e);
      } else {
        b = loopRecipes().at(name)(l);
      }
      b = seamless(b, l.rate, l.len);
      // Loops sit near -17 dBFS RMS, their peaks kept under -0.5 dBFS.
      gain(b, std::min(0.141 / std::max(rmsOf(b), 1e-9), 0.94 / std::max(peakOf(b), 1e-9)));
      out.push_back({"sounds/" + name + ext, &rec, int(l.rate), std::move(b)});
      continue;
    }
    // A recipe with 0 variants renders once, with no jitter and no numeric suffix.
    const int count = std::max(rec.variants, 1);
    for (int v = 0; v < count; ++v) {
      Shot s;
      s.r = Rng{seedOf(name, v)};
      // len and freq each land in [0.92, 1.08).
      if (rec.variants > 0) s.len = 1 + 0.08 * s.r.bi(), s.freq = 1 + 0.08 * s.r.bi();
      Buf b = shotRecipes().at(name)(s);
      // One-shots peak near -3 dBFS; the rug, and the refusal's square pulses (which carry far more
      // energy per peak than a decaying knock), 6 dB lower.
      const double peak = name == "step_rug" || name == "ui_deny" ? 0.354 : 0.708;
      gain(b, peak / std::max(peakOf(b), 1e-9));
      // A 2 ms fade at the end: no click where the recording stops.
      const std::size_t fade = std::min<std::size_t>(b.size(), 88);
      for (std::size_t k = 0; k < fade; ++k)
        b[b.size() - 1 - k] = float(b[b.size() - 1 - k] * double(k) / 88.0);
      // Variants are named with an index suffix, such as step_sand_0 to step_sand_3.
      const std::string file = rec.variants > 0 ? name + "_" + std::to_string(v) : name;
      out.push_back({"sounds/" + file + ext, &rec, kShotRate, std::move(b)});
    }
  }
  return out;
}

korrin::Result<std::vector<std::uint8_t>> EncodeSound(const SoundClip& clip) {
  Memory mem;
  // These callbacks route all of libsndfile's file access to mem.
  SF_VIRTUAL_IO io{vLength, vSeek, vRead, vWrite, vTell};
  SF_INFO info{};
  info.samplerate = clip.rate;
  info.channels = 1;
  // Mono; 16-bit PCM WAV, or Ogg Vorbis for recipes marked ogg.
  info.format = clip.recipe->ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &mem);
  if (!f) return korrin::Fail(korrin::Errorf("assetgen: encode {}: {}", clip.file, sf_strerror(nullptr)));
  if (clip.recipe->ogg) {
    double quality = 0.5;
    sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  } else {
    // WAV output carries no PEAK chunk.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  }
  const sf_count_t n = sf_write_float(f, clip.samples.data(), sf_count_t(clip.samples.size()));
  // The error text is read before sf_close releases the handle.
  const std::string err = sf_strerror(f);
  sf_close(f);
  if (n != sf_count_t(clip.samples.size()))
    return korrin::Fail(korrin::Errorf("assetgen: encode {}: {}", clip.file, err));
  if (clip.recipe->ogg)
    if (auto st = fixOggSerial(mem.bytes, std::uint32_t(seedOf(clip.file, 0))); !st)
      return korrin::Fail(korrin::Errorf("assetgen: encode {}: {}", clip.file, st.error().Text()));
  return std::move(mem.bytes);
}

std::vector<File> GenerateSounds() {
  std::vector<File> files;
  for (const SoundClip& c : MakeSounds()) {
    auto bytes = EncodeSound(c);
    // The first clip that fails to encode stops the whole generation.
    if (!bytes) throw korrin::Stop(bytes.error().Text());
    files.push_back({c.file, std::move(*bytes)});
  }
  return files;
}

}  // namespace assetgen
