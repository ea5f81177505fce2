; The exports of the proof library.
BITS 16
%include "ne16.inc"

section .text
    NE_EXPORT ProofWep, ProofWepMain, w, w
    NE_EXPORT ProofAdd, ProofAddMain, w, w, w
    NE_EXPORT ProofText, ProofTextMain, w, f, w, f
    NE_IMPORT_FUNCTION KernelLocalAlloc, "KERNEL", 5, w, w, w
    NE_IMPORT_FUNCTION KernelLstrlen, "KERNEL", 90, w, f
