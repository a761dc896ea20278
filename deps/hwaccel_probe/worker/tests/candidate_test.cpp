// The hardware types the codec checks try, over injected GPU inventories;
// on this machine every candidate fails to open.
#include <gtest/gtest.h>

#include "hwaccel_probe/probe_worker.h"
#include "llog/testing/log_capture.h"
#include "worker_test_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace worker_test {
namespace {

using cvn::GpuDeviceInfo;
using cvn::HWVideoAccelType;
using Types = std::vector<HWVideoAccelType>;

const GpuDeviceInfo kNvidia{"NVIDIA card", cvn::kVendorNvidia, 0x2206};
const GpuDeviceInfo kAmd{"AMD card", cvn::kVendorAmd, 0x73bf};
const GpuDeviceInfo kIntel{"Intel graphics", cvn::kVendorIntel, 0x9bc5};
// Its vendor id matches none of the three vendor constants used above, so it should yield no
// candidates.
const GpuDeviceInfo kOther{"Other graphics", 0x1234, 0x1};

// The inventory sits in a process-wide DeviceInfoManager. Resetting it after each test keeps one
// test's adapters from reaching the next.
class CandidateTest : public testing::Test {
 protected:
  void TearDown() override { cvn::DeviceInfoManager::Get().ResetForTesting(); }
  TempDir dir_;
  llog::testing::LogCapture log_;
};

// Installs each inventory, prepares a fresh worker and compares both candidate lists. The lists
// are vectors, so the order in which types would be tried is checked along with their presence.
TEST_F(CandidateTest, TheInventoryChoosesTheCandidates) {
  struct Case {
    const char* machine;
    cvn::QsvCpuPlatform platform;
    std::vector<GpuDeviceInfo> gpus;
    Types decoders;
    Types encoders;
  };
  // An NVIDIA adapter puts CUDA first wherever it stands in the list. QSV follows for an Intel
  // adapter or a recent enough CPU: kQsvSKL adds it, kQsvIVB does not. AMD differs between the
  // lists: {Intel, AMD} decodes with QSV alone but encodes with AMF then QSV, while {AMD, NVIDIA}
  // decodes with CUDA then D3D11VA but encodes with CUDA alone.
  const Case cases[] = {
      {"NVIDIA first, old Intel CPU", cvn::kQsvIVB, {kNvidia}, {cvn::kHwaccelCuda}, {cvn::kHwaccelCuda}},
      {"NVIDIA beside an Intel first adapter", cvn::kQsvUnknown, {kIntel, kNvidia},
       {cvn::kHwaccelCuda, cvn::kHwaccelQsv}, {cvn::kHwaccelCuda, cvn::kHwaccelQsv}},
      {"NVIDIA with a Quick Sync CPU", cvn::kQsvSKL, {kNvidia},
       {cvn::kHwaccelCuda, cvn::kHwaccelQsv}, {cvn::kHwaccelCuda, cvn::kHwaccelQsv}},
      {"NVIDIA beside an AMD first adapter", cvn::kQsvUnknown, {kAmd, kNvidia},
       {cvn::kHwaccelCuda, cvn::kHwaccelD3D11VA}, {cvn::kHwaccelCuda}},
      {"AMD only", cvn::kQsvUnknown, {kAmd}, {cvn::kHwaccelD3D11VA}, {cvn::kHwaccelAmf}},
      {"AMD beside an Intel first adapter", cvn::kQsvUnknown, {kIntel, kAmd}, {cvn::kHwaccelQsv},
       {cvn::kHwaccelAmf, cvn::kHwaccelQsv}},
      {"Intel only", cvn::kQsvUnknown, {kIntel}, {cvn::kHwaccelQsv}, {cvn::kHwaccelQsv}},
      {"no adapter", cvn::kQsvUnknown, {}, {}, {}},
      {"another vendor", cvn::kQsvUnknown, {kOther}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    // Has to precede Prepare, which derives the candidates from the installed inventory.
    cvn::DeviceInfoManager::Get().InstallForTesting(c.platform, c.gpus);
    cvn::ProbeWorker worker(0, dir_.path());
    worker.Prepare();
    EXPECT_EQ(worker.decoderCandidates(), c.decoders);
    EXPECT_EQ(worker.encoderCandidates(), c.encoders);
  }
  // The capture spans the whole loop, so these searches cover the logs of all the cases together.
  std::string log = log_.Text();
  // A second occurrence, such as one from the "another vendor" case, would make the two positions
  // differ.
  EXPECT_EQ(log.find("unknown gpu vendor"), log.rfind("unknown gpu vendor"));  // once: no adapter only
  // The number is the position in the list: QSV comes second among the decoders when CUDA is ahead
  // of it, and AMF comes first among the encoders.
  EXPECT_NE(log.find(" candidate decoder hwaccel: 1 QSV"), std::string::npos);
  EXPECT_NE(log.find(" candidate encoder hwaccel: 0 AMF"), std::string::npos);
}

// Intel plus NVIDIA gives CUDA and QSV candidates, so kProbeNoCandidate here means that the list
// was exhausted, not that it was empty. The "try decoder" lines looked for below prove the
// attempts, and the absent "choose" lines prove that none succeeded.
TEST_F(CandidateTest, EveryCandidateIsTriedAndNoneOpensHere) {
  cvn::DeviceInfoManager::Get().InstallForTesting(cvn::kQsvUnknown, {kIntel, kNvidia});
  cvn::ProbeWorker worker(0, dir_.path());
  worker.Prepare();
  EXPECT_EQ(worker.RunTask(cvn::kCheckHwaccelDecoder), cvn::kProbeNoCandidate);
  EXPECT_EQ(worker.RunTask(cvn::kCheckHwaccelDecoderH265), cvn::kProbeNoCandidate);
  EXPECT_EQ(worker.RunTask(cvn::kCheckHwaccelEncoder), cvn::kProbeNoCandidate);
  EXPECT_EQ(worker.RunTask(cvn::kCheckHwaccelEncoderH265), cvn::kProbeNoCandidate);
  // No CUDA driver, so the zero-copy render is not tried; no AMD adapter, so
  // the capacity check has nothing to ask.
  EXPECT_EQ(worker.RunTask(cvn::kCheckZeroCopyRender), cvn::kProbeCapabilityMissing);
  EXPECT_EQ(worker.RunTask(cvn::kCheckCodecCapacity), 0);
  EXPECT_EQ(worker.RunTask(cvn::kTestNullCrash), 0);  // no check of that type
  const cvn::ProbeResult& result = worker.archive().result();
  EXPECT_EQ(result.decoderHwaccel, cvn::kHwaccelNone);
  EXPECT_EQ(result.decoderHwaccelH265, cvn::kHwaccelNone);
  EXPECT_EQ(result.encoderHwaccel, cvn::kHwaccelNone);
  EXPECT_FALSE(result.encoderFullRange);
  EXPECT_EQ(result.amfVersion, 0u);

  std::string log = log_.Text();
  for (const char* line : {"try decoder: CUDA_h264 width: 640 height: 480", "try decoder: QSV_h264",
                           "try decoder: CUDA_hevc", "try decoder: QSV_hevc"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("choose decoder hwaccel"), std::string::npos);
  EXPECT_EQ(log.find("choose encoder hwaccel"), std::string::npos);
}

// The counterpart of the capacity check above: without an AMD adapter it returns 0, but with one
// whose runtime cannot be loaded it reports a missing capability and leaves the version and the
// capability list empty.
TEST_F(CandidateTest, AnAmdAdapterWithoutItsRuntimeFailsTheCapacityCheck) {
  cvn::DeviceInfoManager::Get().InstallForTesting(cvn::kQsvUnknown, {kAmd});
  cvn::ProbeWorker worker(0, dir_.path());
  worker.Prepare();
  EXPECT_EQ(worker.RunTask(cvn::kCheckCodecCapacity), cvn::kProbeCapabilityMissing);
  EXPECT_EQ(worker.RunTask(cvn::kCheckHwaccelEncoder), cvn::kProbeNoCandidate);  // AMF tried, absent
  EXPECT_EQ(worker.archive().result().amfVersion, 0u);
  EXPECT_TRUE(worker.archive().result().amfCodecCaps.empty());
}

// Calls the checks directly with empty lists. The status is the same as for an exhausted list, so
// the absence of "try decoder" in the log is what shows that no attempt was made.
TEST_F(CandidateTest, AnEmptyListFailsAtOnce) {
  cvn::DeviceInfoManager::Get().InstallForTesting(cvn::kQsvUnknown, {});
  cvn::ProbeWorker worker(0, dir_.path());
  worker.Prepare();
  EXPECT_EQ(worker.CheckDecoder({}), cvn::kProbeNoCandidate);
  EXPECT_EQ(worker.CheckEncoderCommon({}, AV_CODEC_ID_HEVC), cvn::kProbeNoCandidate);
  EXPECT_EQ(log_.Text().find("try decoder"), std::string::npos);
}

}  // namespace
}  // namespace worker_test
