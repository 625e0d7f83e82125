// Measures the gains of a mix from its input and output WAV files: each output
// channel is fitted, by least squares, as a weighted sum of the input channels,
// and the weights that matter are printed as an equation, for example
//
//   out 2 = 1.000 × in 2 − 0.500 × in 1
//
//   quillon_gains [--skip SECONDS] [--out N]... INPUT.wav OUTPUT.wav
//
// --skip leaves out the start of both files, where the plugin's gains still
// glide towards their port values (0.1 s unless given); --out picks the
// outputs to print (all of them unless given). The inputs must be linearly
// independent over the measured frames (sines of distinct frequencies are).
// Exit 0 on success, 1 when a file cannot be read, 2 on a bad command line.
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

int usage(FILE* to, int status) {
  fprintf(to, "usage: quillon_gains [--skip SECONDS] [--out N]... INPUT.wav OUTPUT.wav\n");
  return status;
}

int refuse(const char* option, const char* value, const char* allowed) {
  fprintf(stderr, "quillon_gains: %s %s: %s\n", option, value, allowed);
  return 2;
}

// Every frame of a file, interleaved, and its shape.
struct Audio {
  std::vector<double> samples;
  int channels = 0;
  long long frames = 0;
  int rate = 0;
};

bool read_audio(const char* path, Audio* audio) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) {
    fprintf(stderr, "quillon_gains: %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  audio->channels = info.channels;
  audio->frames = info.frames;
  audio->rate = info.samplerate;
  audio->samples.resize(size_t(info.frames) * size_t(info.channels));
  const sf_count_t got = sf_readf_double(file, audio->samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames) {
    fprintf(stderr, "quillon_gains: %s: short read\n", path);
    return false;
  }
  return true;
}

// Solves the n × n system a x = b in place (Gaussian elimination with partial
// pivoting); false when the matrix is singular to working precision.
bool solve(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    if (std::fabs(a[pivot * n + c]) < 1e-12) return false;
    if (pivot != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(b[c], b[pivot]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c * n + k] * b[k];
    b[c] = s / a[c * n + c];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double skip = 0.1;
  std::vector<int> outs;
  std::vector<const char*> files;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--help" || arg == "-h") return usage(stdout, 0);
    if (arg == "--skip" || arg == "--out") {
      if (a + 1 >= argc) return refuse(argv[a], "(missing)", "a value must follow");
      const char* value = argv[++a];
      char* end = nullptr;
      errno = 0;
      if (arg == "--skip") {
        skip = strtod(value, &end);
        if (end == value || *end || errno || !std::isfinite(skip) || skip < 0)
          return refuse("--skip", value, "a number of seconds, 0 or more");
      } else {
        const long n = strtol(value, &end, 10);
        if (end == value || *end || errno || n < 1 || n > 1024)
          return refuse("--out", value, "an output number counted from 1");
        outs.push_back(int(n));
      }
    } else if (!arg.empty() && arg[0] == '-') {
      fprintf(stderr, "quillon_gains: unknown option %s\n", argv[a]);
      return usage(stderr, 2);
    } else {
      files.push_back(argv[a]);
    }
  }
  if (files.size() != 2) return usage(stderr, 2);

  Audio in, out;
  if (!read_audio(files[0], &in) || !read_audio(files[1], &out)) return 1;
  const int n = in.channels;
  const long long first = (long long)std::llround(skip * in.rate);
  const long long frames = std::min(in.frames, out.frames);
  if (first >= frames || frames - first < n) {
    fprintf(stderr, "quillon_gains: fewer frames than channels after skipping %g s\n", skip);
    return 1;
  }
  if (outs.empty())
    for (int o = 1; o <= out.channels; ++o) outs.push_back(o);
  for (int o : outs)
    if (o > out.channels) {
      fprintf(stderr, "quillon_gains: --out %d: %s has %d channels\n", o, files[1], out.channels);
      return 2;
    }

  // The normal equations: Gram matrix of the inputs, then one right-hand side
  // per output.
  std::vector<double> gram(size_t(n) * n, 0.0);
  for (long long t = first; t < frames; ++t) {
    const double* x = &in.samples[size_t(t) * n];
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) gram[i * n + j] += x[i] * x[j];
  }
  for (int o : outs) {
    std::vector<double> b(n, 0.0), a = gram;
    for (long long t = first; t < frames; ++t) {
      const double y = out.samples[size_t(t) * out.channels + (o - 1)];
      const double* x = &in.samples[size_t(t) * n];
      for (int i = 0; i < n; ++i) b[i] += x[i] * y;
    }
    if (!solve(a, b, n)) {
      fprintf(stderr, "quillon_gains: the inputs of %s are not independent\n", files[0]);
      return 1;
    }
    // The terms that show at three decimals, largest first.
    std::vector<int> terms;
    for (int i = 0; i < n; ++i)
      if (std::fabs(b[i]) >= 0.0005) terms.push_back(i);
    for (size_t k = 1; k < terms.size(); ++k)
      for (size_t m = k; m > 0 && std::fabs(b[terms[m]]) > std::fabs(b[terms[m - 1]]); --m)
        std::swap(terms[m], terms[m - 1]);
    std::string line = "out " + std::to_string(o) + " =";
    if (terms.empty()) line += " 0";
    char term[64];
    for (size_t k = 0; k < terms.size(); ++k) {
      const double g = b[terms[k]];
      const char* sign = g < 0 ? (k ? " − " : " −") : (k ? " + " : " ");
      snprintf(term, sizeof term, "%s%.3f × in %d", sign, std::fabs(g), terms[k] + 1);
      line += term;
    }
    printf("%s\n", line.c_str());
  }
  return 0;
}
