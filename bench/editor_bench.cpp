// Speed of the editor in the test host, in milliseconds: opening it
// (instantiation with the whole panel, then closing), a full display at
// backing scale 1 and 2, a full repaint after a reshape (the canvas remade,
// the containers painting their backgrounds), and a display after one dial
// change. Each full display is also timed with every dial drawn in full
// (no dial given the picture cache), the same-process reference for the
// cached drawing; the ratios are printed from the minima. Every display
// includes the upload, the quad and the platform's swap (which publishes
// the frame on the GPU side and reads nothing back).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gain_panel.h"
#include "gl_ui_instance.h"
#include "pane_view.h"
#include "test_host.h"

namespace {

// Points every dial at the panel's picture cache, or at none (drawn in full).
void use_dial_cache(GlUiInstance* ui, bool cached) {
  for (Dial* dial : ui->panel->dials) dial->base_cache = cached ? &ui->panel->dial_cache : nullptr;
}

TestHost& host_at(double scale) {
  static std::map<double, TestHost*> hosts;
  TestHost*& host = hosts[scale];
  if (!host) {
    host = new TestHost(QUILLON_LV2_DIR);
    EditorOptions options;
    options.window_scale = scale;
    host->open_editor(options);
    host->tick();
    host->tick();
  }
  return *host;
}

void open_and_close(benchmark::State& state) {
  TestHost host(QUILLON_LV2_DIR);
  for (auto _ : state) {
    host.open_editor();
    host.close_editor();
  }
}

// Arguments: backing scale, and 1 for the dials' picture cache, 0 for every
// dial drawn in full.
void full_display(benchmark::State& state) {
  TestHost& host = host_at(double(state.range(0)));
  GlUiInstance* ui = static_cast<GlUiInstance*>(host.editor());
  use_dial_cache(ui, state.range(1) != 0);
  for (auto _ : state) {
    ui->dirty_rect = {0, 0, double(ui->content_w), double(ui->content_h)};
    ui->view->needs_display = true;
    host.tick();
  }
  use_dial_cache(ui, true);
}

// The canvas remade black and everything drawn again, the containers'
// backgrounds included.
void full_repaint_after_reshape(benchmark::State& state) {
  TestHost& host = host_at(double(state.range(0)));
  GlUiInstance* ui = static_cast<GlUiInstance*>(host.editor());
  use_dial_cache(ui, state.range(1) != 0);
  for (auto _ : state) {
    ui->reshape_requested = true;
    ui->view->needs_display = true;
    host.tick();
  }
  use_dial_cache(ui, true);
}

void one_dial_display(benchmark::State& state) {
  TestHost& host = host_at(double(state.range(0)));
  int64_t n = 0;
  for (auto _ : state) host.set_control(48 + 24 * 3 + 5, (n++ % 2) ? 0.5f : 0.25f), host.tick();
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Milliseconds, five repetitions, the minimum kept beside the usual figures.
void timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ComputeStatistics("min", minimum)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(open_and_close)->Apply(timed);
// Cached and full drawing alternate, so that both meet the same load.
BENCHMARK(full_display)->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})->Apply(timed);
BENCHMARK(full_repaint_after_reshape)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Apply(timed);
BENCHMARK(one_dial_display)->Arg(1)->Arg(2)->Apply(timed);

// Keeps the smallest time of each benchmark (its "min" aggregate, or its
// one run without repetitions).
class MinimumReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "min") continue;
      const std::string name = r.run_name.str();
      const std::string key = name.substr(0, name.find("/repeats"));
      auto it = best.find(key);
      const double t = r.GetAdjustedRealTime();
      if (it == best.end() || t < it->second) best[key] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double find(const std::string& name) const {
    auto it = best.find(name);
    return it == best.end() ? -1.0 : it->second;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MinimumReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int scale : {1, 2}) {
    const std::string s = "/" + std::to_string(scale);
    for (const char* name : {"full_display", "full_repaint_after_reshape"}) {
      const double cached = reporter.find(name + s + "/1"), full = reporter.find(name + s + "/0");
      if (cached > 0 && full > 0)
        printf("backing scale %d: %s cached %.2f ms, drawn in full %.2f ms, ratio %.2fx\n", scale,
               name, cached, full, cached / full);
    }
    const double cached = reporter.find("full_display" + s + "/1"),
                 one = reporter.find("one_dial_display" + s);
    if (cached > 0 && one > 0)
      printf("backing scale %d: full display / one-dial display %.2fx\n", scale, cached / one);
  }
  benchmark::Shutdown();
  return 0;
}
