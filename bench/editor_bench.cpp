// Speed of the editor in the test host, in milliseconds: opening it
// (instantiation with the whole panel, then closing), a full display at
// backing scale 1 and 2, and a display after one dial change. The ratio of
// a full display to a one-dial display shows what the retained canvas saves.
// Every display includes the upload, the quad and the platform's read-back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "gl_ui_instance.h"
#include "pane_view.h"
#include "test_host.h"

namespace {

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

void full_display(benchmark::State& state) {
  TestHost& host = host_at(double(state.range(0)));
  GlUiInstance* ui = static_cast<GlUiInstance*>(host.editor());
  for (auto _ : state) {
    ui->dirty_rect = {0, 0, double(ui->content_w), double(ui->content_h)};
    ui->view->needs_display = true;
    host.tick();
  }
}

void one_dial_display(benchmark::State& state) {
  TestHost& host = host_at(double(state.range(0)));
  int64_t n = 0;
  for (auto _ : state) host.set_control(48 + 24 * 3 + 5, (n++ % 2) ? 0.5f : 0.25f), host.tick();
}

BENCHMARK(open_and_close)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(full_display)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(one_dial_display)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") {
        const std::string name = r.run_name.str();
        median[name.substr(0, name.find("/repeats"))] = r.GetAdjustedRealTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int scale : {1, 2}) {
    const std::string suffix = "/" + std::to_string(scale);
    auto full = reporter.median.find("full_display" + suffix),
         one = reporter.median.find("one_dial_display" + suffix);
    if (full != reporter.median.end() && one != reporter.median.end())
      printf("backing scale %d: full display / one-dial display %.2fx\n", scale,
             full->second / one->second);
  }
  benchmark::Shutdown();
  return 0;
}
