// Landing many small verified bodies as files in one cache folder: the
// syscall path the downloader uses against io_uring, measured in the same run.
//
// Each run lands N files of S bytes into a fresh empty folder, split into
// contiguous slices over T threads (each io_uring variant gives every thread
// its own ring, no SQPOLL, so all the kernel's work is charged to us).
//
//   sys_tmpfile      open(dir, O_TMPFILE) + write + linkat(/proc/self/fd/N ->
//                    name) + close: what the downloader does (the peer)
//   sys_excl         open(name, O_CREAT|O_EXCL) + write + close
//   sys_rename       open(tmp, O_CREAT|O_EXCL) + write + close +
//                    renameat2(tmp -> name, RENAME_NOREPLACE)
//   uring_tmpfile/B  per batch of B files: one submit of B openat(O_TMPFILE),
//                    then one submit of B linked chains write -> linkat(/proc
//                    path) -> close (the fd is only known after the open, and
//                    linkat cannot take a direct descriptor)
//   uring_excl/B     B linked chains openat_direct(name, O_CREAT|O_EXCL) ->
//                    write(fixed) -> close_direct, one submit per batch
//   uring_rename/B   B linked chains openat_direct(tmp, O_CREAT|O_EXCL) ->
//                    write(fixed) -> close_direct -> renameat(tmp -> name,
//                    RENAME_NOREPLACE), one submit per batch
//   .../w1           the same with io_uring's worker pool held to one worker
//                    per ring (io_uring_register_iowq_max_workers): io_uring
//                    at the concurrency of the syscall path
//
// Wall time is the landing alone; CPU is user + sys of the whole process over
// the landing (threads and io_uring's io-wq workers included, which are
// threads of this process). Before each run the folder is fresh and sync()
// has written back the previous run; after each run every file is read back
// and compared with what was landed, and the folder must hold nothing else.
// Each configuration runs all-cores and pinned to CPUs 0 and 1 (as
// `taskset -c 0,1`). At the end a table gives each variant's wall and CPU as a
// ratio of sys_tmpfile's in the same configuration.
//
// VANTREL_BENCH_100K=1 adds the 100,000-file set; VANTREL_BENCH_RUNS sets the
// repetitions (default 3, median reported).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if VANTREL_HAVE_LIBURING
#include <liburing.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/detail/FileIo.h"

namespace fs = std::filesystem;

namespace {

enum class Strategy { SysTmpfile, SysExcl, SysRename, UringTmpfile, UringExcl, UringRename };

const char* StrategyName(Strategy s) {
    switch (s) {
    case Strategy::SysTmpfile: return "sys_tmpfile";
    case Strategy::SysExcl: return "sys_excl";
    case Strategy::SysRename: return "sys_rename";
    case Strategy::UringTmpfile: return "uring_tmpfile";
    case Strategy::UringExcl: return "uring_excl";
    case Strategy::UringRename: return "uring_rename";
    }
    return "?";
}

bool IsUring(Strategy s) {
    return s == Strategy::UringTmpfile || s == Strategy::UringExcl || s == Strategy::UringRename;
}

int Runs() {
    const char* v = std::getenv("VANTREL_BENCH_RUNS");
    int n = v ? std::atoi(v) : 3;
    return n > 0 ? n : 3;
}

// The bodies and names of one set, made once per set: every file differs
// (its index leads its bytes) so a file landed under the wrong name shows.
struct FileSet {
    size_t count = 0;
    size_t size = 0;
    std::string bytes; // count * size
    std::vector<std::string> names;
    std::vector<std::string> temp_names;

    const char* Body(size_t i) const { return bytes.data() + i * size; }
};

const FileSet& SetFor(size_t count, size_t size) {
    static std::map<std::pair<size_t, size_t>, FileSet> sets;
    static std::mutex m;
    std::lock_guard lock(m);
    FileSet& set = sets[{count, size}];
    if (set.count == count) return set;
    set.count = count;
    set.size = size;
    set.bytes.resize(count * size);
    uint64_t x = 0x9e3779b97f4a7c15ull ^ count ^ (size << 20);
    for (size_t i = 0; i < count; ++i) {
        char* body = set.bytes.data() + i * size;
        for (size_t j = 0; j < size; ++j) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            body[j] = static_cast<char>(x);
        }
        std::memcpy(body, &i, std::min(size, sizeof i));
    }
    set.names.reserve(count);
    set.temp_names.reserve(count);
    char name[64];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%016zx%08zx.res", i * 0x9e3779b1u, i);
        set.names.emplace_back(name);
        set.temp_names.emplace_back(std::string(name) + ".part");
    }
    return set;
}

