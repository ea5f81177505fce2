; A 16-bit Windows program that drives ODBC.DLL through one statement and
; writes what every call returned, one line per call, to a file:
;   odbccall.exe <output file> <data source> <statement file>
; The statement is the whole content of its file (at most 4,000 bytes).
; It connects to the data source with no user name and no password (null
; pointers, so that their translation is used too), runs the statement,
; describes and fetches every column as text (in pieces of at most 15
; bytes, so that truncation is seen), then frees all handles. After every
; call that does not succeed plainly it writes SQLError's records.
;
; Assembled with ODBC_AT_RUN_TIME defined, the program (ODBCLOAD.EXE) does
; not import ODBC: it loads ODBC.DLL with LoadLibrary, finds each function
; with GetProcAddress by its name, runs the same calls, frees ODBC.DLL with
; FreeLibrary (which runs its WEP), and does all of it a second time, so
; that a module loaded again after its WEP is seen to work too. Each round
; begins with the line "LoadLibrary 1" and ends with "FreeLibrary".
;
; Every import is called through a far pointer in the data segment, which
; the loader fills in (or, for ODBC at run time, GetProcAddress).

cpu 386
bits 16

%include "ne16.inc"

kMaxLine equ 1024
kMaxCommand equ 600
kMaxStatement equ 4000
kPieceSize equ 16
kMaxRows equ 32
kMaxColumns equ 16
kMaxPieces equ 64
kMaxErrors equ 8

section .data

; The import slots: name, module, ordinal. At run time an ODBC slot is
; followed by the offset of the function's name, for GetProcAddress.
%macro IMPORT_SLOT 3
%ifdef ODBC_AT_RUN_TIME
  %ifidn %2,"ODBC"
far%1: dw 0, 0
  dw %%name
  [section .rodata]
%%name: db %str(%1), 0
  __SECT__
  %else
far%1: dw 0xFFFF, 0
  NE_FIXUP 2, 1, far%1, %3, %2
  %endif
%else
far%1: dw 0xFFFF, 0
  NE_FIXUP 2, 1, far%1, %3, %2
%endif
%endmacro
%ifdef ODBC_AT_RUN_TIME
IMPORT_SLOT GetProcAddress, "KERNEL", 50
IMPORT_SLOT LoadLibrary, "KERNEL", 95
IMPORT_SLOT FreeLibrary, "KERNEL", 96
%endif
IMPORT_SLOT _lclose, "KERNEL", 81
IMPORT_SLOT _lread, "KERNEL", 82
IMPORT_SLOT _lcreat, "KERNEL", 83
IMPORT_SLOT _lopen, "KERNEL", 85
IMPORT_SLOT _lwrite, "KERNEL", 86
odbcSlots:
IMPORT_SLOT SQLAllocConnect, "ODBC", 1
IMPORT_SLOT SQLAllocEnv, "ODBC", 2
IMPORT_SLOT SQLAllocStmt, "ODBC", 3
IMPORT_SLOT SQLConnect, "ODBC", 7
IMPORT_SLOT SQLDescribeCol, "ODBC", 8
IMPORT_SLOT SQLDisconnect, "ODBC", 9
IMPORT_SLOT SQLError, "ODBC", 10
IMPORT_SLOT SQLExecDirect, "ODBC", 11
IMPORT_SLOT SQLFetch, "ODBC", 13
IMPORT_SLOT SQLFreeConnect, "ODBC", 14
IMPORT_SLOT SQLFreeEnv, "ODBC", 15
IMPORT_SLOT SQLFreeStmt, "ODBC", 16
IMPORT_SLOT SQLNumResultCols, "ODBC", 18
IMPORT_SLOT SQLTransact, "ODBC", 23
IMPORT_SLOT SQLGetData, "ODBC", 43
IMPORT_SLOT SQLMoreResults, "ODBC", 61
odbcSlotsEnd:
%ifdef ODBC_AT_RUN_TIME
libraryName: db "ODBC.DLL", 0
%endif

align 4
environment: dd 0
connection: dd 0
handleStatement: dd 0
errorEnvironment: dd 0
errorConnection: dd 0
errorStatement: dd 0
nativeError: dd 0
columnSize: dd 0
indicator: dd 0
outputPath: dw 0
dataSource: dw 0
statementPath: dw 0
outputFile: dw 0
library: dw 0
round: dw 0
statementFile: dw 0
lastResult: dw 0
connectResult: dw 0
fetchResult: dw 0
dataResult: dw 0
errorResult: dw 0
errorCount: dw 0
columnCount: dw 0
column: dw 0
rowCount: dw 0
pieceCount: dw 0
columnNameLength: dw 0
sqlType: dw 0
decimalDigits: dw 0
nullable: dw 0
errorMessageLength: dw 0
lineLength: dw 0

