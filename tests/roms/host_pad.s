; Host test program: logs the automatic joypad words of every frame.
; Auto-joypad reading is on; a V-timer IRQ at line 240, well after the
; frame's automatic read (which starts at V-blank), counts the frame and
; stores what $4218 (pad 1) and $421A (pad 2) hold, so each entry is the
; read of its own frame.
; Results in work RAM:
;   $0300        IRQs counted (16-bit)
;   $0400 + 4n   pad 1 word at IRQ number n (n = 1 for the first IRQ), n < 128
;   $0402 + 4n   pad 2 word at the same IRQ
.p816
.smart
.include "init.inc"

COUNT = $0300
LOG   = $0400

.segment "CODE"
Reset:
    InitConsole
    stz COUNT
    ClearWords LOG, $0200
    ForcedBlank         ; the picture stays blank
    SetVTimer 240       ; V-timer line 240
    lda #$21
    sta $4200           ; V-timer IRQ and auto-joypad reading
    cli
    WaitForever

Irq:
    EnterHandler
    inc COUNT
    lda COUNT
    cmp #128
    bcs @done
    asl
    asl
    tax
    lda $4218
    sta LOG,x
    lda $421A
    sta LOG+2,x
@done:
    sep #$20
    .a8
    lda $4211           ; acknowledge the IRQ
    LeaveHandler

.include "header.inc"
