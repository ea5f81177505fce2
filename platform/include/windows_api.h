// The one header through which the libraries, the host and the tests reach
// the Windows API. The PE build takes the toolchain's own <windows.h>; the
// native build takes the declarations of our own layer in platform/native.
#pragma once

#if defined(_WIN32)
#include <windows.h>
// Exports of the PE libraries come from their .def files.
#define LIBRARY_EXPORT extern "C"
#else
#include "native/windows_native.h"
#define LIBRARY_EXPORT extern "C" __attribute__((visibility("default")))
#endif