section .bss
sqlState: resb 8
columnName: resb 72
piece: resb kPieceSize+2
errorMessage: resb 520
commandLine: resb kMaxCommand+2
statementText: resb kMaxStatement+2
line: resb kMaxLine

; LOG_TEXT "text": adds the text to the line.
%macro LOG_TEXT 1
  [section .data]
%%text: db %1, 0
  __SECT__
  mov si, %%text
  call LogString
%endmacro

; LOG_WORD variable, LOG_DWORD variable: a space and the variable's value.
%macro LOG_WORD 1
  LOG_TEXT " "
  mov ax, [%1]
  call LogNumber
%endmacro
%macro LOG_DWORD 1
  LOG_TEXT " "
  mov eax, [%1]
  call LogLong
%endmacro

; LOG_RC "name" [, word variable [, handle variable]]: the line "name result
; [value] [handle]" for the result in AX, which is kept in lastResult and
; left in AX. A handle is written as 1 when it is set and 0 when it is null:
; its value differs from run to run.
%macro LOG_RC 1-3
  mov [lastResult], ax
  call LogStart
  LOG_TEXT %1
  LOG_TEXT " "
  mov ax, [lastResult]
  call LogNumber
  %ifnempty %2
    LOG_WORD %2
  %endif
  %if %0 > 2
    LOG_TEXT " "
    mov ax, [%3]
    or ax, [%3+2]
    neg ax
    sbb ax, ax
    neg ax
    call LogNumber
  %endif
  call LogEnd
  mov ax, [lastResult]
%endmacro

section .text

; The C++-style main of the glue's program entry, which has started the
; task: NeMain(instance, previous, commandLine, show), each argument a
; dword behind the 32-bit return address. DS = SS = DGROUP. It ends the
; task itself.
global NeMain
NeMain:
  les bx, [esp+12]
  ; The command tail at ES:BX, ended by a carriage return or a 0.
  mov si, bx
  mov di, commandLine
  mov cx, kMaxCommand
.copy:
  mov al, [es:si]
  cmp al, 0x0D
  je .copied
  or al, al
  jz .copied
  mov [di], al
  inc si
  inc di
  loop .copy
.copied:
  mov byte [di], 0
  mov si, commandLine
  call NextWord
  mov [outputPath], ax
  call NextWord
  mov [dataSource], ax
  call NextWord
  mov [statementPath], ax
  ; _lcreat(path, 0)
  push ds
  push word [outputPath]
  push word 0
  call far [far_lcreat]
  cmp ax, -1
  je Exit
  mov [outputFile], ax
  ; The statement: _lopen(path, OF_READ), _lread, _lclose.
  push ds
  push word [statementPath]
  push word 0
  call far [far_lopen]
  cmp ax, -1
  je Exit
  mov [statementFile], ax
  push ax
  push ds
  push word statementText
  push word kMaxStatement
  call far [far_lread]
  cmp ax, -1
  jne .read
  xor ax, ax
.read:
  mov bx, ax
  mov byte [statementText+bx], 0
  push word [statementFile]
  call far [far_lclose]

%ifdef ODBC_AT_RUN_TIME
  mov word [round], 0
.round:
  inc word [round]
  ; LoadLibrary("ODBC.DLL") gives an instance handle above 32.
  push ds
  push word libraryName
  call far [farLoadLibrary]
  mov [library], ax
  cmp ax, 32
  seta al
  movzx ax, al
  LOG_RC "LoadLibrary"
  cmp ax, 0
  je Close
  mov si, odbcSlots
.resolve:
  cmp si, odbcSlotsEnd
  jae .resolved
  push si
  push word [library]
  push ds
  push word [si+4]
  call far [farGetProcAddress]
  pop si
  mov [si], ax
  mov [si+2], dx
  or ax, dx
  jnz .found
  call LogStart
  LOG_TEXT "GetProcAddress "
  mov si, [si+4]
  call LogString
  LOG_TEXT " 0"
  call LogEnd
  jmp Close
.found:
  add si, 6
  jmp .resolve
.resolved:
  call RunStatement
  push word [library]
  call far [farFreeLibrary]
  call LogStart
  LOG_TEXT "FreeLibrary"
  call LogEnd
  cmp word [round], 2
  jb .round
