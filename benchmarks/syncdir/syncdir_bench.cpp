// Speed of the synchronised data folder on loopback.
//
//   syncdir_bench [--size-mb N] [--runs N] [--cores LIST]
//
// Publishes a folder of mixed files (1 KB to 50 MB, about 200 MB) on the
// in-process data server, then in the same run:
//   - synchronises it into an empty folder (per file, and from the stream)
//     and fetches the same files with curl from the same server;
//   - checks the up-to-date folder and hashes the same files with md5sum.
// Everything (the server, the client, curl and md5sum) runs on the cores of
// --cores. Each figure is timed --runs times (at least three); the medians,
// their spreads and the ratios of the medians are printed. Goals: at least
// 80% of curl's throughput and of md5sum's speed.

#include "bench_conditions.h"
#include "bench_process.h"

#include <dataserver/data_server.h>
#include <syncdir/syncdir_http.h>

#include <zo/json.h>

#include <Poco/File.h>
#include <Poco/NumberParser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <openssl/evp.h>

namespace {

// One path serves four uses: the manifest entry, the URL below content/, curl's output file and
// the synchronised copy that md5sum reads. The size is in bytes.
struct File {
    std::string path;
    size_t size;
};

// An exception from run passes straight through, so a failed step yields no time.
double seconds(const std::function<void()>& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An unset PATH counts as empty and gives false. The result decides whether a comparison with that
// program runs, so a missing tool doesn't end the benchmark.
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Lowercase hex, high half of each byte first: the byte 0xA7 becomes "a7". An MD5 digest has 16
// bytes, so the text has 32 characters.
std::string md5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Writes the published folder: content/<files>, manifest.json and the
// stream variant. Returns the files.
std::vector<File> publish(const std::string& root, double sizeMb)
{
    // Sizes from 50 MB down to 1 KB; scaled to the wanted total.
    const std::vector<std::pair<size_t, int>> mix = {{50u << 20, 2}, {20u << 20, 3},   {5u << 20, 5},
                                                     {1u << 20, 10}, {100u << 10, 40}, {10u << 10, 200},
                                                     {1u << 10, 500}};
    // The unscaled mix holds 100 + 60 + 25 + 10 + about 6.4 MB, counted in units of 2^20 bytes,
    // hence the divisor.
    const double scale = sizeMb / 201.5;
    std::vector<File> files;
    for (const auto& m : mix) {
        // Below full scale the sizes stay and the counts shrink, rounded to the nearest but at
        // least one. With --size-mb 20 the scale is about 0.099: the 500 smallest files become 50,
        // and one 50 MB file remains, so the total can't fall below about 76 MB.
        int count = std::max(1, static_cast<int>(m.second * std::min(scale, 1.0) + 0.5));
        // Above full scale the counts stay and the sizes grow: --size-mb 403 gives scale 2 and
        // files of 100 MB instead of 50 MB.
        size_t size = scale > 1.0 ? static_cast<size_t>(m.first * scale) : m.first;
        for (int i = 0; i < count; ++i)
            files.push_back({"data/qx/media/set" + std::to_string(files.size() % 7) + "/f" +
                                 std::to_string(files.size()) + ".bin",
                             size});
    }
    zo::JsonValue manifest;
    manifest["version"] = 5;
    zo::JsonValue& required = manifest["files"]["required"];
    // Holds the files' bytes back to back, without separators, in the order of the manifest's
    // list. It closes when publish returns, so the stream is complete before the server starts.
    std::ofstream stream(root + "/content.stream", std::ios::binary);
    // A xorshift generator with a fixed start gives the same contents on every run. The state must
    // not be zero, or it would stay zero. It carries on from file to file, so equal sizes still
    // get different bytes.
    uint64_t x = 88172645463325252ull;
    std::string data;
    for (const File& f : files) {
        data.resize(f.size);
        // Only whole 8-byte words are filled. A scaled size may leave up to 7 bytes at the end as
        // resize left them; the file, the stream and the MD5 all take the same buffer, so they
        // still agree.
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&data[i], &x, 8);
        }
        const std::string path = root + "/content/" + f.path;
        Poco::File(path.substr(0, path.rfind('/'))).createDirectories();
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        stream.write(data.data(), static_cast<std::streamsize>(data.size()));
        zo::JsonValue item;
        item["path"] = f.path;
        item["md5"] = md5Hex(data);
        item["size"] = static_cast<long long>(f.size);
        required.push_back(item);
    }
    // Written before the "stream" key is added, so the two manifests differ in that key alone and
    // describe the same files.
    std::ofstream(root + "/manifest.json") << manifest.toString();
    manifest["stream"] = "content.stream";
    std::ofstream(root + "/manifest-stream.json") << manifest.toString();
    return files;
}

