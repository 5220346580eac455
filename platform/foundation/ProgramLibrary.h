#pragma once
// A library of the program's own that it loads when first needed (the network transport, the QR code codec): looked
// for beside the running program first, then where the build put it. It stays loaded for the whole process.
#include <string>

namespace foundation {

// The handle of the library whose built file is `builtPath` (only its file name counts beside the program), or
// null with `why` saying what went wrong: not found, or not loadable.
void* openProgramLibrary(const std::string& builtPath, const std::string& what, std::string* why);

}  // namespace foundation
