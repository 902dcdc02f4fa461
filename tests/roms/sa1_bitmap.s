; The SA-1's bitmap views of BW-RAM, written and read by the SA-1.
;   2 bits a pixel: pixels 0-15 of banks $60-$6F get the values 0-15 (each
;   keeps its low 2 bits); pixel $40001 ($64:0001, the view wraps at 64 KB)
;   gets 2; pixels 0-15 are read back into I-RAM $000-$00F.
;   4 bits a pixel: pixels $100-$10F ($60:0100) get 15-0; read back into I-RAM
;   $010-$01F.
;   The window view ($2225 = $81: BW-RAM from $800), 4 bits a pixel: $6000-$6007
;   get 1-8; $6000-$6007 read back into I-RAM $020-$027.
; The main CPU copies I-RAM $000-$0FF to $7E:2000 and BW-RAM $000-$FFF to
; $7E:3000, then sets $7E:0000 to $5A.
.p816
.smart
.include "init.inc"
.define TITLE "QUORIX SA-1 BITMAP   "
.include "sa1.inc"

.segment "CODE"
Reset:
    RunSa1 Sa1Main
    CopyToWram $003000, $2000, $100
    CopyToWram $400000, $3000, $1000
    Finish

.a8
.i8
Sa1Main:
    InitSa1
    lda #$80
    sta $223F                   ; 2 bits a pixel
    ldx #$00
:
    txa
    sta $600000,x
    inx
    cpx #16
    bne :-
    lda #$02
    sta $640001
    ldx #$00
:
    lda $600000,x
    sta $0000,x
    inx
    cpx #16
    bne :-

    stz $223F                   ; 4 bits a pixel
    ldx #$00
:
    txa
    eor #$0F
    sta $600100,x
    inx
    cpx #16
    bne :-
    ldx #$00
:
    lda $600100,x
    sta $0010,x
    inx
    cpx #16
    bne :-

    lda #$81
    sta $2225                   ; the window's bitmap view from BW-RAM $800
    ldx #$00
:
    txa
    inc a
    sta $6000,x
    inx
    cpx #8
    bne :-
    ldx #$00
:
    lda $6000,x
    sta $0020,x
    inx
    cpx #8
    bne :-
    Sa1Done

.include "header.inc"