// mkdtemp replaces the X characters in place and needs a writable, zero-terminated buffer, hence
// the copy into a vector. An empty TMPDIR falls back to /tmp like an unset one.
std::string makeTemp()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/syncdir-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

// Errors are ignored on purpose: in the first round the folder to remove doesn't exist yet.
void removeTree(const std::string& path)
{
    try {
        Poco::File(path).remove(true);
    } catch (...) {
    }
}

void line(const char* what, double mb, const std::vector<double>& secs)
{
    std::printf("  %-34s %8.3f s  %s MB/s\n", what, bench::median(secs),
                bench::describe(bench::spreadOf(bench::perSecond(mb, secs)), "%.1f").c_str());
}

// Both values are rates, so higher is better. With ours 90, reference 100 and goal 0.8 it prints
// 90.0 % and "met"; reaching the goal exactly also counts. The outcome doesn't change the exit
// code.
void verdict(const char* what, double ours, double reference, double goal)
{
    double ratio = ours / reference;
    std::printf("  %-34s %8.1f %%  (goal %.0f %%: %s)\n", what, ratio * 100.0, goal * 100.0,
                ratio >= goal ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the server starts and before curl and md5sum are launched, so that they all run
    // under the same pinning.
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    double sizeMb = 200.0;
    int runs = 3;
    // Arguments are read as name and value pairs. The pinning options were already handled by
    // pinProcess and are only let through here; another unknown name ends with the usage text.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--size-mb")
            sizeMb = Poco::NumberParser::parseFloat(argv[i + 1]);
        else if (arg == "--runs")
            runs = std::max(3, Poco::NumberParser::parse(argv[i + 1]));
        else if (!bench::pinningOption(argv[i])) {
            std::cerr << "usage: syncdir_bench [--size-mb N] [--runs N] [--cores LIST]\n";
            return 2;
        }
    }

    const std::string work = makeTemp();
    const std::string root = work + "/published";
    Poco::File(root).createDirectories();
    std::vector<File> files = publish(root, sizeMb);
    size_t total = 0;
    for (const File& f : files)
        total += f.size;
    // Decimal megabytes, while the mix is built from powers of two: the default run makes 755
    // files and reports 211.1 MB.
    const double mb = static_cast<double>(total) / 1e6;

    dataserver::DataServer::Options options;
    options.root = root;
    dataserver::DataServer server(options);
    server.start();
    const std::string base = server.baseUrl();
    std::printf("syncdir benchmark: %zu files, %.1f MB, served on %s\n", files.size(), mb, base.c_str());
    std::printf("%s\n", bench::conditionsLine(pinning, true).c_str());

    const std::string local = work + "/local";
    // Deleting the local folder first makes every run download all files. Deletion and the
    // creation of the object stay outside the timed part, which covers connect, check and sync.
    auto syncInto = [&](const std::string& manifest) {
        removeTree(local);
        std::unique_ptr<syncdir::SyncDir> dir(
            syncdir::SyncDir::create(base + "/" + manifest, "file://" + local + "/"));
        int code = -1;
        std::string message = "no object";
        double t = seconds([&] {
            syncdir::SyncResult r = dir->connect();
            if (r.code == 0)
                r = dir->check();
            // sync runs only after connect and check succeeded; otherwise the failed step's own
            // result is carried on, so one test below reports all three.
            syncdir::SyncOutcome o = r.code == 0 ? dir->sync() : r;
            code = o.code;
            message = o.message;
        });
        if (code != 0) {
            std::fprintf(stderr, "sync failed: %s\n", message.c_str());
            std::exit(1);
        }
        return t;
    };

    // curl: one process, one connection, every file.
    const std::string curlConfig = work + "/curl.cfg";
    const std::string curlOut = work + "/curl";
    {
        // The block closes the file, and so flushes it, before curl reads it. "fail" keeps curl
        // from saving an HTTP error page as a file, and "create-dirs" makes the nested set
        // folders.
        std::ofstream cfg(curlConfig);
        cfg << "silent\nfail\ncreate-dirs\n";
        for (const File& f : files)
            cfg << "url = \"" << base << "/content/" << f.path << "\"\noutput = \"" << curlOut << "/"
                << f.path << "\"\n";
    }
    const bool haveCurl = onPath("curl");
    const bool haveMd5sum = onPath("md5sum");

    std::vector<double> syncSeconds, streamSeconds, curlSeconds;
    // The variants alternate within each round, so a change in the machine's load touches all of
    // them rather than one.
    for (int r = 0; r < runs; ++r) {
        syncSeconds.push_back(syncInto("manifest.json"));
        streamSeconds.push_back(syncInto("manifest-stream.json"));
        if (haveCurl) {
            // Outside the timing, so that curl writes new files each round, as the synchronisation
            // does.
            removeTree(curlOut);
            double t = seconds([&] {
                if (bench::runProgram({"curl", "-K", curlConfig}, std::string(), false) != 0) {
                    std::fprintf(stderr, "curl failed\n");
                    std::exit(1);
                }
            });
            curlSeconds.push_back(t);
        }
    }

    // The folder is now up to date (stream mode wrote it last).
    std::vector<double> checkSeconds, md5sumSeconds;
    // All paths go to a single md5sum process, so its start is paid once per round and not once
    // per file.
    std::vector<std::string> md5sumArgs = {"md5sum"};
    for (const File& f : files)
        md5sumArgs.push_back(local + "/" + f.path);
    for (int r = 0; r < runs; ++r) {
        // A new object each round makes every timing include connect and carry over nothing held
        // by the previous object.
        std::unique_ptr<syncdir::SyncDir> dir(
            syncdir::SyncDir::create(base + "/manifest.json", "file://" + local + "/"));
        // Stays -1 when connect fails, so the test below stops on that as well as on files still
        // to download. Only a folder with nothing pending gives a valid timing.
        int pending = -1;
        double t = seconds([&] {
            if (dir->connect().code == 0)
                pending = dir->check().fileCount;
        });
        if (pending != 0) {
            std::fprintf(stderr, "check found %d files to download\n", pending);
            return 1;
        }
        checkSeconds.push_back(t);
        if (haveMd5sum)
            md5sumSeconds.push_back(seconds([&] { bench::runProgram(md5sumArgs, std::string(), true); }));
    }

    std::printf("download (median seconds; MB/s, median (lowest-highest, spread, runs)):\n");
    line("sync, per file", mb, syncSeconds);
    line("sync, from the stream", mb, streamSeconds);
    if (haveCurl) {
        line("curl, same files, one connection", mb, curlSeconds);
        // The size cancels out, so this compares times: 2.0 s for the synchronisation against 1.8
        // s for curl gives 90 %.
        verdict("sync per file / curl", mb / bench::median(syncSeconds), mb / bench::median(curlSeconds),
                0.8);
    } else {
        std::printf("  curl is not installed: no comparison\n");
    }
    std::printf(
        "check of an up-to-date folder (median seconds; MB/s, median (lowest-highest, spread, runs)):\n");
    line("connect + check", mb, checkSeconds);
    if (haveMd5sum) {
        line("md5sum, same files", mb, md5sumSeconds);
        verdict("check / md5sum", mb / bench::median(checkSeconds), mb / bench::median(md5sumSeconds), 0.8);
    } else {
        std::printf("  md5sum is not installed: no comparison\n");
    }

    std::printf("at the end: %s\n", bench::conditionsLine(pinning, true).c_str());
    // The server stops before the folder it serves is deleted.
    server.stop();
    removeTree(work);
    return 0;
}
