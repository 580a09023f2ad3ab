// The bake as the editor runs it, of a 3840x3840 mega texture with all four slots (5,460 tiles), on
// art the encoders were not tuned on: one worker against one per processor, interleaved round by
// round, each bake in a process of its own so that its processor time and peak memory are its own.
// Prints wall and processor time, the speed-up, peak memory, and whether every bake wrote the same
// project files, byte for byte, as the first one-worker bake.
//
// Usage: bake_bench [ROUNDS [WORKERS ...]]   (defaults: 3 rounds, 1 worker against one per processor)
//        bake_bench --one WORKERS PROJECT_FOLDER INPUT ...   (one bake; what each round starts)

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bake_inputs.hpp"
#include "mega.hpp"
#include "mega_bake.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace tarvo::bench {
namespace {

namespace fsys = std::filesystem;

constexpr std::string_view kPackage = "supertuxkart-data";
constexpr const char* kProjectFile = "bake.zvt";
constexpr const char* kDataFile = "bake.zvtd";
// At a position whose shifted keys differ on every level, so that no level replaces another.
const VmtrEntry kMegaTexture{"bench/mega", kBakeSide, kBakeSide, kBakeSide, kBakeSide};

// The figures of one bake, in the order bake_once prints them and parse_run reads them back.
struct BakeRun {
  double wall = 0;  // seconds, the bake alone
  double cpu = 0;   // seconds of every thread, the bake alone
  long peak_kib = 0;
  std::size_t progress_messages = 0;
  float last_progress = 0;
  std::string error;  // empty when the bake succeeded
};

// User plus system time of every thread in the process so far; bake_once takes the difference
// around the bake.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The high-water mark of this process's resident memory. (Its rusage figure would not do: a process
// started by posix_spawn inherits the peak of the program that started it.)
long peak_resident_kib() {
  // The VmHWM line gives the figure in kB after the label; atol skips the leading spaces and stops
  // at the unit. Nothing found gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

// One bake into a new project, started as the editor's Bake starts it; prints its figures.
int bake_once(unsigned workers, const fsys::path& folder, const std::vector<std::string>& inputs) {
  auto created = FerrowMegaX::create(folder / kProjectFile);
  // Failing here exits with status 1 and prints no figures line, so compare reports the bake as
  // failed.
  if (!created) {
    std::fprintf(stderr, "cannot create the project: %s\n", created.error().display().c_str());
    return 1;
  }
  SharedProject project(std::move(*created));
  BakeOrder order{kMegaTexture, {}, project, std::nullopt};
  // Inputs beyond the number of texture slots are ignored.
  for (std::size_t slot = 0; slot < inputs.size() && slot < order.textures.size(); ++slot)
    order.textures[slot] = inputs[slot];
  order.workers = workers;
  auto [sender, receiver] = gui::unbounded_channel<Message>();
  order.sender = sender;
  // The wait on done below marks the end of the timed bake.
  auto [completion, done] = gui::make_channel<JobEnd>(1);

  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  // Detached rather than joined: the end of the bake is taken from the completion channel.
  std::thread(bake_thread, std::move(order), std::move(completion)).detach();
  done.recv();
  BakeRun run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = cpu_seconds() - cpu_before;
  run.peak_kib = peak_resident_kib();
  // Counts the progress messages and keeps the last percentage; of several error messages the last
  // one is kept.
  while (auto message = receiver.try_recv()) {
    if (auto* p = message->as<msg::Progress>()) {
      ++run.progress_messages;
      run.last_progress = p->percent;
    } else if (auto* e = message->as<msg::ShowError>()) {
      run.error = e->text;
    }
  }
  // One line holds wall time, processor seconds, peak KiB, message count and last percent, then
  // the error or "-", so that the line always ends in a field. parse_run reads the error as the
  // rest of the line, spaces included.
  std::printf("%.4f %.4f %ld %zu %.6g %s\n", run.wall, run.cpu, run.peak_kib, run.progress_messages, run.last_progress,
              run.error.empty() ? "-" : run.error.c_str());
  return run.error.empty() ? 0 : 1;
}

std::optional<BakeRun> parse_run(const std::string& line) {
  std::istringstream in(line);
  BakeRun run;
  // If any of the five numbers is missing, as when the child printed something else, this gives
  // nothing.
  if (!(in >> run.wall >> run.cpu >> run.peak_kib >> run.progress_messages >> run.last_progress)) return std::nullopt;
  std::getline(in >> std::ws, run.error);
  if (run.error == "-") run.error.clear();
  return run;
}

std::string file_bytes(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file as bytes; a file that cannot be opened reads as empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "identical", or where the first difference lies.
std::string compare_projects(const fsys::path& reference, const fsys::path& other) {
  // The project file is checked before the data file, and only the first difference found is
  // reported.
  for (const char* name : {kProjectFile, kDataFile}) {
    const std::string a = file_bytes(reference / name);
    const std::string b = file_bytes(other / name);
    if (a == b) continue;
    // With both ends given, mismatch stops at the shorter string: sizes 100 and 120 sharing their
    // first 100 bytes report byte 100.
    const auto [at, _] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return std::string(name) + " differs at byte " + std::to_string(at - a.begin()) + " (sizes " +
           std::to_string(a.size()) + ", " + std::to_string(b.size()) + ")";
  }
  return "identical";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // For an even count the two middle values are averaged: {1, 2, 3, 4} gives 2.5.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  // An unreadable file leaves the figures at 0.
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

unsigned affinity_processors() {
  cpu_set_t set;
  // 0 when the affinity mask cannot be read.
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

struct Row {
  std::vector<BakeRun> runs;
  std::vector<double> speed_ups;  // against the one-worker bake of the same round
  std::vector<std::string> comparisons;
};

int compare(const char* self, int rounds, std::vector<unsigned> workers) {
  const auto inputs = bake_inputs(kPackage, fsys::path(BAKE_BENCH_WORK_DIR) / ("inputs-" + std::string(kPackage)));
  if (!inputs) return 1;
  // One worker is put first when absent, so that each round's one-worker bake runs before the
  // others and sets walls[1] for their speed-ups: arguments 3 8 give workers {1, 8}.
  if (std::find(workers.begin(), workers.end(), 1u) == workers.end()) workers.insert(workers.begin(), 1);
  // hardware_concurrency may answer 0; the floor keeps the count at least 1.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const BakeCounts counts = count_bake_work(kBakeSide, kBakeSide);
  // count_bake_work gives the tiles of one slot; all four slots hold four times as many.
  std::printf("bake of %ux%u, 4 slots, %u tiles, art: %s\n", kBakeSide, kBakeSide, 4 * counts.tiles,
              std::string(kPackage).c_str());
  std::printf("processors: %u (this process may use %u); load average before: %s\n", processors, affinity_processors(),
              load_average().c_str());
  // Flushed so that these lines come out before the progress lines each round writes to stderr.
  std::fflush(stdout);

  test::TempDir scratch;
  const fsys::path reference = scratch / "reference";
  std::map<unsigned, Row> rows;
  for (int round = 0; round < rounds; ++round) {
    std::map<unsigned, double> walls;
    for (unsigned count : workers) {
      // Only the first one-worker bake lands in the reference folder, which stays for the whole
      // run; every other bake reuses one folder, emptied before each bake.
      const fsys::path folder = round == 0 && count == 1 ? reference : scratch / "project";
      fsys::remove_all(folder);
      fsys::create_directories(folder);
      // The child is this same program in --one mode, given the folder and the four input paths.
      std::vector<std::string> argv{self, "--one", std::to_string(count), folder.string()};
      for (const fsys::path& input : *inputs) argv.push_back(input.string());
      const test::ProgramRun child = test::run_program(argv);
      const auto run = parse_run(child.output);
      // One failed or unreadable bake ends the whole comparison with status 1.
      if (child.status != 0 || !run) {
        std::fprintf(stderr, "the bake with %u workers failed (status %d): %s\n", count, child.status,
                     child.output.c_str());
        return 1;
      }
      Row& row = rows[count];
      row.runs.push_back(*run);
      walls[count] = run->wall;
      // walls[1] is this round's one-worker time: a 40 s one-worker bake against an 8 s bake gives
      // 5.0, and the one-worker row always gets 1.0.
      row.speed_ups.push_back(walls[1] / run->wall);
      row.comparisons.push_back(folder == reference ? "reference" : compare_projects(reference, folder));
      std::fprintf(stderr, "round %d, %u workers: %.2f s wall, %.2f s processor, %ld MiB, %zu progress messages\n",
                   round + 1, count, run->wall, run->cpu, run->peak_kib / 1024, run->progress_messages);
    }
  }

  std::printf("\n%8s | %-24s | %8s | %10s | %-17s | %8s | %7s | %s\n", "workers", "wall s median (min-max)", "cpu s",
              "cores used", "speed-up (best)", "peak MiB", "peak x", "files against the first one-worker bake");
  const auto peak_of = [](const Row& row) {
    long peak = 0;
    for (const BakeRun& run : row.runs) peak = std::max(peak, run.peak_kib);
    return peak;
  };
  // rows always holds the one-worker row, since 1 is always among the worker counts.
  const long one_worker_peak = peak_of(rows.at(1));
  bool identical = true;
  for (const auto& [count, row] : rows) {
    std::vector<double> wall, cpu;
    for (const BakeRun& run : row.runs) {
      wall.push_back(run.wall);
      cpu.push_back(run.cpu);
    }
    std::string files;
    std::size_t same = 0;
    for (const std::string& c : row.comparisons) {
      // "reference" marks the first bake and is neither counted nor a difference.
      if (c == "identical") {
        ++same;
      } else if (c != "reference") {
        identical = false;
        files += c + "; ";
      }
    }
    // The one-worker row's first round is the reference, so 3 rounds read "reference, then
    // identical 2 of 2".
    if (count == 1)
      files = "reference" +
              (rounds > 1 ? ", then identical " + std::to_string(same) + " of " + std::to_string(rounds - 1) : "");
    else if (files.empty())
      files = "identical " + std::to_string(same) + " of " + std::to_string(rounds);
    char range[64];
    std::snprintf(range, sizeof range, "%.2f (%.2f-%.2f)", median(wall), *std::min_element(wall.begin(), wall.end()),
                  *std::max_element(wall.begin(), wall.end()));
    char speed_up[32];
    std::snprintf(speed_up, sizeof speed_up, "%.2f (%.2f)", median(row.speed_ups),
                  *std::max_element(row.speed_ups.begin(), row.speed_ups.end()));
    // cores used is median processor time over median wall time: 60 s over 10 s reads 6.00.
    std::printf("%8u | %-24s | %8.2f | %10.2f | %-17s | %8ld | %7.2f | %s\n", count, range, median(cpu),
                median(cpu) / median(wall), speed_up, peak_of(row) / 1024,
                static_cast<double>(peak_of(row)) / static_cast<double>(one_worker_peak), files.c_str());
  }
  std::printf(
      "\nspeed-up: the one-worker wall time over this row's in the same round, the median over rounds "
      "(and the best)\n");
  std::printf("peak x: the row's peak resident memory over the one-worker bake's\n");
  std::printf("load average after: %s\n", load_average().c_str());
  // The map is ordered by worker count, so its last row is the widest.
  const auto& [most, widest] = *rows.rbegin();
  // The target counts at most 8 cores: on 16 processors it asks for a speed-up of 0.6 x 8 = 4.8.
  const unsigned cores = std::min(processors, 8u);
  const double speed_up = median(widest.speed_ups);
  const double peak_ratio = static_cast<double>(peak_of(widest)) / static_cast<double>(one_worker_peak);
  std::printf(
      "target for %u workers: speed-up %.2f >= 0.6 x %u cores = %.1f: %s; files identical: %s; "
      "peak %.2f x within 2 x: %s\n",
      most, speed_up, cores, 0.6 * cores, speed_up >= 0.6 * cores ? "met" : "not met", identical ? "yes" : "no",
      peak_ratio, peak_ratio <= 2.0 ? "met" : "not met");
  // The exit status follows only the file comparison; unmet speed or memory targets still return
  // 0.
  return identical ? 0 : 1;
}

}  // namespace
}  // namespace tarvo::bench

int main(int argc, char** argv) {
  using namespace tarvo::bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The child mode: without both a worker count and a folder it returns status 2.
  if (!args.empty() && args[0] == "--one") {
    if (args.size() < 3) return 2;
    return bake_once(static_cast<unsigned>(std::stoul(args[1])), args[2],
                     std::vector<std::string>(args.begin() + 3, args.end()));
  }
  // A non-numeric round count reads as 0 and is raised to 1.
  const int rounds = args.empty() ? 3 : std::max(1, std::atoi(args[0].c_str()));
  std::vector<unsigned> workers;
  for (std::size_t i = 1; i < args.size(); ++i) workers.push_back(static_cast<unsigned>(std::stoul(args[i])));
  if (workers.empty()) workers = {1, std::max(1u, std::thread::hardware_concurrency())};
  return compare(argv[0], rounds, workers);
}
