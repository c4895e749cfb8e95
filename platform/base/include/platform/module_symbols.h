#pragma once
// Symbols of the modules loaded into the process, looked up module by module
// in load order (the program first), so that a name that several modules
// define resolves to the first module that defines it itself, never to a
// definition that a module's handle merely reaches through its dependencies
// (or, for the program, through the global scope).

#include <string>
#include <vector>

namespace platform {

// The modules of the process in load order; "" stands for the program.
std::vector<std::string> loadedModules();

// The address of the named symbol when the loaded module defines it itself,
// else null. With functionsOnly, a data symbol of that name counts as absent.
// Nothing is loaded: a module that is not loaded has no symbols.
void* moduleSymbol(const std::string& module, const char* name, bool functionsOnly);

// The symbol of the first module in load order that defines it itself; null
// when none does.
void* findModuleSymbol(const char* name, bool functionsOnly);

} // namespace platform
