; The entry of a 16-bit DLL. Windows calls it once, when the library is
; first loaded, with DS = DGROUP, CX = the local heap size of the module
; header and DI = the instance handle. It sets up the local heap
; (KERNEL.LocalInit) and then calls the C++ function
; `extern "C" uint32_t NeLibraryMain(uint16_t instance)` on a private stack;
; its result, nonzero for success, is the result of the load.
BITS 16
%include "ne16.inc"

section .text
global NeLibraryEntry
NeLibraryEntry:
    push di
    jcxz .heapReady
    push ds                     ; LocalInit(segment, start, end)
    push word 0
    push cx
    NE_CALL_IMPORT "KERNEL", 4
    test ax, ax
    jnz .heapReady
    pop di
    xor ax, ax
    retf
.heapReady:
    pop di
    push di
    push cs                     ; a far call of the glue below
    call ne_library_main_glue
    retf

    NE_EXPORT ne_library_main_glue, NeLibraryMain, w, w
