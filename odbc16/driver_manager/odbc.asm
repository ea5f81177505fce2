; ODBC.DLL: a 16-bit ODBC driver manager for systems that have none. Every
; entry forwards its call to the function of the same name in the system's
; 32-bit ODBC32.DLL through the kernel's generic thunks (LoadLibraryEx32W,
; GetProcAddress32W, CallProc32W, FreeLibrary32W). ODBC32.DLL is loaded at
; the first call, not by the library entry (odbc_main.cpp), so that loading
; ODBC.DLL never fails for want of it; each function's address is looked up
; at its first call, and WEP frees the library.
;
; The handles the 32-bit driver manager gives out are 32-bit values and are
; handed to the 16-bit caller unchanged, as its HENV, HDBC and HSTMT.
;
; Registers: the entries keep BP, SI, DI and DS for their caller, as the
; Pascal convention of Windows asks, and run on the caller's stack.
;
; The calls into KERNEL go through far pointers in the data segment, which
; the loader fills in (four relocations in all), and the code finds its data
; segment by one more relocation.

cpu 286
bits 16

kSqlError equ -1

%include "ne16.inc"
%include "forward.inc"
%include "functions.inc"

section .text

; ForwardLoadData: DS = the module's data segment. Changes AX.
ForwardLoadData:
  NE_LOAD_DGROUP ax
  mov ds, ax
  ret

; ForwardResolve: in BX the function's index. Out: DS = the data segment,
; DX:AX the 32-bit function's address and CF clear, or CF set when
; ODBC32.DLL or the function cannot be had. Changes BX, CX, ES.
ForwardResolve:
  call ForwardLoadData
  shl bx, 2
  mov ax, [procAddresses+bx]
  mov dx, [procAddresses+bx+2]
  mov cx, ax
  or cx, dx
  jnz .found
  push bx
  call ForwardLoadLibrary
  pop bx
  jc .missing
  push bx
  push word [library32+2]
  push word [library32]
  push ds
  shr bx, 1
  push word [procNames+bx]
  call far [farGetProcAddress32W]
  pop bx
  mov [procAddresses+bx], ax
  mov [procAddresses+bx+2], dx
  mov cx, ax
  or cx, dx
  jz .missing
.found:
  clc
  ret
.missing:
  stc
  ret

; ForwardLoadLibrary: with DS = the data segment, loads ODBC32.DLL unless it
; is loaded. CF set when it cannot be loaded. Another task may have loaded
; it while this one waited in LoadLibraryEx32W (the thunk lets other tasks
; run): then the second reference is given back at once.
ForwardLoadLibrary:
  mov ax, [library32]
  or ax, [library32+2]
  jnz .loaded
  push ds
  push word library32Name
  push word 0
  push word 0
  push word 0
  push word 0
  call far [farLoadLibraryEx32W]
  mov cx, ax
  or cx, dx
  jz .failed
  mov cx, [library32]
  or cx, [library32+2]
  jnz .twice
  mov [library32], ax
  mov [library32+2], dx
.loaded:
  clc
  ret
.twice:
  push dx
  push ax
  call far [farFreeLibrary32W]
  clc
  ret
.failed:
  stc
  ret

; WEP: called when the module is unloaded; frees ODBC32.DLL and forgets the
; functions' addresses.
global OdbcWep
OdbcWep:
  push bp
  mov bp, sp
  push ds
  call ForwardLoadData
  mov ax, [library32]
  mov dx, [library32+2]
  mov cx, ax
  or cx, dx
  jz .done
  mov word [library32], 0
  mov word [library32+2], 0
  push dx
  push ax
  call far [farFreeLibrary32W]
  push es
  push di
  push ds
  pop es
  mov di, procAddresses
  mov cx, procCount*2
  xor ax, ax
  cld
  rep stosw
  pop di
  pop es
.done:
  mov ax, 1
  pop ds
  pop bp
  retf 2

; The entries, one per function.
%assign procIndex 0
%macro ODBC_FUNCTION 2-*
  FORWARD_ENTRY %1, procIndex, %{3:-1}
  %assign procIndex procIndex+1
%endmacro
ODBC_FUNCTIONS
procCount equ procIndex
%unmacro ODBC_FUNCTION 2-*

section .data

; The import slots: far pointers to KERNEL's generic thunks, which the
; loader fills in.
%macro KERNEL_SLOT 2
far%1: dw 0xFFFF, 0
  NE_FIXUP 2, 1, far%1, %2, "KERNEL"
%endmacro
KERNEL_SLOT LoadLibraryEx32W, 513
KERNEL_SLOT FreeLibrary32W, 514
KERNEL_SLOT GetProcAddress32W, 515
KERNEL_SLOT CallProc32W, 517

; The 32-bit library's module handle, 0 until it is loaded.
library32: dd 0
library32Name: db "ODBC32.DLL", 0

; The 32-bit functions' addresses, 0 until looked up, and their names.
procAddresses: times procCount dd 0
procNames:
%macro ODBC_FUNCTION 2-*
  dw name%1
%endmacro
ODBC_FUNCTIONS
%unmacro ODBC_FUNCTION 2-*
%macro ODBC_FUNCTION 2-*
name%1: db %str(%1), 0
%endmacro
ODBC_FUNCTIONS
%unmacro ODBC_FUNCTION 2-*
