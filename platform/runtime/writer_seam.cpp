#include "platform/runtime/writer_seam.h"

#include "windows_api.h"

// One copy of the seam per module that holds this file: the libraries' is
// the one that tests set; natively the layer's stays unset, and the faults
// of the layer's own calls come from its table of system calls.
bool (*FileCallFault)(FileCall call) = nullptr;

bool WriterCallFails(FileCall call) {
    if (!FileCallFault || !FileCallFault(call)) return false;
    SetLastError(call == kFileCallWrite        ? ERROR_DISK_FULL
                 : call == kFileCallAllocation ? ERROR_NOT_ENOUGH_MEMORY
                                               : ERROR_ACCESS_DENIED);
    return true;
}
