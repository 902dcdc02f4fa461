// The targets of the console's file writers and the whole-file writer they
// share (see savefile.h).
#include "savefile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "port.h"

namespace fs = std::filesystem;

namespace {

const char* KindOf(const fs::file_status& status) {
    if (fs::is_directory(status)) return "a directory";
    if (fs::is_fifo(status)) return "a pipe";
    if (fs::is_character_file(status) || fs::is_block_file(status)) return "a device";
    if (fs::is_socket(status)) return "a socket";
    return "a special file";
}

}  // namespace

QrxSaveTarget QrxResolveSaveTarget(const std::string& name) {
    std::error_code ec;
    // This looks at the name itself, not at what a link leads to, so a dangling link still counts
    // as existing here; the second query follows the link and tells the two apart.
    const fs::file_status link = fs::symlink_status(name, ec);
    if (ec || !fs::exists(link)) return {name, {}};
    const fs::file_status final = fs::status(name, ec);
    if (ec || !fs::exists(final)) return {name, {}};  // a dangling link is replaced
    if (!fs::is_regular_file(final))
        return {{}, std::string("it is ") + KindOf(final) + ", not a regular file, and is left as it is"};
    if (!fs::is_symlink(link)) return {name, {}};
    // The canonical path has its links resolved, so the later rename lands on the real file and
    // leaves the link in place.
    const fs::path resolved = fs::canonical(name, ec);
    if (ec) return {{}, "the link cannot be followed (" + ec.message() + ")"};
    return {resolved.string(), {}};
}

std::string QrxRefusedSaveText(const std::string& what, const std::string& name, const QrxSaveTarget& target) {
    return "Cannot write " + what + " \"" + name + "\": " + target.refusal + ".";
}

bool QrxWriteFileReplacing(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& what) {
    if (name.empty()) return false;
    const QrxSaveTarget target = QrxResolveSaveTarget(name);
    if (target.path.empty()) {
        QrxMessage(QRX_MSG_ERROR, QRX_MSGNO_FILE, QrxRefusedSaveText(what, name, target).c_str());
        return false;
    }
    // The rename needs both names on one file system, hence a temporary beside the resolved
    // target. For a link to /data/a.srm it is /data/a.srm.tmp, not a file beside the link.
    const std::string temporary = target.path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // The close stands before the && so that it runs after a short write too. Its result counts
    // because buffered bytes may reach the disk only here.
    ok = std::fclose(out) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(temporary, target.path, ec);
    if (!ok || ec) fs::remove(temporary, ec);
    return ok && !ec;
}
