#pragma once
// Loads the compiled-in tables into the process's dictionary once, as the
// application does at start-up.

#include "Widgets/Text/Dictionary.h"

inline void loadCompiledDictionary()
{
    static const bool loaded = [] {
        Dictionary::instance()->load(QStringLiteral(":/localization"));
        return true;
    }();
    (void)loaded;
}
