// What the console's file writers share: the battery RAM, saved states, the
// SPC sound file and the cheat file each go to a temporary file beside their
// target, which replaces the target only once it is complete. This unit says
// what that target is, or why there is none, and writes whole files that way.
// File-system work only; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QrxSaveTarget {
    std::string path;     // the file the finished temporary replaces; empty when refused
    std::string refusal;  // why the name is refused, for the writer's message
};

// The target of a save to `name`. A name that does not exist, or a link that
// leads nowhere, is the target itself; a symbolic link to a regular file is
// followed, so the link stays and its target gets the new content. A name
// that exists and is no regular file (a device, a pipe, a directory, or a
// link to one) is refused: a rename over it would replace that node with a
// regular file.
QrxSaveTarget QrxResolveSaveTarget(const std::string& name);

// The message a writer gives for a refused target: what could not be
// written, the name, and the refusal.
std::string QrxRefusedSaveText(const std::string& what, const std::string& name, const QrxSaveTarget& target);

// Writes `bytes` as the file `name` through a temporary beside its target.
// A refused target is reported through the message sink as `what` (the SPC
// sound file, say) and left alone. True when every write, the close and the
// rename succeeded; else the old file stays and no temporary is left.
bool QrxWriteFileReplacing(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& what);
