; Sound upload: the main CPU talks to the sound unit's boot program through
; the four ports $2140-$2143, sends a 12-byte sound program to $0200 and
; starts it. The sound program reports $5A on port 0, then answers every
; byte on port 1 with its complement. Work RAM $0000 becomes 1 when the
; main CPU has seen both answers; it stays 0 while any step hangs.
.p816
.smart
.include "init.inc"

DEST = $0200

.segment "CODE"
Reset:
    InitCpu
    sep #$20
    .a8
    stz $0000

    ; The boot program says it is ready with $AA, $BB.
@ready0:
    lda $2140
    cmp #$AA
    bne @ready0
@ready1:
    lda $2141
    cmp #$BB
    bne @ready1

    ; First block: destination, a nonzero byte on port 1, then $CC.
    lda #<DEST
    sta $2142
    lda #>DEST
    sta $2143
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
@started:
    cmp $2140
    bne @started

    ; Each byte on port 1 with its index on port 0; the index comes back.
    ldx #$0000
@next:
    lda Program,x
    sta $2141
    txa
    sta $2140
@echo:
    cmp $2140
    bne @echo
    inx
    cpx #ProgramEnd - Program
    bne @next

    ; Start: the entry address, 0 on port 1, and an index two past the last.
    lda #<DEST
    sta $2142
    lda #>DEST
    sta $2143
    stz $2141
    txa
    inc a
    sta $2140

    ; The program runs: $5A on port 0.
@running:
    lda $2140
    cmp #$5A
    bne @running

    ; It answers $12 with $ED on port 1.
    lda #$12
    sta $2141
@answer:
    lda $2141
    cmp #$ED
    bne @answer

    lda #$01
    sta $0000
Done:
    bra Done

Program:
    .byte $E8, $5A      ; mov a,#$5A
    .byte $C4, $F4      ; mov $F4,a
    .byte $E4, $F5      ; loop: mov a,$F5
    .byte $48, $FF      ; eor a,#$FF
    .byte $C4, $F5      ; mov $F5,a
    .byte $2F, $F8      ; bra loop
ProgramEnd:

.include "header.inc"
