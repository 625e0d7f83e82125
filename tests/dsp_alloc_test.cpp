// Real-time safety of run: with the C library's allocator interposed and
// counted in this binary, run must allocate and release nothing. The module's
// imports are checked too: it calls nothing but calloc and free at all; and
// its code has no instruction that would change the floating-point modes or
// enter the kernel. The binary tools are those of the module's architecture.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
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
  const std::string dynamic = capture(std::string(QUILLON_READELF) + " -d '" + kModule + "'");
  std::vector<std::string> needed;
  for (size_t at = dynamic.find("(NEEDED)"); at != std::string::npos;
       at = dynamic.find("(NEEDED)", at + 1)) {
    const size_t open = dynamic.find('[', at), close = dynamic.find(']', open);
    needed.push_back(dynamic.substr(open + 1, close - open - 1));
  }
  EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});

  EXPECT_EQ(
      capture(std::string(QUILLON_NM) + " -D --defined-only '" + kModule + "' | awk '{print $3}'"),
      "lv2_descriptor\n");
  // Strong imports: the allocation at instantiation and its release, nothing
  // else (no locks, no I/O, no system call wrappers).
  EXPECT_EQ(capture(std::string(QUILLON_NM) + " -D --undefined-only '" + kModule +
                    "' | awk '$1 == \"U\" {print $2}' | sed 's/@.*//' | sort"),
            "calloc\nfree\n");
}

// The rounding, subnormal and exception modes are the host's: nothing in the
// module writes the x86 MXCSR or x87 control word (nor restores a saved FP
// state) or the AArch64 FPCR/FPSR, and no instruction is a system call. No
// multiply-add is fused either (x86 FMA, AArch64 FMLA/FMADD and their kin):
// the arithmetic rounds every product, which the scalar model of the bit-exact
// tests cannot show when the compiler fuses its operations the same way. The
// whole module's code is read, so this holds for run and everything else.
TEST(Linkage, NoFusedArithmeticModeChangeOrSystemCall) {
  const std::string code =
      capture(std::string(QUILLON_OBJDUMP) + " -d --no-show-raw-insn '" + kModule + "'");
  const std::vector<std::string> forbidden = {
      "ldmxcsr",  "vldmxcsr", "fldcw",   "fldenv",   "frstor", "fxrstor", "fxrstor64", "xrstor",
      "xrstor64", "xrstors",  "syscall", "sysenter", "int",    "svc",     "hvc",       "smc"};
  const std::vector<std::string> fused = {"vfmadd", "vfmsub", "vfnmadd", "vfnmsub", "fmla",
                                          "fmls",   "fmadd",  "fmsub",   "fnmadd",  "fnmsub"};
  std::istringstream lines(code);
  std::string line;
  int instructions = 0;
  while (std::getline(lines, line)) {
    // An instruction line: "  address:<tab>mnemonic operands".
    const size_t tab = line.find(":\t");
    if (tab == std::string::npos || line.compare(0, 2, "  ") != 0) continue;
    std::istringstream fields(line.substr(tab + 2));
    std::string mnemonic, operands;
    fields >> mnemonic;
    std::getline(fields >> std::ws, operands);
    if (mnemonic.empty()) continue;
    ++instructions;
    for (const std::string& f : forbidden) EXPECT_NE(mnemonic, f) << line;
    for (const std::string& f : fused) EXPECT_NE(mnemonic.rfind(f, 0), 0u) << line;
    if (mnemonic == "msr") {
      EXPECT_TRUE(operands.rfind("fpcr", 0) != 0 && operands.rfind("fpsr", 0) != 0) << line;
    }
  }
  EXPECT_GT(instructions, 1000) << "the disassembly was not read:\n" << code.substr(0, 2000);
}

}  // namespace
