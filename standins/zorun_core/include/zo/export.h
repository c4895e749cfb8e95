#pragma once

#if defined(ZORUN_CORE_BUILD)
#define ZO_API __attribute__((visibility("default")))
#else
#define ZO_API __attribute__((visibility("default")))
#endif