// What one thread reports: empty when every file of its slice landed.
struct SliceResult {
    std::string error;
};

std::string ErrText(const char* what, const std::string& name, int err) {
    return std::string(what) + " " + name + ": " + std::strerror(err);
}

// The downloader's own write loop: the syscall variants write as the landers do.
using engine::net::detail::WriteAll;

SliceResult LandSys(Strategy s, int dir, const FileSet& set, size_t begin, size_t end) {
    char proc[64];
    for (size_t i = begin; i < end; ++i) {
        const std::string& name = set.names[i];
        if (s == Strategy::SysTmpfile) {
            int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) return {ErrText("open O_TMPFILE for", name, errno)};
            if (!WriteAll(fd, set.Body(i), set.size)) {
                int e = errno;
                ::close(fd);
                return {ErrText("write", name, e)};
            }
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
            if (::linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                int e = errno;
                ::close(fd);
                return {ErrText("linkat", name, e)};
            }
            ::close(fd);
        } else {
            const std::string& open_name = s == Strategy::SysRename ? set.temp_names[i] : name;
            int fd = ::openat(dir, open_name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) return {ErrText("open", open_name, errno)};
            if (!WriteAll(fd, set.Body(i), set.size)) {
                int e = errno;
                ::close(fd);
                return {ErrText("write", open_name, e)};
            }
            if (::close(fd) != 0) return {ErrText("close", open_name, errno)};
            if (s == Strategy::SysRename &&
                ::renameat2(dir, open_name.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0)
                return {ErrText("rename to", name, errno)};
        }
    }
    return {};
}

#if VANTREL_HAVE_LIBURING

// user_data: the file index times 8 plus the step of its chain.
constexpr uint64_t kStepOpen = 0, kStepWrite = 1, kStepLink = 2, kStepClose = 3, kStepRename = 4;

uint64_t Tag(size_t i, uint64_t step) { return static_cast<uint64_t>(i) * 8 + step; }

struct Ring {
    io_uring ring{};
    bool ok = false;
    int err = 0;
    explicit Ring(unsigned entries) {
        io_uring_params p{};
        p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
        int r = io_uring_queue_init_params(entries, &ring, &p);
        if (r == -EINVAL) { // older kernels lack these flags
            p = {};
            r = io_uring_queue_init_params(entries, &ring, &p);
        }
        ok = r == 0;
        err = -r;
    }
    ~Ring() {
        if (ok) io_uring_queue_exit(&ring);
    }
    io_uring_sqe* Sqe() {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        if (!sqe) throw std::logic_error("io_uring submission queue too small for the batch");
        return sqe;
    }
};

// Reaps `n` completions, calling `on(user_data, res)` for each; false when
// waiting failed.
template <class F> bool Reap(Ring& r, unsigned n, F&& on) {
    while (n > 0) {
        io_uring_cqe* cqe = nullptr;
        int w = io_uring_wait_cqe(&r.ring, &cqe);
        if (w == -EINTR) continue;
        if (w < 0) return false;
        unsigned head, seen = 0;
        io_uring_for_each_cqe(&r.ring, head, cqe) {
            on(cqe->user_data, cqe->res);
            ++seen;
        }
        io_uring_cq_advance(&r.ring, seen);
        n -= std::min(n, seen);
    }
    return true;
}

