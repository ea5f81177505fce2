// The writer's test seam (FileCallFault in file_call_fault.h), shared by the
// writer's own code and its lock.
#pragma once

#include "file_call_fault.h"

// True when the test seam makes this call fail; the call then reports the
// error the system gives for such a failure.
bool WriterCallFails(FileCall call);
