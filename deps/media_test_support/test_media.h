// Media fixtures for the engine's tests, made with the ffmpeg tool on first
// use and shared between test processes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cvn::mp4repair::testing {

// A folder of the test tree's temporary space, created on first use.
std::string TestDir();
// A path in TestDir() no other test process uses: `stem` with the process
// and a per-process count (no extension when it is empty).
std::string ScratchPath(const std::string& stem, const std::string& extension);

// Runs a shell command; its standard output goes to `output` when given.
int Run(const std::string& command, std::string* output = nullptr);

// The file that `ffmpeg <arguments> <file>` makes, with the given extension.
// Made once (under a lock) and reused while the arguments stay the same.
std::string Media(const std::string& arguments, const std::string& extension);

// A copy of `source` changed by `make`, made once under a lock like Media.
std::string Derived(const std::string& source, const std::string& tag,
                    const std::function<void(const std::string& path)>& make);

// Copies a repaired file to the folder SALVORA_REPAIRED_DIR names, as
// `name`, when it is set: outputs of two builds compared byte for byte.
void KeepRepaired(const std::string& path, const std::string& name);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Top-level boxes of a file's bytes, read independently of the engine.
struct Box {
  std::string type;
  int64_t offset = 0;
  int64_t size = 0;
};
std::vector<Box> TopLevelBoxes(const std::vector<uint8_t>& bytes);
const Box* FindBox(const std::vector<Box>& boxes, const std::string& type);
// The boxes of one type among the children of `parent` (whose header is
// `header` bytes long), or among the top-level boxes when `parent` is null.
std::vector<Box> ChildBoxes(const std::vector<uint8_t>& bytes, const Box* parent,
                            const std::string& type, int64_t header = 8);

}  // namespace cvn::mp4repair::testing
