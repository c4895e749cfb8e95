#pragma once

// Symbols of the shared runtime library stay visible even when a module that
// includes these headers builds with hidden visibility.
#define ZO_API __attribute__((visibility("default")))
