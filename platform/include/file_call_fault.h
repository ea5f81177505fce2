// The test seam of the writer: a call of a kind made to fail.
#pragma once

// The kinds of call of the writer.
enum FileCall {
    kFileCallAllocation,
    kFileCallOpen,
    kFileCallRead,
    kFileCallWrite,
    kFileCallFlush,
    kFileCallRename,
    kFileCallStatus,
    kFileCallLock,
    kFileCallKinds
};
// When set, the writer (and FileReadWhole, which reads as the writer
// reads) asks it before each system call of the kind and fails the call
// (with the error the system gives) when it answers true. Only tests set
// it; it covers the writer on both builds.
extern bool (*FileCallFault)(FileCall call);
