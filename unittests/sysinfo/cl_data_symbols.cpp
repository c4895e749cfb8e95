// A module that exports the four OpenCL query names as data, not functions.
// The OpenCL probe must pass over it and bind from a module whose symbols
// are functions.

extern "C" {
__attribute__((visibility("default"))) int clGetPlatformIDs = 0;
__attribute__((visibility("default"))) int clGetDeviceIDs = 0;
__attribute__((visibility("default"))) int clGetPlatformInfo = 0;
__attribute__((visibility("default"))) int clGetDeviceInfo = 0;
}