%else
  call RunStatement
%endif
Close:
  push word [outputFile]
  call far [far_lclose]
Exit:
  mov ax, 0x4C00
  int 0x21

; RunStatement: the calls from SQLAllocEnv to SQLFreeEnv, each written.
RunStatement:
  mov dword [environment], -1
  push ds
  push word environment
  call far [farSQLAllocEnv]
  LOG_RC "SQLAllocEnv", , environment
  cmp ax, 0
  jne .end

  mov dword [connection], -1
  push dword [environment]
  push ds
  push word connection
  call far [farSQLAllocConnect]
  LOG_RC "SQLAllocConnect", , connection
  call ErrorsOfEnvironment

  push dword [connection]
  push ds
  push word [dataSource]
  push word -3                  ; SQL_NTS
  push dword 0
  push word 0
  push dword 0
  push word 0
  call far [farSQLConnect]
  LOG_RC "SQLConnect"
  mov [connectResult], ax
  call ErrorsOfConnection
  mov ax, [connectResult]
  cmp ax, 0
  je .connected
  cmp ax, 1
  jne .freeConnection
.connected:
  mov dword [handleStatement], -1
  push dword [connection]
  push ds
  push word handleStatement
  call far [farSQLAllocStmt]
  LOG_RC "SQLAllocStmt", , handleStatement
  call ErrorsOfConnection

  push dword [handleStatement]
  push ds
  push word statementText
  push dword -3                 ; SQL_NTS
  call far [farSQLExecDirect]
  LOG_RC "SQLExecDirect"
  call ErrorsOfStatement

  push dword [handleStatement]
  push ds
  push word columnCount
  call far [farSQLNumResultCols]
  LOG_RC "SQLNumResultCols", columnCount
  call ErrorsOfStatement
  cmp word [columnCount], kMaxColumns
  jbe .describe
  mov word [columnCount], kMaxColumns
.describe:
  mov word [column], 1
.nextDescription:
  mov ax, [column]
  cmp ax, [columnCount]
  ja .fetch
  push dword [handleStatement]
  push word [column]
  push ds
  push word columnName
  push word 64
  push ds
  push word columnNameLength
  push ds
  push word sqlType
  push ds
  push word columnSize
  push ds
  push word decimalDigits
  push ds
  push word nullable
  call far [farSQLDescribeCol]
  mov [lastResult], ax
  call LogStart
  LOG_TEXT "SQLDescribeCol "
  mov ax, [lastResult]
  call LogNumber
  LOG_WORD column
  LOG_TEXT " "
  mov si, columnName
  call LogString
  LOG_WORD columnNameLength
  LOG_WORD sqlType
  LOG_DWORD columnSize
  LOG_WORD decimalDigits
  LOG_WORD nullable
  call LogEnd
  call ErrorsOfStatement
  inc word [column]
  jmp .nextDescription

.fetch:
  mov word [rowCount], 0
.nextRow:
  cmp word [rowCount], kMaxRows
  jae .rowsDone
  inc word [rowCount]
  push dword [handleStatement]
  call far [farSQLFetch]
  LOG_RC "SQLFetch"
  mov [fetchResult], ax
  call ErrorsOfStatement
  mov ax, [fetchResult]
  cmp ax, 0
  je .fetched
  cmp ax, 1
  jne .rowsDone
.fetched:
  mov word [column], 1
.nextColumn:
  mov ax, [column]
  cmp ax, [columnCount]
  ja .nextRow
  mov word [pieceCount], 0
.nextPiece:
  cmp word [pieceCount], kMaxPieces
  jae .columnDone
  inc word [pieceCount]
  push dword [handleStatement]
  push word [column]
  push word 1                   ; SQL_C_CHAR
  push ds
  push word piece
  push dword kPieceSize
  push ds
  push word indicator
  call far [farSQLGetData]
  mov [dataResult], ax
  mov [lastResult], ax
  call LogStart
  LOG_TEXT "SQLGetData "
  mov ax, [dataResult]
  call LogNumber
  LOG_WORD column
  LOG_DWORD indicator
  mov ax, [dataResult]
  cmp ax, 0
  je .text
  cmp ax, 1
  jne .noText
.text:
  cmp dword [indicator], -1
  je .noText
  LOG_TEXT " "
  mov si, piece
  call LogString
.noText:
  call LogEnd
  call ErrorsOfStatement
  cmp word [dataResult], 1
  je .nextPiece
