// The program quintor_cl: the application's entry (Application.h) and the
// export that switchable-graphics drivers read to run the process on the
// discrete GPU.
//
// The process ends without its static destructors: a test stopped during a
// program build or a kernel compile leaves that work running in the OpenCL
// implementation (qx/cl/device_wait.h), whose libraries must not be torn
// down under it. Everything the program owns is closed before
// runApplication returns; the session settings come back here, where the
// destructor of their keeper would have restored them.
#include "PresentationLayer/Application.h"
#include "ServiceLayer/session/TestMode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" {
__attribute__((visibility("default"), used)) std::uint32_t NvOptimusEnablement = 0x00000001;
}

int main(int argc, char** argv)
{
    const int code = runApplication(argc, argv);
    try {
        TestMode::instance().shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Cannot restore the session settings: %s\n", error.what());
    }
    std::fflush(nullptr);
    std::quick_exit(code);
}
