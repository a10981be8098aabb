# The smallest entry point a linker accepts: the fixtures are never run.
    .text
    .globl _start
_start:
    ret
