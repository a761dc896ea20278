/*
 * Checks how the probe archive is written, read back and refused. One exact text of a new archive
 * is the base: tests compare against it, edit it as JSON or damage it, then look at the return
 * code and the result derived from the task states. Success is 0, and the failures tested here, in
 * loading and storing alike, give -20002. The tests and table cases that write files use temp
 * directories of their own, so no archive carries over from one to the next.
 */
#include "hwaccel_probe/probe_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "awl/file_util.h"
#include "test_support.h"

namespace probe_test {
namespace {

using cvn::ProbeArchive;
using cvn::ProbeResult;
using nlohmann::json;

// Compared character by character: two spaces of indentation, names in alphabetical order and no
// newline at the end. A change of the format has to be made here too, and it then reaches the load
// cases that start from this text.
const char kNewArchiveText[] = R"({
  "tasks": {
    "CheckCodecCapacity": {
      "status": 0
    },
    "CheckHwaccelDecoder": {
      "hwaccel": "UNKNOWN-0",
      "status": 0
    },
    "CheckHwaccelDecoderH265": {
      "hwaccel": "UNKNOWN-0",
      "status": 0
    },
    "CheckHwaccelEncoder": {
      "fullrange": false,
      "hwaccel": "UNKNOWN-0",
      "status": 0
    },
    "CheckHwaccelEncoderH265": {
      "fullrange": false,
      "hwaccel": "UNKNOWN-0",
      "status": 0
    },
    "CheckOpenGL": {
      "status": 0
    },
    "CheckVulkanAccelSupport": {
      "status": 0
    },
    "CheckZeroCopyRender": {
      "status": 0
    }
  },
  "version": 1
})";

TEST(ProbeTask, NamesAndOrder) {
  EXPECT_EQ(cvn::ProbeTaskTypeToString(7), "unknown-7");
  EXPECT_EQ(cvn::ProbeTaskTypeToString(23), "CheckHwaccelDecoderH265");
  // This type has a name although it is not in the standard list checked below.
  EXPECT_EQ(cvn::ProbeTaskTypeToString(203), "TestDeadLoop");
  std::vector<int32_t> order;
  for (const cvn::ProbeTask& task : cvn::StandardProbeTasks()) {
    order.push_back(task.type);
    EXPECT_EQ(task.status, cvn::kPending);
  }
  // The order of running, which differs from the alphabetical order in the file. Other tests pick
  // tasks by position, so index 2 must stay type 21 and index 5 type 24.
  EXPECT_EQ(order, (std::vector<int32_t>{10, 20, 21, 23, 22, 24, 30, 32}));
}

TEST(ProbeArchive, NewArchiveText) {
  TempDir dir;
  ProbeArchive archive(dir.path());
  EXPECT_EQ(archive.Serialize(), kNewArchiveText);
  // Building an archive and serializing it must not write; only Store creates the file.
  EXPECT_FALSE(awl::IsFile(dir.File("probe.json")));  // nothing touched
  ASSERT_EQ(archive.Store(), 0);
  EXPECT_EQ(ReadText(dir.File("probe.json")), kNewArchiveText);
  // Store writes under the temporary name first, and no such file may remain after success.
  EXPECT_FALSE(awl::IsFile(dir.File("probe.json.tmp")));
}

TEST(ProbeArchive, NewArchiveLoadsWithDefaultsAndVulkanStaysOff) {
  TempDir dir;
  ASSERT_EQ(ProbeArchive(dir.path()).Store(), 0);
  ProbeArchive loaded(dir.path());
  ASSERT_EQ(loaded.Load(false), 0);
  EXPECT_TRUE(loaded.HasPendingTask());
  ProbeResult r = loaded.GetProbeResult();
  // Pending tasks leave these two at true, while Vulkan support has to be earned by a passed
  // check.
  EXPECT_TRUE(r.hasOpenGL);
  EXPECT_TRUE(r.zeroCopyRender);
  EXPECT_FALSE(r.vulkanAccelSupport);  // a pending task is not a passed one
  EXPECT_FALSE(r.disableHwaccelDecoder);
  EXPECT_EQ(r.amfVersion, 0u);
  EXPECT_TRUE(r.amfCodecCaps.empty());
}

