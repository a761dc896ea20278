/*
 * Plays the worker's part in the tests, steered by a script word on the command line. Some scripts
 * write a doctored archive and leave; the others walk through the tasks, storing the state before
 * each one, and may crash or hang at a chosen index. The exit code is 0 for a finished run, 222
 * for a failed store and 223 for too few arguments. A separate mode lists the descriptors the
 * process has open.
 */
#include "fake_worker.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "awl/file_util.h"
#include "hwaccel_probe/probe_archive.h"

namespace probe_test {
namespace {

using nlohmann::json;

// A file the worker lies with: valid JSON of a new archive, then edited.
void WriteLie(cvn::ProbeArchive& archive, const std::string& script) {
  std::string text = archive.Serialize();
  json root = json::parse(text);
  if (script == "version2") {
    root["version"] = 2;
  } else if (script == "status9") {
    root["tasks"]["CheckOpenGL"]["status"] = 9;
  } else if (script == "huge-width") {
    root["tasks"]["CheckCodecCapacity"]["amf"] = {
        {"amfVersion", 1},
        {"codecCaps", json::array({{{"codecID", 27}, {"encoder", true}, {"maxWidth", 1e30},
                                    {"maxHeight", 1080}, {"amfAccelType", 0}, {"maxBitRate", 1}}})}};
  } else if (script == "cuda") {
    // Marks each task passed, but changes the name only in records that already have one.
    for (auto& record : root["tasks"]) {
      record["status"] = cvn::kPassed;
      if (record.contains("hwaccel")) record["hwaccel"] = "CUDA";
    }
  }
  text = root.dump(2);
  // Half of a JSON object lacks its closing brace, so the file cannot be parsed.
  if (script == "cut") text.resize(text.size() / 2);
  awl::WriteFile(archive.filePath(), text.data(), text.size());
}

// Where the script makes the worker die, crash or hang.
void Misbehave(const std::string& script, int attempt, size_t index) {
  // With "crash-twice" the first worker dies at index 2 and the second at 2 + 2 * 1 = 4.
  // "crash-last" needs no attempt number, as nothing is pending after index 7.
  bool crash = (script == "crash3" && attempt == 0 && index == 2) ||
               (script == "crash-twice" && index == static_cast<size_t>(2 + 2 * attempt)) ||
               (script == "crash-last" && index == 7);
  if (crash) raise(SIGSEGV);
  const bool hang = (script == "hang" && attempt == 0 && index == 2) ||
                    (script == "hang-opengl" && index == 0);
  if (hang)
    for (;;) pause();
}

}  // namespace

int RunFakeWorker(int argc, char** argv) {
  if (argc < 4) return 223;
  int attempt = std::atoi(argv[2]);
  std::string dir = argv[3];
  std::string script = argc > 4 ? argv[4] : "pass";
  {
    // Appending keeps the first attempt's line when a second worker opens the same log.
    std::ofstream log(dir + "/log.txt", std::ios::app);
    log << "fake worker attempt " << attempt << " script " << script << "\n";
  }
  cvn::ProbeArchive archive(dir);
  // Success without an archive: the master sees exit code 0 and then has nothing to load.
  if (script == "no-file") return 0;
  if (script == "version2" || script == "cut" || script == "status9" || script == "huge-width" ||
      script == "cuda") {
    WriteLie(archive, script);
    return 0;
  }
  // A second worker takes over the stored states; the first starts from a new archive.
  if (attempt > 0) archive.Load(false);
  for (size_t i = 0; i < archive.tasks().size(); ++i) {
    cvn::ProbeTask& task = archive.tasks()[i];
    // A task left running by a dead worker is not pending, so it is skipped and not tried again.
    if (task.status != cvn::kPending) continue;
    task.status = cvn::kRunning;
    // The running state must be on disk before the task can crash or hang, as that is how the
    // culprit is known later. The passed state is written by the next task's store or the final
    // one.
    if (archive.Store() != 0) return 222;
    Misbehave(script, attempt, i);
    task.status = cvn::kPassed;
  }
  return archive.Store() == 0 ? 0 : 222;
}

int ListFds(int argc, char** argv) {
  if (argc < 3) return 2;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  std::string list;
  while (dirent* entry = readdir(dir)) {
    // Leaves out the dot entries and the descriptor that opendir itself opened for this listing.
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir)) continue;
    list += std::string(entry->d_name) + "\n";
  }
  closedir(dir);
  return awl::WriteFile(argv[2], list.data(), list.size()) ? 0 : 4;
}

}  // namespace probe_test