.columnDone:
  inc word [column]
  jmp .nextColumn
.rowsDone:
  push dword [handleStatement]
  call far [farSQLMoreResults]
  LOG_RC "SQLMoreResults"
  call ErrorsOfStatement

  push dword [handleStatement]
  push word 1                   ; SQL_DROP
  call far [farSQLFreeStmt]
  LOG_RC "SQLFreeStmt"

  push dword [environment]
  push dword [connection]
  push word 0                   ; SQL_COMMIT
  call far [farSQLTransact]
  LOG_RC "SQLTransact"
  call ErrorsOfConnection

  push dword [connection]
  call far [farSQLDisconnect]
  LOG_RC "SQLDisconnect"
  call ErrorsOfConnection

.freeConnection:
  push dword [connection]
  call far [farSQLFreeConnect]
  LOG_RC "SQLFreeConnect"
  push dword [environment]
  call far [farSQLFreeEnv]
  LOG_RC "SQLFreeEnv"
.end:
  ret

; NextWord: SI at text; returns in AX the start of the next word, which is
; ended with a 0, and SI after it.
NextWord:
  call SkipSpaces
  mov ax, si
.scan:
  cmp byte [si], 0
  je .end
  cmp byte [si], ' '
  je .cut
  inc si
  jmp .scan
.cut:
  mov byte [si], 0
  inc si
.end:
  ret

SkipSpaces:
  cmp byte [si], ' '
  jne .done
  inc si
  jmp SkipSpaces
.done:
  ret

; The error records after a call with the result in lastResult: none after
; SQL_SUCCESS and SQL_NO_DATA_FOUND.
ErrorsOfEnvironment:
  mov eax, 0
  mov ebx, 0
  mov ecx, [environment]
  jmp Errors
ErrorsOfConnection:
  mov eax, 0
  mov ebx, [connection]
  mov ecx, [environment]
  jmp Errors
ErrorsOfStatement:
  mov eax, [handleStatement]
  mov ebx, [connection]
  mov ecx, [environment]
Errors:
  cmp word [lastResult], 0
  je .done
  cmp word [lastResult], 100
  je .done
  mov [errorStatement], eax
  mov [errorConnection], ebx
  mov [errorEnvironment], ecx
  mov word [errorCount], 0
.next:
  cmp word [errorCount], kMaxErrors
  jae .done
  inc word [errorCount]
  push dword [errorEnvironment]
  push dword [errorConnection]
  push dword [errorStatement]
  push ds
  push word sqlState
  push ds
  push word nativeError
  push ds
  push word errorMessage
  push word 512
  push ds
  push word errorMessageLength
  call far [farSQLError]
  cmp ax, 0
  je .record
  cmp ax, 1
  jne .done
.record:
  mov [errorResult], ax
  call LogStart
  LOG_TEXT "SQLError "
  mov ax, [errorResult]
  call LogNumber
  LOG_TEXT " "
  mov si, sqlState
  call LogString
  LOG_DWORD nativeError
  LOG_WORD errorMessageLength
  LOG_TEXT " "
  mov si, errorMessage
  call LogString
  call LogEnd
  jmp .next
.done:
  ret

; The line being written: LogStart empties it, the Log* helpers add to it
; (never beyond its size), LogEnd ends it with CR LF and writes it.
LogStart:
  mov word [lineLength], 0
  ret

; LogChar: AL at the line's end.
LogChar:
  mov bx, [lineLength]
  cmp bx, kMaxLine-2
  jae .full
  mov [line+bx], al
  inc word [lineLength]
.full:
  ret

; LogString: the 0-ended text at SI.
LogString:
  mov cx, kMaxLine
.next:
  lodsb
  or al, al
  jz .done
  call LogChar
  loop .next
.done:
  ret

; LogNumber: AX as a signed decimal; LogLong: EAX.
LogNumber:
  movsx eax, ax
LogLong:
  or eax, eax
  jns .positive
  push eax
  mov al, '-'
  call LogChar
  pop eax
  neg eax
.positive:
  xor cx, cx
  mov ebx, 10
.divide:
  xor edx, edx
  div ebx
  push dx
  inc cx
  or eax, eax
  jnz .divide
.digits:
  pop ax
  add al, '0'
  push cx
  call LogChar
  pop cx
  loop .digits
  ret

LogEnd:
  mov al, 13
  call LogChar
  mov al, 10
  call LogChar
  push word [outputFile]
  push ds
  push word line
  push word [lineLength]
  call far [far_lwrite]
  ret

