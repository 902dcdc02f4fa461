; Cheat test program: every frame, at line 100 (well before the frame end,
; where the cheats are written), a V-timer IRQ writes $00 to $7E:1234,
; copies the byte at $00:8000 (the program's first instruction) to $7E:0100
; and counts the frame at $7E:0102. A cheat on $7E1234 shows in a dump taken
; after a frame only because the frame end writes it after the program's
; store; a cheat on $00:8000 patches the image, which the copy shows.
.p816
.smart
.include "init.inc"

FORCED  = $7E1234
COPY    = $7E0100
FRAMES  = $0102

.segment "CODE"
Reset:
    InitConsole
    stz FRAMES
    ForcedBlank
    SetVTimer 100
    lda #$20
    sta $4200           ; V-timer IRQ
    cli
    WaitForever

Irq:
    EnterHandler
    sep #$20
    .a8
    lda #$00
    sta f:FORCED
    lda f:$008000
    sta f:COPY
    lda $4211           ; acknowledge the IRQ
    LeaveHandler FRAMES

.include "header.inc"
