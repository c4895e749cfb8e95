#pragma once
// The C library's number reading and writing follow the numeric locale; a user
// locale with another (or a multi-byte) decimal separator must not change or
// break what the runtime library reads and writes. While it lives, this
// switches the calling thread, and only that thread, to the classic locale.

#include <locale.h>

namespace zo {

class ClassicNumericLocale {
public:
    ClassicNumericLocale()
    {
        static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        previous_ = classic ? uselocale(classic) : static_cast<locale_t>(0);
    }
    ~ClassicNumericLocale()
    {
        if (previous_)
            uselocale(previous_);
    }
    ClassicNumericLocale(const ClassicNumericLocale&) = delete;
    ClassicNumericLocale& operator=(const ClassicNumericLocale&) = delete;

private:
    locale_t previous_;
};

} // namespace zo
