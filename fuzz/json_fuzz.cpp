// Fuzz target of zo::JsonValue's text reader. A text that parses is written
// (compact and indented) and read back: the value read back equals the first
// one and writes the same text. A text that does not parse leaves null and
// an error message.

#include "fuzz_check.h"

#include <zo/json.h>

#include <cstddef>
#include <cstdint>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zo::JsonValue value;
    zo::Result result;
    if (!value.fromString(text, result)) {
        check(!result.ok() && !result.message().empty(), "failure without a message");
        check(value.isNull(), "failed parse left a value");
        return 0;
    }
    check(value == zo::JsonValue(value), "copy differs");
    for (const bool pretty : {false, true}) {
        const std::string written = value.toString(pretty);
        zo::JsonValue back;
        zo::Result again;
        check(back.fromString(written, again), "written text does not parse:", again.message());
        check(back == value, "value read back differs:", written);
        check(back.toString(pretty) == written, "second writing differs:", written);
    }
    return 0;
}
