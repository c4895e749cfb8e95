// A child process for the start-up tests, run by startup_test:
//   startup_probe hold <key>        holds the single-instance segment of that
//                                   key, prints "outcome <n>" and waits until
//                                   it is killed
//   startup_probe throwing-window   the application's start-up whose main
//                                   window cannot be built (it throws)
#include "PresentationLayer/Application.h"
#include "PresentationLayer/MainWindow.h"
#include "PresentationLayer/SingleInstance.h"
#include "ServiceLayer/CommunityApplicationConfig.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) {
        SingleInstanceGuard guard(QString::fromLocal8Bit(argv[2]));
        std::printf("outcome %d\n", static_cast<int>(guard.acquire()));
        std::fflush(stdout);
        // Held until killed.
        for (;;)
            pause();
    }
    if (argc >= 2 && std::strcmp(argv[1], "throwing-window") == 0) {
        ApplicationParts parts = ApplicationParts::defaults();
        parts.createWindow = []() -> std::unique_ptr<QtUI::MainWindow> {
            throw std::runtime_error("the main window cannot be built");
        };
        return runApplication(argc, argv, parts);
    }
    std::fprintf(stderr, "usage: startup_probe hold <key> | throwing-window\n");
    return 2;
}
