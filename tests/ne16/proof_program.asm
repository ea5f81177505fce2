; The imports of the proof program.
BITS 16
%include "ne16.inc"

section .text
    NE_IMPORT_FUNCTION KernelLoadLibrary, "KERNEL", 95, w, p
    NE_IMPORT_FUNCTION KernelFreeLibrary, "KERNEL", 96, w, w
    NE_IMPORT_FUNCTION KernelGetProcAddress, "KERNEL", 50, d, w, p
    NE_IMPORT_FUNCTION KernelLcreat, "KERNEL", 83, w, p, w
    NE_IMPORT_FUNCTION KernelLwrite, "KERNEL", 86, w, w, p, w
    NE_IMPORT_FUNCTION KernelLclose, "KERNEL", 81, w, w