TEST(ProbeArchive, RoundTrip) {
  TempDir dir;
  ProbeArchive archive(dir.path());
  for (cvn::ProbeTask& task : archive.tasks()) task.status = cvn::kPassed;
  archive.tasks()[2].status = cvn::kFailed;   // H.264 decoder
  // A task still marked running stands for a worker that died in it, and the expectations below
  // want it treated like a failed one.
  archive.tasks()[5].status = cvn::kRunning;  // H.265 encoder: died inside
  ProbeResult& r = archive.result();
  r.decoderHwaccel = cvn::kHwaccelD3D11VA;
  r.encoderHwaccel = cvn::kHwaccelAmf;
  r.encoderHwaccelH265 = cvn::kHwaccelQsv;
  r.encoderFullRange = true;
  // Bit 48 lies beyond 32 bits, so a reader that cut the number to 32 bits would return 4 and fail
  // the comparison below.
  r.amfVersion = (1ull << 48) | 4;
  // INT64_MAX has no exact double, so it comes back right only if it is read as an integer. The -1
  // checks that the sign survives.
  r.amfCodecCaps = {{27, true, 4096, 2160, 0, INT64_MAX}, {173, false, 8192, 4352, -1, 0}};
  ASSERT_EQ(archive.Store(), 0);

  ProbeArchive loaded(dir.path());
  ASSERT_EQ(loaded.Load(true), 0);
  EXPECT_FALSE(loaded.HasPendingTask());
  ProbeResult got = loaded.GetProbeResult();
  EXPECT_TRUE(got.vulkanAccelSupport);
  EXPECT_TRUE(got.disableHwaccelDecoder);
  EXPECT_TRUE(got.disableHwaccelEncoderH265);
  EXPECT_FALSE(got.disableHwaccelEncoder);
  EXPECT_EQ(got.decoderHwaccel, cvn::kHwaccelD3D11VA);
  EXPECT_EQ(got.encoderHwaccel, cvn::kHwaccelAmf);
  EXPECT_EQ(got.encoderHwaccelH265, cvn::kHwaccelQsv);
  EXPECT_TRUE(got.encoderFullRange);
  EXPECT_EQ(got.amfVersion, r.amfVersion);
  ASSERT_EQ(got.amfCodecCaps.size(), 2u);
  EXPECT_EQ(got.amfCodecCaps[0].maxBitRate, INT64_MAX);
  EXPECT_EQ(got.amfCodecCaps[1].codecID, 173);
  EXPECT_EQ(got.amfCodecCaps[1].amfAccelType, -1);
  // Equal texts show that loading loses nothing, and that the running task keeps its stored state
  // even though the result counts it as failed.
  EXPECT_EQ(loaded.Serialize(), archive.Serialize());
}

// Edits of a new archive's text and what loading them gives.
struct LoadCase {
  const char* name;
  // Changes the parsed new archive in place before it is written out.
  std::function<void(json&)> edit;
  int32_t code;
  // Left null where the return code alone matters.
  std::function<void(const ProbeResult&)> check;
};

// Replaces the whole amf member. Passing nullptr for the list gives a JSON null, which the loader
// takes as an empty list.
void Amf(json& root, json caps) {
  root["tasks"]["CheckCodecCapacity"]["amf"] = {{"amfVersion", 5}, {"codecCaps", caps}};
}

// A complete, valid entry. The cases change or remove one key at a time, so a refusal can be put
// down to that key.
json Cap() {
  return {{"codecID", 27}, {"encoder", true}, {"maxWidth", 1920}, {"maxHeight", 1080},
          {"amfAccelType", 0}, {"maxBitRate", 1000}};
}

