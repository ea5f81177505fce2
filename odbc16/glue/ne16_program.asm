; The entry of a 16-bit program: the task's start (KERNEL.InitTask,
; KERNEL.WaitEvent, USER.InitApp), then the C++ function
; `extern "C" uint32_t NeMain(uint16_t instance, uint16_t previous,
; uint32_t commandLine, uint16_t show)` on the task's own stack, which lies
; in DGROUP; its result's low byte is the exit code.
BITS 16
%include "ne16.inc"

section .bss
alignb 4
instance: resw 1
previous: resw 1
commandLine: resd 1
show: resw 1

section .text
global NeProgramEntry
NeProgramEntry:
    NE_CALL_IMPORT "KERNEL", 91 ; InitTask
    test ax, ax
    jz .fail
    mov [instance], di
    mov [previous], si
    mov [commandLine], bx
    mov [commandLine + 2], es
    mov [show], dx
    push word 0
    NE_CALL_IMPORT "KERNEL", 30 ; WaitEvent(0)
    push word [instance]
    NE_CALL_IMPORT "USER", 5    ; InitApp
    test ax, ax
    jz .fail
    push ds
    pop es
    movzx esp, sp
    xor ebp, ebp
    cld
    movzx eax, word [show]
    o32 push eax
    o32 push dword [commandLine]
    movzx eax, word [previous]
    o32 push eax
    movzx eax, word [instance]
    o32 push eax
    call dword NeMain
    mov ah, 0x4C
    int 0x21
.fail:
    mov ax, 0x4CFF
    int 0x21

extern NeMain
