; Frame machine: controller reads. Auto-joypad reading is on; after every
; V-blank NMI the handler waits until the read is done, copies $4218-$421F and
; keeps $4218/$4219 of each frame in a table, then strobes $4016 and reads port
; 1 serially 17 times (16 button bits, then the connected bit).
; Results in work RAM:
;   $0300 frames counted (16-bit)
;   $0310-$0317 $4218-$421F after the last frame's read
;   $0320-$0330 bit 0 of each of the 17 serial $4016 reads of the last frame
;   $0400 + 2 * frame ($4218, $4219) for frames 0-127
.p816
.smart
.include "init.inc"

FRAMES  = $0300
AUTO    = $0310
SERIAL  = $0320
HISTORY = $0400

.segment "CODE"
Reset:
    InitConsole
    stz FRAMES
    ClearWords HISTORY, $0100
    ForcedBlank
    lda #$81
    sta $4200           ; NMI and auto-joypad reading
    WaitForever

Nmi:
    EnterHandler
    sep #$20
    .a8
    lda $4210
@busy:
    lda $4212
    and #$01
    bne @busy
    ldx #$0000
@copy:
    lda $4218,x
    sta AUTO,x
    inx
    cpx #8
    bne @copy
    rep #$20
    .a16
    lda FRAMES
    cmp #128
    bcs @serial
    asl
    tax
    lda $4218
    sta HISTORY,x
@serial:
    sep #$20
    .a8
    lda #$01
    sta $4016
    stz $4016
    ldx #$0000
@bit:
    lda $4016
    and #$01
    sta SERIAL,x
    inx
    cpx #17
    bne @bit
    LeaveHandler FRAMES

.include "header.inc"
