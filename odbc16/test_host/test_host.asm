; HOST16.EXE, the 16-bit test host: a Windows program (NE) that loads a
; 16-bit user-code library, calls its functions with the 16-bit convention
; and records what comes back, for the tests that run under Wine's 16-bit
; Windows. It owns a window that takes the lesson host's assignment message
; (0x6009) and records every assignment.
;
;     HOST16.EXE CALLS OUTPUT
;
; CALLS is a list of records, written by the test (tests/odbc16/host16.py):
;     'L' n:word path[n]       LoadLibrary(path); n counts the path's NUL
;     'F' n:word name[n]       GetProcAddress(library, name)
;     'C' letter:byte count:byte argument[count]
;                              calls the function found last; each argument
;                              is 'W' value:word, 'H' (the window's handle),
;                              'R' (the result of the last call whose result
;                              is a word, such as a connection handle)
;                              or 'S' n:word bytes[n] (a string, NUL counted,
;                              passed as a far pointer to a copy in a block
;                              of global memory of its own)
;     'c' ...                  the same as 'C', but the result's record is
;                              'r' and a string result's bytes are left out
;                              (for the benchmark, which times the library)
;     'T'                      records the tick count
;     'P' n:word command[n]    starts a program (WinExec), such as a second
;                              instance of the host: a second task
;     'Y' seconds:word         yields until no other instance of the host
;                              runs, at most the seconds given
;     'Q'                      ends the list
; OUTPUT gets one record per event, in order:
;     'L' result:word | 'F' address:dword | 'T' ticks:dword
;     'P' result:word (WinExec's) | 'Y' instances:word (1: the others ended)
;     'R' letter left:word, then W: value:word | L: value:dword | V: - |
;                S: handle:word flags:word n:word bytes[n] (the string that
;                the handle holds; flags are GlobalFlags before the host
;                locks it, so a lock count left by the library shows)
;     'A' word14:word n:word text[n]   an assignment sent to the window
;     'E'                      the end, after the last record
;     'X' code:byte            the host stopped early: 1 bad command line,
;                              2 the files, 3 the window, 4 a bad record
;                              (or a call with no function found)
; Strings are passed as the library reads them: far pointers; words as
; 16-bit words; the callee removes the arguments (far Pascal). A string
; result is a global handle that the host locks, copies, unlocks and frees.

bits 16
org 0

%define SEGMENT_SHIFT 9
%macro ALIGN_SECTOR 0
    times (512 - ($ - $$) % 512) % 512 db 0
%endmacro

; Imports: module index (1 KERNEL, 2 USER) and ordinal.
%define KERNEL 1
%define USER 2
%assign import_count 0
%macro CALL_IMPORT 2
    call 0:0xffff                   ; the offset word ends the fixup chain
  %assign import_count import_count + 1
  import_site_%[import_count] equ $ - 4 - code_segment
  import_module_%[import_count] equ %1
  import_ordinal_%[import_count] equ %2
%endmacro
%define InitTask        KERNEL, 91
%define WaitEvent       KERNEL, 30
%define GlobalAlloc     KERNEL, 15
%define GlobalFree      KERNEL, 17
%define GlobalLock      KERNEL, 18
%define GlobalUnlock    KERNEL, 19
%define GlobalFlags     KERNEL, 22
%define LoadLibrary     KERNEL, 95
%define GetProcAddress  KERNEL, 50
%define _lopen          KERNEL, 85
%define _lclose         KERNEL, 81
%define _lread          KERNEL, 82
%define _lcreat         KERNEL, 83
%define _lwrite         KERNEL, 86
%define lstrlen         KERNEL, 90
%define InitApp         USER, 5
%define RegisterClass   USER, 57
%define CreateWindow    USER, 41
%define DefWindowProc   USER, 107
%define GetTickCount    USER, 13
%define WinExec         KERNEL, 166
%define GetModuleUsage  KERNEL, 48
%define Yield           KERNEL, 29

%define HOST_EXPRESSION_MESSAGE 0x6009
%define MAX_ARGUMENTS 8
%define MAX_RECORDS 20000

file_start:
    db 'MZ'
    times 0x3c - ($ - file_start) db 0
    dd ne_header

ne_header:
    db 'NE', 5, 10
    dw entry_table - ne_header
    dw entry_table_end - entry_table
    dd 0
    dw 0x0302                       ; a Windows program with its own data per instance
    dw 2                            ; automatic data segment
    dw 0x0400                       ; local heap
    dw 0x4000                       ; stack
    dw start - code_segment, 1
    dw 0, 2
    dw 2                            ; segments
    dw 2                            ; module references
    dw non_resident_end - non_resident
    dw segment_table - ne_header
    dw resource_table - ne_header
    dw resident_names - ne_header
    dw module_references - ne_header
    dw imported_names - ne_header
    dd non_resident
    dw 1                            ; movable entries
    dw SEGMENT_SHIFT
    dw 0
    db 2                            ; Windows
    db 0x08
    dw 0, 0, 0
    dw 0x030a                       ; Windows 3.10

segment_table:
    dw (code_segment - file_start) >> SEGMENT_SHIFT, code_end - code_segment, 0x0150, code_end - code_segment
    dw (data_segment - file_start) >> SEGMENT_SHIFT, data_end - data_segment, 0x0051, data_end - data_segment

resource_table:
resident_names:
    db 6, 'HOST16'
    dw 0
    db 14, 'HOSTWINDOWPROC'
    dw 1
    db 0

module_references:
    dw kernel_name - imported_names, user_name - imported_names

imported_names:
    db 0
kernel_name: db 6, 'KERNEL'
user_name:   db 4, 'USER'

entry_table:
    db 1, 0xff
    db 0x01
    dw 0x3fcd
    db 1
    dw window_procedure - code_segment
    db 0
entry_table_end:

non_resident:
    db 34, 'Test host for 16-bit user libraries'
    dw 0
    db 0
non_resident_end:

; ---------------------------------------------------------------------------
    ALIGN_SECTOR
code_segment:

start:
    xor bp, bp
    push bp
    CALL_IMPORT InitTask
    or ax, ax
    jnz .task
    jmp exit_now
.task:
    mov [instance], di
    call read_command_line
    push word 0
    CALL_IMPORT WaitEvent
    push word [instance]
    CALL_IMPORT InitApp
    mov ax, [calls_path]
    or ax, ax
    jnz .paths
    mov al, 1
    jmp stop_early_no_output
.paths:
    push ds
    push word output_path
    push word 0
    CALL_IMPORT _lcreat
    cmp ax, -1
    jne .output_open
    jmp exit_now
.output_open:
    mov [output_file], ax
    push ds
    push word calls_path
    push word 0                     ; read only
    CALL_IMPORT _lopen
    cmp ax, -1
    jne .calls_open
    mov al, 2
    jmp stop_early
.calls_open:
    mov [calls_file], ax
    call create_window
    or ax, ax
    jnz .window
    mov al, 3
    jmp stop_early
.window:
    mov cx, MAX_RECORDS
.next_record:
    push cx
    call run_record
    pop cx
    cmp al, 'Q'
    je .done
    cmp al, 0
    je .bad
    loop .next_record
.bad:
    mov al, 4
    jmp stop_early
.done:
    mov byte [byte_field], 'E'
    call write_byte_field
    jmp close_and_exit

; Writes 'X' and the code in AL, then ends.
stop_early:
    mov [early_code], al
    mov byte [byte_field], 'X'
    call write_byte_field
    push word [output_file]
    push ds
    push word early_code
    push word 1
    CALL_IMPORT _lwrite
close_and_exit:
    push word [output_file]
    CALL_IMPORT _lclose
    mov ax, [calls_file]
    or ax, ax
    jz exit_now
    push ax
    CALL_IMPORT _lclose
exit_now:
    mov ax, 0x4c00
    int 0x21
stop_early_no_output:
    mov ax, 0x4c01
    int 0x21

; Copies the two words of the command tail (PSP at ES, length at 0x80) into
; calls_path and output_path; calls_path stays empty when one is missing.
read_command_line:
    push si
    push di
    mov si, 0x81
    xor ch, ch
    mov cl, [es:0x80]
    add cx, si                      ; the end of the tail
    mov di, calls_path
    call .word
    mov byte [di], 0
    mov di, output_path
    call .word
    mov byte [di], 0
    cmp byte [output_path], 0
    jne .both
    mov byte [calls_path], 0
.both:
    pop di
    pop si
    ret
.word:                              ; skips blanks, copies up to a blank or the end (at most 255 bytes)
    mov bx, 255
.skip:
    cmp si, cx
    jae .word_end
    mov al, [es:si]
    cmp al, ' '
    ja .copy
    inc si
    jmp .skip
.copy:
    cmp si, cx
    jae .word_end
    mov al, [es:si]
    cmp al, ' '
    jbe .word_end
    mov [di], al
    inc di
    inc si
    dec bx
    jnz .copy
.word_end:
    ret

; Registers the window class and creates the host window; AX the handle or 0.
create_window:
    mov word [window_class + 2], window_procedure - code_segment
    mov [window_class + 4], cs
    mov ax, [instance]
    mov [window_class + 10], ax
    mov word [window_class + 22], class_name
    mov [window_class + 24], ds
    ; A second instance finds the class registered by the first.
    push ds
    push word window_class
    CALL_IMPORT RegisterClass
    ; Wine makes a window with the parent 0xfffd a message-only window, which
    ; needs no display; elsewhere that parent is refused and the host makes
    ; an ordinary hidden window.
    mov word [window_parent], 0xfffd
    call .create
    or ax, ax
    jnz .failed
    mov word [window_parent], 0
.create:
    push ds
    push word class_name
    push ds
    push word class_name
    push word 0                     ; style: a hidden overlapped window
    push word 0
    push word 0
    push word 0
    push word 0
    push word 0
    push word [window_parent]
    push word 0                     ; menu
    push word [instance]
    push word 0
    push word 0
    CALL_IMPORT CreateWindow
    mov [window], ax
.failed:
    ret

; Reads CX bytes into DS:DX; carry set when fewer arrive.
read_near:
    push cx
    push word [calls_file]
    push ds
    push dx
    push cx
    CALL_IMPORT _lread
    pop cx
    cmp ax, cx
    jne .short
    clc
    ret
.short:
    stc
    ret

; Writes CX bytes from DS:DX to the output file.
write_near:
    push word [output_file]
    push ds
    push dx
    push cx
    CALL_IMPORT _lwrite
    ret

write_byte_field:
    mov dx, byte_field
    mov cx, 1
    jmp write_near

write_word_field:
    mov dx, word_field
    mov cx, 2
    jmp write_near

; Reads a counted text ('L' and 'F') into text_field; carry set when it is
; cut short or longer than the field.
read_text:
    mov dx, word_field
    mov cx, 2
    call read_near
    jc .bad
    mov cx, [word_field]
    cmp cx, 260
    ja .bad
    or cx, cx
    jz .bad
    mov dx, text_field
    call read_near
    jc .bad
    mov bx, [word_field]
    mov byte [text_field + bx - 1], 0
    clc
    ret
.bad:
    stc
    ret

; Runs one record of the calls file; AL is its letter, 0 for a bad record.
run_record:
    mov dx, byte_field
    mov cx, 1
    call read_near
    jc .bad
    mov al, [byte_field]
    cmp al, 'Q'
    je .quit
    cmp al, 'L'
    je .load
    cmp al, 'F'
    je .find
    cmp al, 'T'
    je .ticks
    cmp al, 'P'
    je .program
    cmp al, 'Y'
    je .wait
    mov byte [quiet], 0
    cmp al, 'C'
    je .call
    mov byte [quiet], 1
    cmp al, 'c'
    jne .bad
.call:
    call run_call
    ret
.quit:
    ret
.bad:
    xor al, al
    ret
.load:
    call read_text
    jc .bad
    push ds
    push word text_field
    CALL_IMPORT LoadLibrary
    mov [library], ax
    mov [word_field], ax
    call write_byte_field
    call write_word_field
    mov al, 'L'
    ret
.find:
    call read_text
    jc .bad
    push word [library]
    push ds
    push word text_field
    CALL_IMPORT GetProcAddress
    mov [function], ax
    mov [function + 2], dx
    call write_byte_field
    mov dx, function
    mov cx, 4
    call write_near
    mov al, 'F'
    ret
.program:
    call read_text
    jc .bad
    push ds
    push word text_field
    push word 0                     ; SW_HIDE
    CALL_IMPORT WinExec
    mov [word_field], ax
    call write_byte_field
    call write_word_field
    mov al, 'P'
    ret
.wait:
    call wait_for_others
    jc .bad
    mov al, 'Y'
    ret
.ticks:
    CALL_IMPORT GetTickCount
    mov [dword_field], ax
    mov [dword_field + 2], dx
    call write_byte_field
    mov dx, dword_field
    mov cx, 4
    call write_near
    mov al, 'T'
    ret

; 'Y': reads a number of seconds and yields to the other tasks until no
; other instance of the host runs or the time is up; writes 'Y' and the
; number of instances left (1 when the others ended).
wait_for_others:
    mov dx, word_field
    mov cx, 2
    call read_near
    jc .bad
    mov ax, [word_field]
    mov cx, 1000
    mul cx                          ; DX:AX the milliseconds to wait
    mov [wait_limit], ax
    mov [wait_limit + 2], dx
    CALL_IMPORT GetTickCount
    mov [wait_start], ax
    mov [wait_start + 2], dx
.again:
    push word [instance]
    CALL_IMPORT GetModuleUsage
    mov [word_field], ax
    cmp ax, 1
    jbe .done
    CALL_IMPORT Yield
    CALL_IMPORT GetTickCount
    sub ax, [wait_start]
    sbb dx, [wait_start + 2]
    cmp dx, [wait_limit + 2]
    jb .again
    ja .done
    cmp ax, [wait_limit]
    jb .again
.done:
    mov byte [byte_field], 'Y'
    call write_byte_field
    call write_word_field
    clc
    ret
.bad:
    stc
    ret

; 'C': reads the result letter and the arguments, pushing each as it is
; read, calls the function and writes the result.
run_call:
    push bp
    mov bp, sp
    mov dx, call_header
    mov cx, 2
    call read_near
    jc .bad
    cmp byte [call_header + 1], MAX_ARGUMENTS
    ja .bad
    mov word [block_count], 0
    xor ch, ch
    mov cl, [call_header + 1]
    jcxz .call
.argument:
    push cx
    mov dx, byte_field
    mov cx, 1
    call read_near
    pop cx
    jc .bad
    mov al, [byte_field]
    cmp al, 'W'
    je .word
    cmp al, 'H'
    je .window
    cmp al, 'S'
    je .string
    cmp al, 'R'
    je .last_word
    jmp .bad
.last_word:
    push word [last_word]
    loop .argument
    jmp .call
.window:
    push word [window]
    loop .argument
    jmp .call
.word:
    push cx
    mov dx, word_field
    mov cx, 2
    call read_near
    pop cx
    jc .bad
    push word [word_field]
    loop .argument
    jmp .call
.string:
    push cx
    call read_string_block           ; DX:AX the far pointer, carry on failure
    pop cx
    jc .bad
    push dx
    push ax
    loop .argument
.call:
    mov ax, [function]              ; no call through a function that was not found
    or ax, [function + 2]
    jz .bad
    call far [function]
    mov [dword_field], ax
    mov [dword_field + 2], dx
    mov ax, bp                      ; the bytes of arguments that the callee left
    sub ax, sp
    mov [left_on_stack], ax
    mov sp, bp
    call free_string_blocks
    mov byte [byte_field], 'R'
    cmp byte [quiet], 0
    je .record_letter
    mov byte [byte_field], 'r'
.record_letter:
    call write_byte_field
    mov dx, call_header
    mov cx, 1
    call write_near
    mov dx, left_on_stack
    mov cx, 2
    call write_near
    mov al, [call_header]
    cmp al, 'W'
    je .result_word
    cmp al, 'L'
    je .result_dword
    cmp al, 'S'
    je .result_string
    jmp .end
.result_word:
    mov ax, [dword_field]
    mov [last_word], ax
    mov dx, dword_field
    mov cx, 2
    call write_near
    jmp .end
.result_dword:
    mov dx, dword_field
    mov cx, 4
    call write_near
    jmp .end
.result_string:
    call write_string_result
.end:
    mov al, 'C'
    pop bp
    ret
.bad:
    mov sp, bp
    call free_string_blocks
    xor al, al
    pop bp
    ret

; Reads an 'S' argument into a block of global memory of its own and locks
; it; DX:AX the far pointer, carry set when it cannot.
read_string_block:
    mov dx, word_field
    mov cx, 2
    call read_near
    jc .bad
    cmp word [word_field], 0
    je .bad
    cmp word [block_count], MAX_ARGUMENTS
    jae .bad
    push word 0x0002                ; GMEM_MOVEABLE
    push word 0
    push word [word_field]
    CALL_IMPORT GlobalAlloc
    or ax, ax
    jz .bad
    mov bx, [block_count]
    shl bx, 1
    mov [blocks + bx], ax
    inc word [block_count]
    push ax
    CALL_IMPORT GlobalLock
    or dx, dx
    jz .bad
    mov [block_pointer], ax
    mov [block_pointer + 2], dx
    push word [calls_file]
    push dx
    push ax
    push word [word_field]
    CALL_IMPORT _lread
    cmp ax, [word_field]
    jne .bad
    les bx, [block_pointer]         ; the string ends at its NUL, whatever the file held
    add bx, ax
    mov byte [es:bx - 1], 0
    mov ax, [block_pointer]
    mov dx, [block_pointer + 2]
    clc
    ret
.bad:
    stc
    ret

free_string_blocks:
    mov cx, [block_count]
    jcxz .none
.next:
    push cx
    mov bx, cx
    dec bx
    shl bx, 1
    push word [blocks + bx]
    CALL_IMPORT GlobalUnlock
    pop cx
    push cx
    mov bx, cx
    dec bx
    shl bx, 1
    push word [blocks + bx]
    CALL_IMPORT GlobalFree
    pop cx
    loop .next
    mov word [block_count], 0
.none:
    ret

; The 'S' result in dword_field: handle, flags before the host locks it,
; the length and the bytes; then the handle is unlocked and freed.
write_string_result:
    mov ax, [dword_field]
    mov [result_header], ax
    mov word [result_header + 2], 0
    mov word [result_header + 4], 0
    or ax, ax
    jz .write_header
    push ax
    CALL_IMPORT GlobalFlags
    mov [result_header + 2], ax
    push word [result_header]
    CALL_IMPORT GlobalLock
    mov [block_pointer], ax
    mov [block_pointer + 2], dx
    or dx, dx
    jz .write_header
    push dx
    push ax
    CALL_IMPORT lstrlen
    mov [result_header + 4], ax
.write_header:
    mov dx, result_header
    mov cx, 6
    call write_near
    cmp word [result_header + 4], 0
    je .release
    cmp byte [quiet], 0
    jne .release
    push word [output_file]
    push word [block_pointer + 2]
    push word [block_pointer]
    push word [result_header + 4]
    CALL_IMPORT _lwrite
.release:
    mov ax, [result_header]
    or ax, ax
    jz .done
    cmp word [block_pointer + 2], 0
    je .free
    push ax
    CALL_IMPORT GlobalUnlock
.free:
    push word [result_header]
    CALL_IMPORT GlobalFree
.done:
    ret

; The host window's procedure (far Pascal: hwnd, message, wParam, lParam).
; Windows enters it with the instance's data segment in AX, as for every
; exported window procedure: neither DS nor SS need be the host's own (the
; message may come from a library running on a stack of its own), and two
; instances of the host share this code but not their data.
; Message 0x6009 carries in lParam the far address of a record whose first
; four bytes are the far pointer of the assignment text; the text and the
; record's word at byte 14 are written to the output as an 'A' record.
window_procedure:
    push bp
    mov bp, sp
    push ds
    push si
    push di
    mov ds, ax                      ; Windows passes the instance's data segment in AX
    cmp word [bp + 12], HOST_EXPRESSION_MESSAGE
    jne .default
    les bx, [bp + 6]
    mov ax, es
    or ax, ax
    jz .answer
    mov ax, [es:bx + 14]
    mov [assignment_header + 1], ax
    mov ax, [es:bx]
    mov dx, [es:bx + 2]
    mov [block_pointer], ax
    mov [block_pointer + 2], dx
    mov word [assignment_header + 3], 0
    or dx, dx
    jz .header
    push dx
    push ax
    CALL_IMPORT lstrlen
    mov [assignment_header + 3], ax
.header:
    mov byte [assignment_header], 'A'
    mov dx, assignment_header
    mov cx, 5
    call write_near
    mov cx, [assignment_header + 3]
    jcxz .answer
    push word [output_file]
    push word [block_pointer + 2]
    push word [block_pointer]
    push cx
    CALL_IMPORT _lwrite
.answer:
    mov ax, 1
    xor dx, dx
    jmp .return
.default:
    push word [bp + 14]
    push word [bp + 12]
    push word [bp + 10]
    push word [bp + 8]
    push word [bp + 6]
    CALL_IMPORT DefWindowProc
.return:
    pop di
    pop si
    pop ds
    pop bp
    retf 10

code_end:
relocations:
    dw import_count
%assign i 1
%rep import_count
    db 3, 1
    dw import_site_%[i], import_module_%[i], import_ordinal_%[i]
  %assign i i + 1
%endrep

; ---------------------------------------------------------------------------
; The data segment's layout: offsets within the segment.
absolute 0
                   resb 16
class_name:        resb 19
instance:          resw 1
window:            resw 1
window_parent:     resw 1
library:           resw 1
function:          resd 1
calls_file:        resw 1
output_file:       resw 1
early_code:        resb 1
byte_field:        resb 1
word_field:        resw 1
dword_field:       resd 1
call_header:       resb 2
result_header:     resw 3
assignment_header: resb 5
block_count:       resw 1
blocks:            resw MAX_ARGUMENTS
block_pointer:     resd 1
left_on_stack:     resw 1
last_word:         resw 1
quiet:             resb 1
wait_start:        resd 1
wait_limit:        resd 1
window_class:      resb 26
calls_path:        resb 257
output_path:       resb 257
text_field:        resb 261
data_size:
section .text

    ALIGN_SECTOR
data_segment:
    times 16 db 0                   ; the instance data that InitTask fills
    db 'LessonHost16Window', 0
    times data_size - ($ - data_segment) db 0
data_end:
    ALIGN_SECTOR

