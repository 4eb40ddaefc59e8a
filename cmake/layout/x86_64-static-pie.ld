/* The x86-64 static PIE laid out for the fewest pages touched at start, for
   lld (-z rodynamic). Three loaded segments, where a default layout has four:
     headers   read-only: the ELF and program headers, the relocations,
               .dynamic (which self-relocation only reads) and rodata;
     text      the code, on pages of its own (separate code);
     data      writable: the RELRO range first, ending on a page boundary so
               that the program can make it read-only after relocation,
               then the data and bss. */
PHDRS
{
  headers PT_LOAD FILEHDR PHDRS FLAGS(4);
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC FLAGS(4);
  relro PT_GNU_RELRO FLAGS(4);
  stack PT_GNU_STACK FLAGS(6);
}

SECTIONS
{
  . = SIZEOF_HEADERS;
  .hash : { *(.hash) } :headers
  .gnu.hash : { *(.gnu.hash) }
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .rela.dyn : { *(.rela.*) }
  .rodata : { *(.rodata .rodata.*) }
  .eh_frame : { KEEP(*(.eh_frame)) }
  .dynamic : { *(.dynamic) } :headers :dynamic

  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .init : { KEEP(*(SORT_NONE(.init))) } :text
  .plt : { *(.plt) *(.iplt) }
  .text : { *(.text.unlikely .text.*_unlikely .text.unlikely.*) *(.text.startup .text.startup.*) *(.text.hot .text.hot.*) *(.text .text.*) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }

  . = ALIGN(CONSTANT(MAXPAGESIZE));
  .init_array : {
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
  } :data :relro
  .fini_array : {
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*) SORT_BY_INIT_PRIORITY(.dtors.*)))
    KEEP(*(.fini_array .dtors))
  }
  .data.rel.ro : { *(.data.rel.ro.local* .data.rel.ro .data.rel.ro.*) }
  .got : { *(.got) *(.igot) }
  .got.plt : { *(.got.plt) *(.igot.plt) }
  . = DATA_SEGMENT_RELRO_END(0, .);
  .data : { *(.data .data.*) *(.tm_clone_table) } :data
  .bss : { *(.bss .bss.*) *(COMMON) }
}
