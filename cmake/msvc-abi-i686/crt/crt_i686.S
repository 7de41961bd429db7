# crt_i686.S - x86 pieces of the static part of msvcrt.lib that the kit's x64 stand-in lacks.
        .def    @feat.00; .scl 3; .type 0; .endef
        .globl  @feat.00
        .set    @feat.00, 1              # SafeSEH-compatible: no handlers here

# fs:[__tls_array] holds the thread's TLS slot array (TEB offset 0x2C); code reaches
# __declspec(thread) data through it.
        .globl  __tls_array
        .set    __tls_array, 0x2c

# __chkstk, _alloca_probe: the stack probe for frames over a page. In: eax = bytes to
# allocate. Touches each page from the caller's stack top down, moves esp down by eax and
# returns; keeps ecx (MSVC's x86 probe allocates, unlike the x64 one).
        .text
        .globl  __chkstk
        .globl  __alloca_probe
__chkstk:
__alloca_probe:
        pushl   %ecx
        leal    8(%esp), %ecx            # the caller's esp, before the call
        cmpl    $0x1000, %eax
        jb      2f
1:      subl    $0x1000, %ecx
        testl   %ecx, (%ecx)
        subl    $0x1000, %eax
        cmpl    $0x1000, %eax
        jae     1b
2:      subl    %eax, %ecx
        testl   %ecx, (%ecx)
        movl    %esp, %eax               # eax -> the saved ecx, then the return address
        movl    %ecx, %esp
        movl    (%eax), %ecx
        pushl   4(%eax)
        ret
