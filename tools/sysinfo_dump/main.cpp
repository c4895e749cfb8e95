// sysinfo_dump: collects the system information of this machine (or of the
// machine whose files lie below a fixture root) and prints the store as one
// JSON object on standard output. The record source's failure lines go to
// standard error, so that the output stays JSON.
//
//   sysinfo_dump [--root <folder>] [--no-gl] [--no-cl] [--compact]

#include <sysinf/collect/linux_collector.h>
#include <platform/sysinfo/linux_records.h>

#include <iostream>
#include <string>

namespace {

int usage(const char* program)
{
    std::cerr << "usage: " << program << " [--root <folder>] [--no-gl] [--no-cl] [--compact]\n"
              << "  --root     read /proc, /sys and /etc below this folder (default: /)\n"
              << "  --no-gl    skip the OpenGL probe\n"
              << "  --no-cl    skip the OpenCL probe\n"
              << "  --compact  print the JSON on one line\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string root = "/";
    bool openGL = true;
    bool openCL = true;
    bool pretty = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg == "--no-gl") {
            openGL = false;
        } else if (arg == "--no-cl") {
            openCL = false;
        } else if (arg == "--compact") {
            pretty = false;
        } else {
            return usage(argv[0]);
        }
    }

    sysinf::Properties store;
    platform::LinuxRecordSource records(root);
    sysinf::CollectorSources sources;
    sources.records = &records;
    sources.openGL = openGL;
    sources.openCL = openCL;

    std::streambuf* out = std::cout.rdbuf(std::cerr.rdbuf());
    sysinf::LinuxCollector(&store, sources).collect();
    std::cout.rdbuf(out);

    std::cout << store.toJson(pretty) << std::endl;
    return 0;
}
