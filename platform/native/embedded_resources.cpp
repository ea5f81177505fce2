// The .res image that windres made of a library's .rc file, embedded byte
// for byte in the allocatable section ".rsrc", where FindResourceA looks
// for it. Nothing refers to the bytes by name: the section is found from
// the module's section headers.
#ifndef LESSON_RESOURCE_FILE
#error "LESSON_RESOURCE_FILE must name the .res file to embed"
#endif

asm(".pushsection .rsrc,\"a\"\n"
    ".balign 4\n"
    ".incbin \"" LESSON_RESOURCE_FILE
    "\"\n"
    ".popsection\n");
