/* A tiny-model .COM: DOS loads the file at offset 0x100 of one segment,
   behind the program segment prefix, and starts it at its first byte with
   every segment register on that segment. Code, data, the zeroed data and
   the stack all share those 64 KiB; the stack runs down from the top of
   the memory block, which start.cc checks holds them all. */
ENTRY(_start)

/* What the stack may take below the block's top. */
STACK_SIZE = 0x1800;
SEGMENT_END = 0x10000;

/* The program segment prefix's command tail, ahead of the program. */
quipstowCommandTail = 0x80;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  /* The memory the program needs from the start of its segment on, in
     paragraphs of 16 bytes. */
  __memory_paragraphs = (__bss_end + STACK_SIZE + 15) / 16;
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) *(.fini_array*) }
}

ASSERT(__bss_end + STACK_SIZE <= SEGMENT_END,
       "code, data and buffers leave the stack too little of the segment")
