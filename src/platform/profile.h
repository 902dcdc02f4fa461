// The settings profile: the stand-in for the system's profile files of
// applications holding keys holding binary values.
//
// On disk it is a small text file of our own:
//
//   [Application name]
//   Key name=48656c6c6f
//
// one section per application, one line per key, each value hex-encoded with
// exactly the bytes it was written with. Lines that do not parse are skipped
// (and kept out of the next write). Opening reads the whole file; writes change
// the copy in memory; closing writes the file back when something changed,
// to a temporary file beside it that is then renamed over it, so a failed
// write leaves the old profile whole. A profile that is a symbolic link is
// written through it: the temporary goes beside the file the link names, so
// the link stays. A file that exists but could not be read is never written
// over: what it holds is unknown, and a fresh file would lose it.
//
// Used by the front end's settings load and save, on whichever thread runs them;
// a profile object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QplatProfile {
public:
    // Reads `path` when it exists. A missing file is an empty profile; a file
    // that exists but cannot be read (nor is a regular file) leaves the
    // profile empty and sets `error`.
    explicit QplatProfile(std::string path);

    // The stored value of a key, or false when it has none.
    bool Query(const std::string& application, const std::string& key, std::vector<uint8_t>& value) const;
    // Stores a value (names may not be empty, nor hold a line end, "[" at the
    // start, "]" or "="); false when a name is refused.
    bool Write(const std::string& application, const std::string& key, const void* data, size_t size);

    // Writes the file back when anything was written. False, with `error`
    // set, when the file could not be read when the profile was opened, or
    // when the temporary file cannot be written or renamed.
    bool Close();

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    using Name = std::pair<std::string, std::string>;
    std::string path_;
    std::string error_;
    // Applications and keys in the order they were first seen or written.
    std::vector<Name> order_;
    std::map<Name, std::vector<uint8_t>> values_;
    bool dirty_ = false;
    // Why a file that exists could not be read; empty when it was read (or
    // is missing).
    std::string unreadable_;

    void Read();
    void Parse(std::istream& in);
    std::string Serialise() const;
};
