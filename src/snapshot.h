// Saved states: the whole machine written to a ".qrx" file (a gzip stream of
// tagged blocks, big-endian fields) and restored from one, the imports of the
// older "#!hollix" format and of the foreign "Pyrel" format (snaporig.cpp),
// and the SPC sound file writer. The host's save and load keys call Snapshot
// and QrxLoadSnapshot on the window thread while the emulation-loop mutex is
// held; a host may also load a state once at start-up on the emulation
// thread. Nothing here locks.
//
// Two rules hold for every reader: a file is read and checked whole into a
// staging copy before the running machine is touched, so a bad, cut or hostile
// file leaves the machine, its mute state and its settings as they were; and
// every value that indexes memory is bounded before anything runs. Every
// writer goes through a temporary file that replaces the old one only once
// every write and the close succeeded.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// Reader results.
constexpr int STATE_OK = 1;
constexpr int STATE_WRONG_FORMAT = -1;
constexpr int STATE_WRONG_VERSION = -2;

// One field of a saved-state table: its place in its record, its size (width in
// bytes for an integer, element count for an array) and its kind.
enum : int32_t { FIELD_INTEGER = 0, FIELD_BYTES = 1, FIELD_WORDS = 2, FIELD_DWORDS = 3 };
struct FreezeData {
    int32_t offset;
    int32_t size;
    int32_t type;
};

// Bytes one entry takes in the stream.
int32_t FreezeSize(int32_t size, int32_t type);
// Packs the table's fields of `record` big-endian, in table order, into a
// zero-filled block of `length` bytes; UnpackFields is the mirror. A block
// shorter than the packed fields leaves the missing bytes as zeros.
std::vector<uint8_t> PackFields(const void* record, const std::vector<FreezeData>& table, size_t length);
void UnpackFields(void* record, const std::vector<FreezeData>& table, const std::vector<uint8_t>& block);

// The field tables of the structure blocks, in file order.
const std::vector<FreezeData>& SnapCPU();
const std::vector<FreezeData>& SnapRegisters();
const std::vector<FreezeData>& SnapPPU();
const std::vector<FreezeData>& SnapDMA();
const std::vector<FreezeData>& SnapAPU();
const std::vector<FreezeData>& SnapAPURegisters();
const std::vector<FreezeData>& SnapSoundData();
const std::vector<FreezeData>& SnapSA1();
const std::vector<FreezeData>& SnapSA1Registers();
// The blocks behind those that older readers know: the fixed part of the
// echo line's block, and the DSP-1.
const std::vector<FreezeData>& SnapEcho();
const std::vector<FreezeData>& SnapDSP1();

// Writes the whole machine to the stream; false when a write failed.
bool Freeze(gzFile stream);
// Restores the machine from a stream of the current format.
int Unfreeze(gzFile stream);

// Saves to `fileName` through the host's opener; 1 on success, else 0.
int Snapshot(const char* fileName);
bool QrxFreezeGame(const char* fileName);
// Loads a state of any of the three formats; true when the machine was restored.
bool QrxLoadSnapshot(const char* fileName);
bool QrxUnfreezeGame(const char* fileName);

// The older and the foreign formats (snaporig.cpp): true when the file was of
// that format and the machine was restored from it. Silent when the file is
// not theirs.
bool QrxLoadOrigSnapshot(const char* fileName);
bool QrxUnfreezePyrel(const char* fileName);

// Writes the sound processor as an SPC700 sound file; true when every write
// and the close succeeded.
bool QrxSPCDump(const char* fileName);

// The host openers' shared core. QrxOpenStateFile opens `path` for reading as
// it is, or for writing as a temporary file beside it (a link is followed to
// its target, so the link stays; a name that is no regular file, such as a
// pipe or a device, is refused with a message); QrxFinishStateFile closes the stream and,
// for a written file, renames the temporary over the target when every write
// and the close succeeded, else removes it. False when anything failed.
gzFile QrxOpenStateFile(const std::string& path, bool readOnly);
bool QrxFinishStateFile(gzFile stream);

// Shared by the three readers (snapshot.cpp): the steps after the records
// were filled. RestoreProcessor rebuilds the 65c816's pointers, unpacked
// flags, opcode table and next scan-line event; RepairAfterLoad bounds every
// restored index and rebuilds what no block carries.
void QrxRestoreProcessorAfterLoad();
void QrxRepairAfterLoad();
// Compares a state's image name with the loaded image and warns when they differ.
void QrxCheckStateImageName(const std::string& name);
// The sound processor's pointers and flags from its restored registers, and
// the sound processor switched on.
void QrxRestoreSoundProcessorAfterLoad();
// The picture unit's derived state after its record was filled.
void QrxRestorePictureAfterLoad();
