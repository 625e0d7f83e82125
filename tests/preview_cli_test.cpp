// The preview tool's command line, run as a user runs it: every bad value is
// refused with exit 2 and one line naming the option, before anything is
// drawn or written; a failed write exits 1 with the path and the system's
// reason and leaves no file; --help goes to stdout with exit 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one run left behind. The -1 stands until the child has been waited for, and no real exit
// code equals it.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file. The stream
// copy keeps every byte, so it serves for the PNG as well as the logs.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool with `args` in `dir`, stdout and stderr kept in files outside
// it; `file_limit` > 0 caps the size of files the tool may write.
ToolRun run_preview(const fs::path& dir, const std::vector<std::string>& args,
                    long file_limit = 0) {
  // The logs sit beside `dir`, not in it: for a/help they are a/help.log.out and a/help.log.err.
  // Inside `dir` they would show up in files_in() and break every check that the folder is empty.
  const fs::path log = dir.parent_path() / (dir.filename().string() + ".log");
  const std::string out_path = log.string() + ".out", err_path = log.string() + ".err";
  const pid_t pid = fork();
  if (pid == 0) {
    // Relative paths the tool writes then land in the folder under test. 127 stays apart from the
    // 0, 1 and 2 the tests expect, and _exit skips the exit handlers and buffered output inherited
    // from the test process.
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (file_limit > 0) {
      // By default a write past the limit raises SIGXFSZ, which kills the process. Ignored, the
      // write fails with EFBIG instead, so the tool can report it. Both the ignored signal and the
      // limit survive execv.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {rlim_t(file_limit), rlim_t(file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // execv wants non-const pointers but leaves the strings alone. They belong to `args`, which
    // outlives the call, and the list has to end in a null pointer.
    std::vector<char*> argv = {const_cast<char*>(QUILLON_PREVIEW)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ToolRun run;
  int status = 0;
  // The logs are read only after the child has ended, when they are complete.
  waitpid(pid, &status, 0);
  // A death by signal maps above 128, so a crash with signal 11 gives 139 and cannot pass for a
  // refusal or a failed write.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

// A fresh empty folder per case.
fs::path scratch(const std::string& name) {
  // `name` must differ between cases, since whatever an earlier run left under it is deleted
  // first.
  const fs::path dir = fs::path(::testing::TempDir()) / ("quillon_preview_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Names only, one level deep, in no particular order. The callers expect at most one entry, so
// they compare without sorting.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

struct Refusal {
  std::vector<std::string> args;
  // Only a prefix is compared, so many rows stop at the colon after the value and leave the rest
  // of the wording free.
  std::string message;  // how stderr begins
};

// Some rows catch number parsing that goes wrong quietly. 4294967344 is 2^32 + 48 and 4294967297
// is 2^32 + 1, so cut to 32 bits they would become 48 and 1. 1e39 is finite as a double but beyond
// the float range. Values such as 1.5x and 2px start with a good number and must still be refused
// whole.
const Refusal kRefusals[] = {
    {{"--user-scale", "nan"}, "quillon_preview: --user-scale nan: a number from 1 to 2"},
    {{"--user-scale", "1.5x"}, "quillon_preview: --user-scale 1.5x: a number from 1 to 2"},
    {{"--user-scale", "0.99"}, "quillon_preview: --user-scale 0.99: a number from 1 to 2"},
    {{"--user-scale", "2.01"}, "quillon_preview: --user-scale 2.01:"},
    {{"--user-scale", ""}, "quillon_preview: --user-scale :"},
    {{"--user-scale", " 1.5"}, "quillon_preview: --user-scale  1.5:"},
    {{"--backing-scale", "nan"}, "quillon_preview: --backing-scale nan: a number from 1 to 4"},
    {{"--backing-scale", "inf"}, "quillon_preview: --backing-scale inf:"},
    {{"--backing-scale", "0"}, "quillon_preview: --backing-scale 0:"},
    {{"--backing-scale", "4.5"}, "quillon_preview: --backing-scale 4.5:"},
    {{"--backing-scale", "2px"}, "quillon_preview: --backing-scale 2px:"},
    {{"--port", "4294967344=1"}, "quillon_preview: --port 4294967344=1: P=V with a gain port P"},
    {{"--port", "47=1"}, "quillon_preview: --port 47=1:"},
    {{"--port", "624=1"}, "quillon_preview: --port 624=1:"},
    {{"--port", "-1=1"}, "quillon_preview: --port -1=1:"},
    {{"--port", "50=nan"}, "quillon_preview: --port 50=nan:"},
    {{"--port", "50=-inf"}, "quillon_preview: --port 50=-inf:"},
    {{"--port", "50=1e39"}, "quillon_preview: --port 50=1e39:"},
    {{"--port", "50="}, "quillon_preview: --port 50=:"},
    {{"--port", "=1"}, "quillon_preview: --port =1:"},
    {{"--port", "50=0.5dB"}, "quillon_preview: --port 50=0.5dB:"},
    {{"--port", "50"}, "quillon_preview: --port 50:"},
    {{"--hover", "0,5"},
     "quillon_preview: --hover 0,5: I,O with an input I and an output O from 1"},
    {{"--hover", "25,1"}, "quillon_preview: --hover 25,1:"},
    {{"--hover", "1,25"}, "quillon_preview: --hover 1,25:"},
    {{"--hover", "1"}, "quillon_preview: --hover 1:"},
    {{"--hover", "1,2,3"}, "quillon_preview: --hover 1,2,3:"},
    {{"--hover", "1,2x"}, "quillon_preview: --hover 1,2x:"},
    {{"--hover", "4294967297,1"}, "quillon_preview: --hover 4294967297,1:"},
    {{"--drag", "0,1,10"}, "quillon_preview: --drag 0,1,10: I,O,DY with an input I"},
    {{"--drag", "1,2"}, "quillon_preview: --drag 1,2:"},
    {{"--drag", "1,2,3.5"}, "quillon_preview: --drag 1,2,3.5:"},
    {{"--drag", "1,2,2001"}, "quillon_preview: --drag 1,2,2001:"},
    {{"--drag", "1,2,"}, "quillon_preview: --drag 1,2,:"},
    {{"--port"}, "quillon_preview: --port (none): a value must follow"},
    {{"--menu", "--hover"}, "quillon_preview: --hover (none): a value must follow"},
    {{"-o", ""}, "quillon_preview: -o '': a file name"},
    {{"--frobnicate"}, "quillon_preview: --frobnicate: unknown option"},
    {{"extra.png"}, "quillon_preview: extra.png: not an option"},
};

TEST(PreviewCommandLine, RefusesEveryBadValueBeforeDrawing) {
  int n = 0;
  for (const Refusal& c : kRefusals) {
    const fs::path dir = scratch("refusal" + std::to_string(n++));
    // A usable target comes first, so a tool that drew before checking its options would leave a
    // file in `dir`.
    std::vector<std::string> args = {"-o", (dir / "editor.png").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = run_preview(dir, args);
    // Quotes make an empty argument or a leading space visible in the failure text.
    std::string shown;
    for (const auto& a : c.args) shown += " '" + a + "'";
    EXPECT_EQ(run.status, 2) << shown;
    // rfind with position 0 tries only the start of the text, so it yields 0 for a matching prefix
    // and npos otherwise.
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << shown << " printed: " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_TRUE(files_in(dir).empty()) << shown;
    fs::remove_all(dir);
  }
}

TEST(PreviewCommandLine, HelpGoesToStdout) {
  const fs::path dir = scratch("help");
  // Options stand on both sides of --help, so it has to win wherever it appears.
  const ToolRun run = run_preview(dir, {"--user-scale", "1.5", "--help", "--port", "1=1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: quillon_preview [-o FILE]", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--backing-scale B"), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(files_in(dir).empty());
  fs::remove_all(dir);
}

TEST(PreviewCommandLine, FailedWritesNameThePathAndTheReason) {
  const fs::path dir = scratch("write");
  // `sub` has two uses: it is the target that is a directory, and the one entry that must remain
  // after each case.
  fs::create_directories(dir / "sub");
  struct Case {
    std::string target, reason;
    // 0 means no limit.
    long file_limit;
  } cases[] = {
      {(dir / "missing" / "editor.png").string(), "No such file or directory", 0},
      {(dir / "sub").string(), "Is a directory", 0},
      // The PNG is some tens of kilobytes: a 4 KiB file size limit stops it halfway.
      {(dir / "editor.png").string(), "File too large", 4096},
  };
  for (const Case& c : cases) {
    const ToolRun run = run_preview(dir, {"-o", c.target, "--hover", "1,2"}, c.file_limit);
    EXPECT_EQ(run.status, 1) << c.target;
    EXPECT_EQ(run.err, "quillon_preview: cannot write " + c.target + ": " + c.reason + "\n");
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> left = files_in(dir);
    EXPECT_EQ(left, std::vector<std::string>{"sub"}) << "a partial file was left in " << dir;
    // Catches a temporary file left inside the directory that was named as the target.
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
  }
  fs::remove_all(dir);
}

TEST(PreviewCommandLine, TheTopOfTheUserScaleIsTaken) {
  const fs::path dir = scratch("top");
  const std::string target = (dir / "editor.png").string();
  // 2 itself belongs to the range, while the table above has 2.01 refused.
  const ToolRun run = run_preview(dir, {"-o", target, "--user-scale", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"editor.png"});
  fs::remove_all(dir);
}

TEST(PreviewCommandLine, GoodValuesWriteOnePng) {
  const fs::path dir = scratch("good");
  const std::string target = (dir / "editor.png").string();
  // The values probe accepted edges: 24 is the highest input and output, as 25 is refused above,
  // --port may repeat, and signs and exponents are read.
  const ToolRun run = run_preview(
      dir, {"-o", target, "--user-scale", "1.5", "--backing-scale", "2", "--port", "49=-0.5",
            "--port", "98=+2.5e-1", "--hover", "1,2", "--drag", "24,24,-30", "--menu"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("into " + target), std::string::npos) << run.out;
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"editor.png"});
  const std::string png = slurp(target);
  // Stops here on a shorter file, before the eight signature bytes are compared.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once. The tool
  // inherited the same mask: with 022 the file must have mode 0644, and a private 0600 would fail.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  fs::remove_all(dir);
}

}  // namespace
