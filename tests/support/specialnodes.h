// Names that exist and are no regular file, for the tests of the writers that
// must leave them alone: a pipe, a directory, a link to the pipe and, where
// this process may make one, a device node that works as /dev/null does. The
// system's /dev is never used, so a writer at fault damages nothing.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qrxtest {

struct SpecialNode {
    std::string what;
    std::string path;
    std::filesystem::file_type type;  // what the name itself is (a link for the link)
    std::string refusal;              // the words of the refusal that names its kind
};

// Makes the nodes fresh in `dir`, named after their kind with `suffix`.
inline std::vector<SpecialNode> MakeSpecialNodes(const std::string& dir, const std::string& suffix = "") {
    namespace fs = std::filesystem;
    std::vector<SpecialNode> nodes;
    const std::string pipe = dir + "/pipe" + suffix;
    if (mkfifo(pipe.c_str(), 0600) == 0) {
        nodes.push_back({"a pipe", pipe, fs::file_type::fifo, "it is a pipe"});
        const std::string link = dir + "/link" + suffix;
        fs::create_symlink(pipe, link);
        nodes.push_back({"a link to a pipe", link, fs::file_type::symlink, "it is a pipe"});
    }
    const std::string directory = dir + "/directory" + suffix;
    fs::create_directories(directory + "/inside");
    nodes.push_back({"a directory", directory, fs::file_type::directory, "it is a directory"});
    const std::string device = dir + "/device" + suffix;
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        nodes.push_back({"a device", device, fs::file_type::character, "it is a device"});
    return nodes;
}

// The node is there as it was made: not replaced by a file, a link still
// leading to its pipe, a directory with what it held.
inline bool StillThere(const SpecialNode& node) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::symlink_status(node.path, ec).type() != node.type) return false;
    if (node.type == fs::file_type::symlink) return fs::is_fifo(fs::status(node.path, ec));
    if (node.type == fs::file_type::directory) return fs::is_directory(node.path + "/inside", ec);
    return true;
}

}  // namespace qrxtest