// workers: 0 leaves io_uring's worker pool to the kernel; n holds it to n.
SliceResult LandUring(Strategy s, unsigned batch, unsigned workers, int dir, const FileSet& set, size_t begin,
                      size_t end) {
    Ring r(std::max(64u, batch * 4));
    if (!r.ok) return {std::string("io_uring_queue_init: ") + std::strerror(r.err)};
    if (workers > 0) {
        unsigned limits[2] = {workers, workers}; // bounded (file work), unbounded
        int e = io_uring_register_iowq_max_workers(&r.ring, limits);
        if (e < 0) return {std::string("io_uring_register_iowq_max_workers: ") + std::strerror(-e)};
    }
    if (s != Strategy::UringTmpfile) {
        int e = io_uring_register_files_sparse(&r.ring, batch);
        if (e < 0) return {std::string("io_uring_register_files_sparse: ") + std::strerror(-e)};
    }
    std::string error;
    auto fail = [&](const char* what, size_t i, int res) {
        if (error.empty()) error = ErrText(what, set.names[i], -res);
    };
    std::vector<int> fds(batch, -1);
    std::vector<std::string> procs(batch);
    for (size_t first = begin; first < end && error.empty(); first += batch) {
        const unsigned n = static_cast<unsigned>(std::min<size_t>(batch, end - first));
        if (s == Strategy::UringTmpfile) {
            for (unsigned k = 0; k < n; ++k) {
                io_uring_sqe* sqe = r.Sqe();
                io_uring_prep_openat(sqe, dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
                io_uring_sqe_set_data64(sqe, Tag(first + k, kStepOpen));
            }
            io_uring_submit(&r.ring);
            Reap(r, n, [&](uint64_t tag, int res) {
                size_t i = tag / 8;
                if (res < 0) fail("open O_TMPFILE for", i, res);
                fds[i - first] = res;
            });
            unsigned chains = 0, ops = 0;
            for (unsigned k = 0; k < n; ++k) {
                int fd = fds[k];
                if (fd < 0) continue;
                size_t i = first + k;
                procs[k] = "/proc/self/fd/" + std::to_string(fd);
                io_uring_sqe* w = r.Sqe();
                io_uring_prep_write(w, fd, set.Body(i), static_cast<unsigned>(set.size), 0);
                io_uring_sqe_set_data64(w, Tag(i, kStepWrite));
                w->flags |= IOSQE_IO_LINK;
                io_uring_sqe* l = r.Sqe();
                io_uring_prep_linkat(l, AT_FDCWD, procs[k].c_str(), dir, set.names[i].c_str(), AT_SYMLINK_FOLLOW);
                io_uring_sqe_set_data64(l, Tag(i, kStepLink));
                l->flags |= IOSQE_IO_LINK;
                io_uring_sqe* c = r.Sqe();
                io_uring_prep_close(c, fd);
                io_uring_sqe_set_data64(c, Tag(i, kStepClose));
                ++chains;
                ops += 3;
            }
            (void)chains;
            io_uring_submit(&r.ring);
            Reap(r, ops, [&](uint64_t tag, int res) {
                size_t i = tag / 8;
                uint64_t step = tag % 8;
                if (step == kStepWrite && res >= 0 && static_cast<size_t>(res) != set.size)
                    fail("short write of", i, -EIO);
                else if (res < 0 && res != -ECANCELED)
                    fail(step == kStepWrite ? "write" : step == kStepLink ? "linkat" : "close", i, res);
                else if (res == -ECANCELED && step == kStepClose)
                    ::close(fds[i - first]); // the chain broke before its close
            });
        } else {
            for (unsigned k = 0; k < n; ++k) {
                size_t i = first + k;
                const std::string& open_name = s == Strategy::UringRename ? set.temp_names[i] : set.names[i];
                io_uring_sqe* o = r.Sqe();
                io_uring_prep_openat_direct(o, dir, open_name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644, k);
                io_uring_sqe_set_data64(o, Tag(i, kStepOpen));
                o->flags |= IOSQE_IO_LINK;
                io_uring_sqe* w = r.Sqe();
                io_uring_prep_write(w, static_cast<int>(k), set.Body(i), static_cast<unsigned>(set.size), 0);
                io_uring_sqe_set_data64(w, Tag(i, kStepWrite));
                w->flags |= IOSQE_IO_LINK | IOSQE_FIXED_FILE;
                io_uring_sqe* c = r.Sqe();
                io_uring_prep_close_direct(c, k);
                io_uring_sqe_set_data64(c, Tag(i, kStepClose));
                if (s == Strategy::UringRename) {
                    c->flags |= IOSQE_IO_LINK;
                    io_uring_sqe* m = r.Sqe();
                    io_uring_prep_renameat(m, dir, open_name.c_str(), dir, set.names[i].c_str(), RENAME_NOREPLACE);
                    io_uring_sqe_set_data64(m, Tag(i, kStepRename));
                }
            }
            io_uring_submit(&r.ring);
            const unsigned ops = n * (s == Strategy::UringRename ? 4 : 3);
            Reap(r, ops, [&](uint64_t tag, int res) {
                size_t i = tag / 8;
                uint64_t step = tag % 8;
                if (step == kStepWrite && res >= 0 && static_cast<size_t>(res) != set.size)
                    fail("short write of", i, -EIO);
                else if (res < 0)
                    fail(step == kStepOpen    ? "open"
                         : step == kStepWrite ? "write"
                         : step == kStepClose ? "close"
                                              : "rename to",
                         i, res);
            });
        }
    }
    return {error};
}

// Whether this kernel lets us make a ring at all (io_uring_disabled, seccomp).
std::string UringUnavailable() {
    Ring r(8);
    if (!r.ok) return std::string("io_uring_queue_init: ") + std::strerror(r.err);
    return {};
}

#endif

// Every name present once with its bytes, nothing else in the folder.
std::string Verify(const fs::path& dir, const FileSet& set) {
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    if (entries != set.count)
        return "folder holds " + std::to_string(entries) + " entries, " + std::to_string(set.count) + " landed";
    std::string buf(set.size + 1, '\0');
    for (size_t i = 0; i < set.count; ++i) {
        int fd = ::open((dir / set.names[i]).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return ErrText("missing", set.names[i], errno);
        size_t got = 0;
        for (;;) {
            ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        if (got != set.size || std::memcmp(buf.data(), set.Body(i), set.size) != 0)
            return "wrong bytes in " + set.names[i];
    }
    return {};
}

double CpuSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Outcome {
    double wall = 0, cpu = 0;
    std::string error;
};

Outcome LandOnce(Strategy s, unsigned batch, unsigned workers, unsigned threads, const fs::path& dir_path, const FileSet& set) {
    int dir = ::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {0, 0, ErrText("open folder", dir_path.string(), errno)};
    std::vector<SliceResult> results(threads);
    std::vector<std::thread> pool;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned t = 0; t < threads; ++t) {
        size_t begin = set.count * t / threads, end = set.count * (t + 1) / threads;
        pool.emplace_back([&, t, begin, end] {
#if VANTREL_HAVE_LIBURING
            if (IsUring(s)) {
                results[t] = LandUring(s, batch, workers, dir, set, begin, end);
                return;
            }
#else
            (void)batch;
            (void)workers;
#endif
            results[t] = LandSys(s, dir, set, begin, end);
        });
    }
    for (auto& th : pool) th.join();
    const auto t1 = std::chrono::steady_clock::now();
    Outcome out;
    out.cpu = CpuSeconds() - cpu0;
    out.wall = std::chrono::duration<double>(t1 - t0).count();
    ::close(dir);
    for (auto& r : results)
        if (!r.error.empty() && out.error.empty()) out.error = r.error;
    return out;
}

// Medians per configuration, for the ratio table.
struct Key {
    size_t count, size;
    unsigned threads;
    bool pinned;
    bool operator<(const Key& o) const {
        return std::tie(count, size, threads, pinned) < std::tie(o.count, o.size, o.threads, o.pinned);
    }
};
struct Figure {
    std::string variant;
    double wall_us, cpu_us; // per file
};
std::map<Key, std::vector<Figure>> g_figures;

bool SetPinned(bool pinned, cpu_set_t* saved) {
    if (!pinned) return true;
    ::sched_getaffinity(0, sizeof *saved, saved);
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(0, &two);
    CPU_SET(1, &two);
    return ::sched_setaffinity(0, sizeof two, &two) == 0;
}

void Land(benchmark::State& state, Strategy s, unsigned batch, unsigned workers, size_t count, size_t size, unsigned threads,
          bool pinned) {
#if VANTREL_HAVE_LIBURING
    if (IsUring(s)) {
        static const std::string why = UringUnavailable();
        if (!why.empty()) {
            std::string message = "io_uring unavailable: ";
            message += why;
            state.SkipWithError(message.c_str());
            return;
        }
    }
#endif
    const FileSet& set = SetFor(count, size);
    const fs::path root = fs::temp_directory_path() / ("vantrel-landing-" + std::to_string(::getpid()));
    cpu_set_t saved;
    if (!SetPinned(pinned, &saved)) {
        state.SkipWithError("cannot pin to CPUs 0 and 1");
        return;
    }
    std::vector<double> walls, cpus;
    for (auto _ : state) {
        fs::remove_all(root);
        fs::create_directories(root);
        ::sync();
        Outcome o = LandOnce(s, batch, workers, threads, root, set);
        if (o.error.empty()) o.error = Verify(root, set);
        if (!o.error.empty()) {
            state.SkipWithError(o.error.c_str());
            break;
        }
        state.SetIterationTime(o.wall);
        walls.push_back(o.wall);
        cpus.push_back(o.cpu);
    }
    if (pinned) ::sched_setaffinity(0, sizeof saved, &saved);
    fs::remove_all(root);
    if (walls.empty()) return;
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    const double wall = walls[walls.size() / 2], cpu = cpus[cpus.size() / 2];
    state.counters["wall_us_per_file"] = wall * 1e6 / static_cast<double>(count);
    state.counters["cpu_us_per_file"] = cpu * 1e6 / static_cast<double>(count);
    std::string variant = StrategyName(s);
    if (IsUring(s)) {
        variant += '/';
        variant += std::to_string(batch);
        if (workers > 0) variant += "/w" + std::to_string(workers);
    }
    g_figures[{count, size, threads, pinned}].push_back(
        {variant, wall * 1e6 / static_cast<double>(count), cpu * 1e6 / static_cast<double>(count)});
}

void Register() {
    struct Variant {
        Strategy s;
        unsigned batch, workers;
    };
    std::vector<Variant> variants = {
        {Strategy::SysTmpfile, 1, 0}, {Strategy::SysExcl, 1, 0}, {Strategy::SysRename, 1, 0}};
#if VANTREL_HAVE_LIBURING
    for (unsigned b : {16u, 64u})
        for (Strategy s : {Strategy::UringTmpfile, Strategy::UringExcl, Strategy::UringRename})
            variants.push_back({s, b, 0});
    variants.push_back({Strategy::UringTmpfile, 64, 1});
    variants.push_back({Strategy::UringExcl, 64, 1});
#endif
    std::vector<std::pair<size_t, size_t>> sets = {{20000, 1024}, {2000, 64 * 1024}};
    if (const char* v = std::getenv("VANTREL_BENCH_100K"); v && *v == '1') sets.emplace_back(100000, 1024);
    const int runs = Runs();
    for (auto [count, size] : sets)
        for (bool pinned : {false, true})
            for (unsigned threads : {1u, 2u, 4u})
                for (auto [s, batch, workers] : variants) {
                    std::string name = "Land/";
                    name += StrategyName(s);
                    if (IsUring(s)) name += "/batch:" + std::to_string(batch);
                    if (workers > 0) name += "/workers:" + std::to_string(workers);
                    name += "/files:" + std::to_string(count);
                    name += "/size:" + std::to_string(size);
                    name += "/threads:" + std::to_string(threads);
                    name += pinned ? "/cpus:0,1" : "/cpus:all";
                    benchmark::RegisterBenchmark(name.c_str(),
                                                 [=, s = s, batch = batch, workers = workers, count = count, size = size](
                                                     benchmark::State& st) {
                                                     Land(st, s, batch, workers, count, size, threads, pinned);
                                                 })
                        ->Iterations(runs)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
                }
}

// A table of its own (scripts/bench copies the lines that start with '|').
void PrintRatios() {
    if (g_figures.empty()) return;
    std::printf("\n| files | size | threads | cpus | variant | wall us/file | cpu us/file | wall / peer | cpu / peer |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [key, figs] : g_figures) {
        const Figure* peer = nullptr;
        for (const auto& f : figs)
            if (f.variant == "sys_tmpfile") peer = &f;
        for (const auto& f : figs) {
            std::printf("| %zu | %zu KiB | %u | %s | %s | %.1f | %.1f |", key.count, key.size / 1024, key.threads,
                        key.pinned ? "0,1" : "all", f.variant.c_str(), f.wall_us, f.cpu_us);
            if (peer)
                std::printf(" %.2f | %.2f |\n", f.wall_us / peer->wall_us, f.cpu_us / peer->cpu_us);
            else
                std::printf(" - | - |\n");
        }
    }
    std::printf("(per file, median of %d runs; peer = sys_tmpfile in the same configuration of the same run; "
                "cpu = user + sys of the process, io_uring workers included)\n",
                Runs());
}

} // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
