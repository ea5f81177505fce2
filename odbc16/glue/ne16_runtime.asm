; The runtime of every 16-bit module: the pool of private stacks that
; NE_EXPORT switches to, and the far-memory helpers of the C++ code
; (declared in ne16.h).
BITS 16
%include "ne16.inc"

%ifndef NE_STACK_SIZE
%define NE_STACK_SIZE 6144
%endif
%ifndef NE_STACK_COUNT
%define NE_STACK_COUNT 4
%endif

section .bss
alignb 4
ne_stack_area: resb NE_STACK_SIZE * NE_STACK_COUNT
global ne_stack_busy
ne_stack_busy: resb NE_STACK_COUNT

section .text

; Claims a free private stack. Returns BX = its top, below which lie the
; record the glue fills (saved SP, saved SS, the stack's index), or BX = 0
; when every stack is in use. Uses AX, CX, DX, SI. Code of one task runs
; until it yields, so the claim needs no lock.
global ne_claim_stack
ne_claim_stack:
    xor si, si
.next:
    cmp si, NE_STACK_COUNT
    jae .none
    cmp byte [ne_stack_busy + si], 0
    je .found
    inc si
    jmp .next
.found:
    mov byte [ne_stack_busy + si], 1
    lea ax, [si + 1]
    mov cx, NE_STACK_SIZE
    mul cx
    add ax, ne_stack_area
    mov bx, ax
    mov [bx - 4], si
    ret
.none:
    xor bx, bx
    ret

; uint32_t NeDataSelector(void): the selector of DGROUP.
global NeDataSelector
NeDataSelector:
    xor eax, eax
    mov ax, ds
    o32 ret

; void NeFarCopy(uint32_t destination, uint32_t source, uint32_t count):
; copies count bytes (at most 65535, not across the end of either segment).
global NeFarCopy
NeFarCopy:
    o32 push ebp
    mov ebp, esp
    o32 push esi
    o32 push edi
    push ds
    les di, [ebp + 8]
    lds si, [ebp + 12]
    mov cx, [ebp + 16]
    cld
    rep movsb
    pop ds
    push ds
    pop es
    o32 pop edi
    o32 pop esi
    o32 pop ebp
    o32 ret

; void NeFarFill(uint32_t destination, uint32_t value, uint32_t count)
global NeFarFill
NeFarFill:
    o32 push ebp
    mov ebp, esp
    o32 push edi
    les di, [ebp + 8]
    mov al, [ebp + 12]
    mov cx, [ebp + 16]
    cld
    rep stosb
    push ds
    pop es
    o32 pop edi
    o32 pop ebp
    o32 ret

; uint32_t NeFarStringLength(uint32_t text, uint32_t limit): the length of
; a NUL-terminated far string, or limit when no NUL comes before it.
global NeFarStringLength
NeFarStringLength:
    o32 push ebp
    mov ebp, esp
    o32 push edi
    les di, [ebp + 8]
    mov cx, [ebp + 12]
    xor eax, eax
.next:
    jcxz .done
    cmp byte [es:di], 0
    je .done
    inc di
    inc ax
    dec cx
    jmp .next
.done:
    push ds
    pop es
    o32 pop edi
    o32 pop ebp
    o32 ret

; uint32_t NeCallFar(uint32_t function, const uint16_t* words, uint32_t count):
; calls a far Pascal function with count argument words, pushed in the order
; of the array (its first word is the first pushed), and returns DX:AX.
global NeCallFar
NeCallFar:
    o32 push ebp
    mov ebp, esp
    o32 push esi
    o32 push edi
    o32 push ebx
    mov si, [ebp + 12]
    mov cx, [ebp + 16]
.push:
    jcxz .call
    push word [si]
    add si, 2
    dec cx
    jmp .push
.call:
    call far [ebp + 8]
    movzx esp, sp
    push ds
    pop es
    cld
    movzx eax, ax
    shl edx, 16
    or eax, edx
    o32 pop ebx
    o32 pop edi
    o32 pop esi
    o32 pop ebp
    o32 ret
