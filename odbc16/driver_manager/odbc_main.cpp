// The C++ half of ODBC.DLL's library entry (odbc16/glue/ne16_library.asm).
// There is nothing to set up when the library is loaded: the forwarding
// entries of odbc.asm load ODBC32.DLL at the first call.
#include <stdint.h>

extern "C" uint32_t NeLibraryMain(uint16_t /*instance*/) { return 1; }
