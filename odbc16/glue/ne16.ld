/* Links the objects of one 16-bit module (g++ -m16 and nasm -f elf32) into
   the ELF file that tools/ne_writer turns into an NE module: the code
   segment and the data segment each start at address 0, as the near
   pointers of the C++ code are offsets in their segment. The first 16 bytes
   of the data segment are Windows' own (the local heap and the task's
   stack bounds are noted there), so the module's data starts behind them. */
OUTPUT_FORMAT("elf32-i386")
SECTIONS
{
  .text16 0 : { *(.text.ne_entry) *(.text .text.*) }
  .data16 0 : {
    . = 16;
    *(.rodata .rodata.*) *(.data .data.*)
  }
  .bss16 ADDR(.data16) + SIZEOF(.data16) (NOLOAD) : { *(.bss .bss.*) *(COMMON) }
  .nefix 0 (INFO) : { KEEP(*(.nefix)) }
  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame*) *(.group)
    *(.got) *(.got.plt) *(.igot.plt) *(.iplt) *(.plt) *(.rel.*) *(.interp) *(.dynamic) *(.dynsym) *(.dynstr) *(.hash) *(.gnu.hash)
  }
}