TEST(ProbeArchive, LoadCases) {
  // Fractions are cut toward zero before the value is judged: version 1.5 counts as 1, status -0.5
  // as 0 (pending) and width 1920.5 as 1920. Range is checked before narrowing: status 2^32 + 1
  // would turn into 1 in 32 bits, yet it must be refused. Widths of 2^31 and a bit rate of 2^63
  // are each one past the largest signed value. A hwaccel name in the wrong case is not an error
  // but gives 0, while a number in its place is refused.
  const LoadCase cases[] = {
      {"version 2", [](json& j) { j["version"] = 2; }, -20002, nullptr},
      {"version text", [](json& j) { j["version"] = "1"; }, -20002, nullptr},
      {"version 1.5 cut to 1", [](json& j) { j["version"] = 1.5; }, 0, nullptr},
      {"version 2.0", [](json& j) { j["version"] = 2.0; }, -20002, nullptr},
      {"missing task", [](json& j) { j["tasks"].erase("CheckZeroCopyRender"); }, -20002, nullptr},
      {"task not an object", [](json& j) { j["tasks"]["CheckOpenGL"] = 2; }, -20002, nullptr},
      {"extra member ignored", [](json& j) { j["tasks"]["TestDeadLoop"] = {{"status", 1}}; }, 0,
       nullptr},
      {"opengl running", [](json& j) { j["tasks"]["CheckOpenGL"]["status"] = 1; }, 0,
       [](const ProbeResult& r) { EXPECT_FALSE(r.hasOpenGL); }},
      {"opengl pending", [](json&) {}, 0, [](const ProbeResult& r) { EXPECT_TRUE(r.hasOpenGL); }},
      {"vulkan passed", [](json& j) { j["tasks"]["CheckVulkanAccelSupport"]["status"] = 2; }, 0,
       [](const ProbeResult& r) { EXPECT_TRUE(r.vulkanAccelSupport); }},
      {"vulkan failed", [](json& j) { j["tasks"]["CheckVulkanAccelSupport"]["status"] = 3; }, 0,
       [](const ProbeResult& r) { EXPECT_FALSE(r.vulkanAccelSupport); }},
      {"status 9", [](json& j) { j["tasks"]["CheckOpenGL"]["status"] = 9; }, -20002, nullptr},
      {"status -1", [](json& j) { j["tasks"]["CheckOpenGL"]["status"] = -1; }, -20002, nullptr},
      {"status 1.5 cut to running", [](json& j) { j["tasks"]["CheckOpenGL"]["status"] = 1.5; }, 0,
       [](const ProbeResult& r) { EXPECT_FALSE(r.hasOpenGL); }},
      {"status -0.5 cut to pending", [](json& j) { j["tasks"]["CheckOpenGL"]["status"] = -0.5; }, 0,
       [](const ProbeResult& r) { EXPECT_TRUE(r.hasOpenGL); }},
      {"status 2^32+1", [](json& j) { j["tasks"]["CheckOpenGL"]["status"] = 4294967297ll; },
       -20002, nullptr},
      {"lower-case hwaccel", [](json& j) { j["tasks"]["CheckHwaccelDecoder"]["hwaccel"] = "cuda"; },
       0, [](const ProbeResult& r) { EXPECT_EQ(r.decoderHwaccel, 0u); }},
      {"hwaccel number", [](json& j) { j["tasks"]["CheckHwaccelDecoder"]["hwaccel"] = 1; }, -20002,
       nullptr},
      {"fullrange missing", [](json& j) { j["tasks"]["CheckHwaccelEncoder"].erase("fullrange"); },
       -20002, nullptr},
      {"amf null caps", [](json& j) { Amf(j, nullptr); }, 0,
       [](const ProbeResult& r) {
         // The version is kept although the list is null.
         EXPECT_EQ(r.amfVersion, 5u);
         EXPECT_TRUE(r.amfCodecCaps.empty());
       }},
      {"amf one cap", [](json& j) { Amf(j, json::array({Cap()})); }, 0,
       [](const ProbeResult& r) {
         // ASSERT_EQ leaves this lambda on a mismatch, so the element below is not read from an
         // empty list.
         ASSERT_EQ(r.amfCodecCaps.size(), 1u);
         EXPECT_EQ(r.amfCodecCaps[0].maxWidth, 1920);
       }},
      {"width 1e30", [](json& j) { json c = Cap(); c["maxWidth"] = 1e30; Amf(j, json::array({c})); },
       -20002, nullptr},
      {"width 2^31", [](json& j) { json c = Cap(); c["maxWidth"] = 2147483648ll; Amf(j, json::array({c})); },
       -20002, nullptr},
      {"width 1920.5 cut", [](json& j) { json c = Cap(); c["maxWidth"] = 1920.5; Amf(j, json::array({c})); },
       0, [](const ProbeResult& r) { EXPECT_EQ(r.amfCodecCaps.at(0).maxWidth, 1920); }},
      {"width 2^31 as a double", [](json& j) { json c = Cap(); c["maxWidth"] = 2147483648.0; Amf(j, json::array({c})); },
       -20002, nullptr},
      {"bit rate 2^63 as a double", [](json& j) { json c = Cap(); c["maxBitRate"] = 9223372036854775808.0; Amf(j, json::array({c})); },
       -20002, nullptr},
      {"cap key missing", [](json& j) { json c = Cap(); c.erase("encoder"); Amf(j, json::array({c})); },
       -20002, nullptr},
      {"negative amf version", [](json& j) { Amf(j, nullptr); j["tasks"]["CheckCodecCapacity"]["amf"]["amfVersion"] = -1; },
       -20002, nullptr},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Parsed anew for each case, so one edit does not leak into the next.
    json root = json::parse(kNewArchiveText);
    c.edit(root);
    std::string text = root.dump(2);
    ASSERT_TRUE(awl::WriteFile(dir.File("probe.json"), text.data(), text.size()));
    ProbeArchive archive(dir.path());
    EXPECT_EQ(archive.Load(false), c.code);
    if (c.code != 0) {
      // A refused file must leave the archive as it was built, with its tasks still pending.
      EXPECT_TRUE(archive.HasPendingTask());  // list unchanged
      EXPECT_FALSE(archive.GetProbeResult().vulkanAccelSupport);
    }
    // Refused files have no check in the table, so this runs for accepted ones.
    if (c.check) c.check(archive.GetProbeResult());
  }
}

