// The settings profile file (see profile.h).
#include "profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Loads a text profile into memory, answers queries and takes writes there, and puts the whole
// file back on Close. The constructor runs Read, which hands the stream to Parse; Parse and Write
// both fill values_ and order_ together, so every name in order_ has a value. Write sets dirty_
// only when a value is new or differs, and Close then passes Serialise's text to ReplaceFile.
// NameIsValid guards both ways in, so a stored name cannot break the section and key lines that
// Parse splits.
bool NameIsValid(const std::string& name) {
    if (name.empty() || name.front() == '[') return false;
    return name.find_first_of("\r\n]=") == std::string::npos;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool DecodeHex(const std::string& text, std::vector<uint8_t>& out) {
    // Each byte takes two digits, so an odd length is refused before the loop can read past the
    // last one. After a bad digit `out` holds the bytes decoded so far, so it counts only when the
    // result is true.
    if (text.size() % 2 != 0) return false;
    out.clear();
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // The digits "48" give 4 * 16 + 8 = 72.
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// The file a write replaces: a symbolic link is followed to the file it
// names, so the link stays (a link that names nothing is replaced). Empty,
// with `error` set, when the link cannot be resolved.
std::string WriteTarget(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status link = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_symlink(link)) return path;
    if (!std::filesystem::exists(std::filesystem::status(path, ec))) return path;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) {
        error = "cannot follow the link " + path + ": " + ec.message();
        return std::string();
    }
    return resolved.string();
}

// Writes `text` to a fresh temporary file in the directory of the file that
// `path` names, then renames it over that file. The temporary is removed on
// any failure.
bool ReplaceFile(const std::string& name, const std::string& text, std::string& error) {
    const std::string path = WriteTarget(name, error);
    if (path.empty()) return false;
    // The temporary shares the target's directory so that the rename stays within one file system;
    // across two it would fail. mkstemp fills in the X's in place.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file for its owner only, and the rename would carry that mode over to
    // the profile.
    fchmod(fd, 0644);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked, so the next one starts after those taken.
        done += static_cast<size_t>(n);
    }
    // Forces the data out before the rename, so a crash does not leave the profile's name on a
    // file whose contents never arrived.
    if (ok && fsync(fd) != 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        ok = false;
    }
    // The file is closed whether or not the writes worked; `ok` is tested second so that a close
    // failure does not replace an earlier error.
    if (::close(fd) != 0 && ok) {
        error = "cannot close " + temporary + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

}  // namespace

QplatProfile::QplatProfile(std::string path) : path_(std::move(path)) { Read(); }

void QplatProfile::Read() {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path_, ec);
    // Tested before `ec`, which may also be set for a missing file. A link that names nothing
    // lands here too.
    if (status.type() == std::filesystem::file_type::not_found) return;
    if (ec) {
        unreadable_ = ec.message();
    } else if (!std::filesystem::is_regular_file(status)) {
        unreadable_ = "not a regular file";
    } else {
        errno = 0;
        std::ifstream in(path_, std::ios::binary);
        if (in)
            Parse(in);
        else
            unreadable_ = errno != 0 ? std::strerror(errno) : "cannot be opened";
    }
    if (!unreadable_.empty()) {
        // A read can fail after some lines were parsed; part of a profile must not pass for the
        // whole.
        values_.clear();
        order_.clear();
        error_ = "cannot read " + path_ + ": " + unreadable_;
    }
}

void QplatProfile::Parse(std::istream& in) {
    std::string line, application;
    std::vector<uint8_t> value;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            application = line.substr(1, line.size() - 2);
            // A refused section name clears `application`, so the lines below it are skipped
            // rather than joined to the previous section.
            if (!NameIsValid(application)) application.clear();
            continue;
        }
        // Hex digits hold no "=", so the last one ends the key. "a=b=48" gives the key "a=b",
        // which NameIsValid then refuses.
        const size_t equals = line.rfind('=');
        if (application.empty() || equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        if (!NameIsValid(key) || !DecodeHex(line.substr(equals + 1), value)) continue;
        const Name name{application, key};
        // A repeated key keeps its first place in the order and takes its last value.
        if (values_.find(name) == values_.end()) order_.push_back(name);
        values_[name] = value;
    }
    if (in.bad()) unreadable_ = errno != 0 ? std::strerror(errno) : "a read failed";
}

bool QplatProfile::Query(const std::string& application, const std::string& key, std::vector<uint8_t>& value) const {
    const auto found = values_.find({application, key});
    if (found == values_.end()) return false;
    value = found->second;
    return true;
}

bool QplatProfile::Write(const std::string& application, const std::string& key, const void* data, size_t size) {
    if (!NameIsValid(application) || !NameIsValid(key) || (size > 0 && data == nullptr)) return false;
    const Name name{application, key};
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A size of 0 stores an empty value, even with null data; it is written as "key=" and read
    // back as empty.
    std::vector<uint8_t> value(bytes, bytes + size);
    auto found = values_.find(name);
    if (found == values_.end()) {
        order_.push_back(name);
        values_.emplace(name, std::move(value));
        dirty_ = true;
    } else if (found->second != value) {
        found->second = std::move(value);
        dirty_ = true;
    }
    return true;
}

std::string QplatProfile::Serialise() const {
    static const char kHex[] = "0123456789abcdef";
    // Applications in the order first seen, each with its keys in order.
    std::vector<std::string> applications;
    // Keys of one application need not be adjacent in order_: A/x, B/y, A/z come out as [A] with x
    // and z, then [B] with y.
    for (const Name& name : order_)
        if (std::find(applications.begin(), applications.end(), name.first) == applications.end())
            applications.push_back(name.first);
    std::string text;
    for (const std::string& application : applications) {
        text += "[" + application + "]\n";
        for (const Name& name : order_) {
            if (name.first != application) continue;
            text += name.second + "=";
            for (uint8_t byte : values_.at(name)) {
                text += kHex[byte >> 4];
                text += kHex[byte & 15];
            }
            text += "\n";
        }
    }
    return text;
}

bool QplatProfile::Close() {
    if (!dirty_) return true;
    if (!unreadable_.empty()) {
        error_ = "the file could not be read (" + unreadable_ + "), so it is not written over";
        return false;
    }
    // On failure dirty_ stays set, so a later Close tries again.
    if (!ReplaceFile(path_, Serialise(), error_)) return false;
    dirty_ = false;
    return true;
}
