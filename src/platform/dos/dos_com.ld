/* A tiny-model .COM: DOS loads the file at offset 0x100 of one segment,
   behind the program segment prefix, and starts it at its first byte with
   every segment register on that segment and the stack at its top. Code,
   data, the zeroed data and the stack all share those 64 KiB. */
ENTRY(_start)

/* What the stack may take below the segment's top. */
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
  __stack_floor = SEGMENT_END - STACK_SIZE;
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) *(.fini_array*) }
}

ASSERT(__bss_end <= __stack_floor,
       "code, data and buffers leave the stack too little of the segment")