// Files that are wrong as a whole rather than in one value. The oversized text is still valid
// JSON, since trailing spaces are allowed, so its size alone must cause the refusal.
TEST(ProbeArchive, UntrustedFiles) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"cut", std::string(kNewArchiveText).substr(0, 200)},
      {"not an object", "[1, 2]"},
      {"empty", ""},
      {"over 1 MiB", std::string(kNewArchiveText) + std::string(cvn::kMaxProbeFileSize, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(awl::WriteFile(dir.File("probe.json"), c.text.data(), c.text.size()));
    EXPECT_EQ(ProbeArchive(dir.path()).Load(false), -20002);
  }
  TempDir empty;
  // A missing file gives the same code as a damaged one, so callers cannot tell them apart by the
  // number.
  EXPECT_EQ(ProbeArchive(empty.path()).Load(false), -20002);  // missing file
}

TEST(ProbeArchive, InterruptedStoreLeavesPreviousFileWhole) {
  TempDir dir;
  ProbeArchive first(dir.path());
  ASSERT_EQ(first.Store(), 0);
  // The temporary file cannot be written: the store fails before the rename.
  ASSERT_EQ(mkdir(dir.File("probe.json.tmp").c_str(), 0700), 0);
  ProbeArchive second(dir.path());
  // Makes the second archive's text differ from the stored one, so the comparison at the end would
  // notice if the old file had been replaced.
  second.tasks()[0].status = cvn::kRunning;
  EXPECT_EQ(second.Store(), -20002);
  EXPECT_EQ(ReadText(dir.File("probe.json")), kNewArchiveText);
}

TEST(ProbeArchive, UnwritableDirectoryFails) {
  // The constructor accepts a directory that does not exist; the failure appears when Store tries
  // to write.
  EXPECT_EQ(ProbeArchive("/nonexistent/session").Store(), -20002);
}

}  // namespace
}  // namespace probe_test
