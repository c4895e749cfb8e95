// The program quintor_cl: the application's entry (Application.h) and the
// export that switchable-graphics drivers read to run the process on the
// discrete GPU.
#include "PresentationLayer/Application.h"

#include <cstdint>

extern "C" {
__attribute__((visibility("default"), used)) std::uint32_t NvOptimusEnablement = 0x00000001;
}

int main(int argc, char** argv)
{
    return runApplication(argc, argv);
}
