// dataserver: serves a folder on 127.0.0.1 until SIGINT or SIGTERM.
//
//   dataserver --root DIR [--port N] [--cert FILE --key FILE] [fault options]
//
// --port 0 (the default) takes any free port. The chosen port is printed on
// start, in the line "dataserver: serving DIR at http://127.0.0.1:PORT/".

#include <dataserver/data_server.h>

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <pthread.h>
#include <sys/stat.h>

namespace {

void usage()
{
    std::cerr << "usage: dataserver --root DIR [--port N] [--cert FILE --key FILE]\n"
                 "         [--fault-path PATH] [--cut-after BYTES] [--cut-count N]\n"
                 "         [--corrupt-at OFFSET] [--corrupt-count N] [--ignore-range]\n"
                 "         [--not-found PATH]... [--content-type PATH=TYPE]...\n"
                 "         [--chunk-delay-ms MS] [--chunk-bytes N] [--no-gzip-static] [--threads N]\n"
                 "A fault count of -1 applies the fault to every matching answer.\n";
}

} // namespace

int main(int argc, char** argv)
{
    dataserver::DataServer::Options options;
    dataserver::Faults faults;
    // Records whether each count was given, so that the defaults chosen after the loop do not
    // replace a count from the command line.
    bool cutCountGiven = false, corruptCountGiven = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Returns the argument after the option and moves i onto it, so the loop's own ++i
            // then steps past both. With "--port 8080" at index 1, i becomes 2 here and 3 in the
            // loop header.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw Poco::InvalidArgumentException("missing value for " + arg);
                return argv[++i];
            };
            if (arg == "--root")
                options.root = value();
            else if (arg == "--port") {
                unsigned port = Poco::NumberParser::parseUnsigned(value());
                // Checked before the cast, because uint16_t would turn 65536 into 0, which asks
                // for any free port. Text that is not a number throws in the parser and reaches
                // the same catch block.
                if (port > 65535)
                    throw Poco::InvalidArgumentException("port out of range");
                options.port = static_cast<uint16_t>(port);
            } else if (arg == "--cert")
                options.certificateFile = value();
            else if (arg == "--key")
                options.privateKeyFile = value();
            else if (arg == "--threads")
                options.threads = Poco::NumberParser::parse(value());
            else if (arg == "--fault-path")
                faults.path = value();
            else if (arg == "--cut-after")
                faults.cutAfter = Poco::NumberParser::parse64(value());
            else if (arg == "--cut-count") {
                faults.cutCount = Poco::NumberParser::parse(value());
                cutCountGiven = true;
            } else if (arg == "--corrupt-at")
                faults.corruptAt = Poco::NumberParser::parse64(value());
            else if (arg == "--corrupt-count") {
                faults.corruptCount = Poco::NumberParser::parse(value());
                corruptCountGiven = true;
            } else if (arg == "--ignore-range")
                faults.ignoreRange = true;
            else if (arg == "--not-found")
                faults.notFound.insert(value());
            else if (arg == "--content-type") {
                std::string v = value();
                // Splits at the first equals sign, so the type may contain further ones but the
                // path cannot. A path given twice keeps the later type.
                std::string::size_type eq = v.find('=');
                if (eq == std::string::npos)
                    throw Poco::InvalidArgumentException("--content-type wants PATH=TYPE");
                faults.contentTypes[v.substr(0, eq)] = v.substr(eq + 1);
            } else if (arg == "--chunk-delay-ms")
                faults.chunkDelayMs = Poco::NumberParser::parse(value());
            else if (arg == "--chunk-bytes")
                faults.chunkBytes = Poco::NumberParser::parse(value());
            else if (arg == "--no-gzip-static")
                faults.gzipStatic = false;
            else if (arg == "--help" || arg == "-h") {
                // Returns at once, so options after --help are not looked at, while a bad option
                // before it has already thrown.
                usage();
                return 0;
            } else
                throw Poco::InvalidArgumentException("unknown option " + arg);
        }
    } catch (const Poco::Exception& e) {
        std::cerr << "dataserver: " << e.displayText() << '\n';
        usage();
        // Status 2 marks a bad command line; a server that fails to start gives 1.
        return 2;
    }
    struct stat st;
    // The order of the tests matters: st holds values only once stat has succeeded. stat follows
    // symbolic links, so a link to a folder is accepted.
    if (options.root.empty() || ::stat(options.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::cerr << "dataserver: --root must name a folder\n";
        usage();
        return 2;
    }
    // An offset of 0 or more without a count applies the fault to every matching answer, through
    // -1. A count that was given stays as it is.
    if (faults.cutAfter >= 0 && !cutCountGiven)
        faults.cutCount = -1;
    if (faults.corruptAt >= 0 && !corruptCountGiven)
        faults.corruptCount = -1;

    // The server's threads inherit the blocked signals; this thread waits.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Has to happen before start(). A signal that arrives ahead of sigwait then stays pending and
    // is collected there, instead of ending the process by its default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    dataserver::DataServer server(options);
    // Set before start(), so that the first request already meets the faults.
    server.setFaults(faults);
    try {
        server.start();
    } catch (const Poco::Exception& e) {
        std::cerr << "dataserver: cannot start: " << e.displayText() << '\n';
        return 1;
    }
    // Printed after start(), when a port picked for --port 0 is settled. std::endl flushes, so a
    // program reading through a pipe gets the line at once.
    std::cout << "dataserver: serving " << options.root << " at " << server.baseUrl() << "/" << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
