// Real-time safety of run: with the C library's allocator interposed and
// counted in this binary, run must allocate and release nothing. The module's
// imports are checked too: it calls nothing but calloc and free at all.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long> calls{0};
}

extern "C" {
void* malloc(size_t n) {
  ++calls;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  ++calls;
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  ++calls;
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) ++calls;
  __libc_free(p);
}
}

namespace {

std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

const std::string kModule = std::string(QUILLON_BUNDLE_DIR) + "/quillon.so";

TEST(RealTime, RunAllocatesNothing) {
  void* lib = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(lib, "lv2_descriptor"));
  const LV2_Descriptor* d = entry(0);

  const long before_instantiate = calls;
  LV2_Handle h = d->instantiate(d, 48000.0, "", nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(calls - before_instantiate, 1);  // the one zero-filled record

  std::vector<std::vector<float>> audio(48, std::vector<float>(4096, 0.25f));
  std::vector<float> gains(576, 0.5f);
  for (uint32_t p = 0; p < 48; ++p) d->connect_port(h, p, audio[p].data());
  for (uint32_t k = 0; k < 576; ++k) d->connect_port(h, 48 + k, &gains[k]);

  const long before_run = calls;
  for (uint32_t frames : {0u, 1u, 31u, 32u, 33u, 100u, 4096u}) d->run(h, frames);
  EXPECT_EQ(calls - before_run, 0);

  d->cleanup(h);
  dlclose(lib);
}

TEST(Linkage, NeedsOnlyLibcAndExportsOnlyTheDescriptor) {
  const std::string dynamic = capture("readelf -d '" + kModule + "'");
  std::vector<std::string> needed;
  for (size_t at = dynamic.find("(NEEDED)"); at != std::string::npos;
       at = dynamic.find("(NEEDED)", at + 1)) {
    const size_t open = dynamic.find('[', at), close = dynamic.find(']', open);
    needed.push_back(dynamic.substr(open + 1, close - open - 1));
  }
  EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});

  EXPECT_EQ(capture("nm -D --defined-only '" + kModule + "' | awk '{print $3}'"),
            "lv2_descriptor\n");
  // Strong imports: the allocation at instantiation and its release, nothing
  // else (no locks, no I/O, no system call wrappers).
  EXPECT_EQ(capture("nm -D --undefined-only '" + kModule +
                    "' | awk '$1 == \"U\" {print $2}' | sed 's/@.*//' | sort"),
            "calloc\nfree\n");
}

}  // namespace
