; Frame machine: scan lines per frame. The H timer alone (dot 100) raises an
; IRQ on every line; the NMI handler stores how many IRQs came since the last
; NMI, so each entry is the number of lines of one frame (263 NTSC, 313 PAL).
; Results in work RAM:
;   $0300 frames counted (16-bit)
;   $0310 + 2 * (frame AND 15): lines of that frame (16-bit)
.p816
.smart
.include "init.inc"

FRAMES     = $0300
LINE_COUNT = $0302
LAST_COUNT = $0304
LINES      = $0310

.segment "CODE"
Reset:
    InitConsole
    stz FRAMES
    stz LINE_COUNT
    stz LAST_COUNT
    ClearWords LINES, 32
    ForcedBlank
    SetHTimer 100       ; H-IRQ dot 100
    lda #$90
    sta $4200           ; NMI and H-timer IRQ
    cli
    WaitForever

Nmi:
    EnterHandler
    lda FRAMES
    and #$000F
    asl
    tax
    lda LINE_COUNT
    sec
    sbc LAST_COUNT
    sta LINES,x
    lda LINE_COUNT
    sta LAST_COUNT
    inc FRAMES
    sep #$20
    .a8
    lda $4210
    LeaveHandler

Irq:
    EnterHandlerA
    inc LINE_COUNT
    sep #$20
    .a8
    lda $4211
    LeaveHandlerA

.include "header.inc"
