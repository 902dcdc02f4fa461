// Helpers shared by the test suites: where the built test programs and the
// independent test data live, reading whole files, and running qrx-run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrxtest {

// build/roms/NAME.sfc, assembled from tests/roms/NAME.s.
std::string RomPath(const std::string& name);
// ../shared/SUB relative to the project root; empty when the folder is absent.
std::string SharedPath(const std::string& sub);
// A fresh, empty directory under the build tree for one test's files, named
// after NAME and the running test case.
std::string ScratchDir(const std::string& name);

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);

// Runs build/qrx-run with the arguments (no shell), captures standard error
// into *err when given, and returns its exit status (-1 when it did not exit).
int RunQrx(const std::vector<std::string>& args, std::string* err = nullptr);

}  // namespace qrxtest
