// The inference pipeline on a tiny network with the HDRNet description's
// names and shapes, through the inference layer, against the network's
// arithmetic by hand; its status codes; the tensor dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tiny_hdrnet_model.h"
#include "util/kernel/mnn/hdrnet_model.h"
#include "util/kernel/mnn/mnn_pipeline.h"
#include "util/model_dencrypt.h"
#include "util/tools/dump_tensor.h"
#include "llog/testing/log_capture.h"

namespace {

using ezo::util::MNNPipeline;

std::string TempDir() {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/ezo-pipeline-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

std::string WriteModel(const std::string& bytes, const std::string& name = "tiny.onnx") {
  const std::string path = TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// An RGBA frame and the channels-first [0, 1] values the network sees of it.
cv::Mat Frame() {
  cv::Mat rgba(256, 256, CV_8UC4);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      rgba.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                            static_cast<uint8_t>((x * 3 + y * 5) & 255), 255);
  return rgba;
}

std::vector<float> Planar(const cv::Mat& rgba) {
  std::vector<float> v(3 * 256 * 256);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) v[(c * 256 + y) * 256 + x] = rgba.at<cv::Vec4b>(y, x)[c] / 255.0f;
  return v;
}

std::vector<float> Output(MNNPipeline& pipeline, const std::string& name) {
  MNN::Tensor* out = pipeline.GetOutputTensor(name);
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return {};
  MNN::Tensor host(out, MNN::Tensor::CAFFE);
  out->copyToHostTensor(&host);
  return std::vector<float>(host.host<float>(), host.host<float>() + host.elementSize());
}

void ExpectNear(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, static_cast<double>(std::abs(a[i] - b[i])));
  EXPECT_LE(worst, 1e-5);
}

TEST(EzoMnnPipeline, TheTinyNetworkGivesItsArithmeticFromAnImageOrRawValues) {
  const ezo_test::TinyHdrnet tiny;
  ezo::hdrnet::HdrnetModel model;
  EXPECT_EQ(model.GetGridShape(), (std::vector<int>{3, 8, 16, 16, 4}));
  const std::string bytes = tiny.Serialized();
  const cv::Mat frame = Frame();
  const std::vector<float> expected = tiny.Expected(Planar(frame));
  ASSERT_EQ(expected.size(), 24576u);

  // From a file, as the HDR-pro filter opens it, and from bytes.
  MNNPipeline from_file(WriteModel(bytes), model.GetModelDescription(), model.GetRuntimeOption());
  MNNPipeline from_bytes(bytes.data(), bytes.size(), model.GetModelDescription(), model.GetRuntimeOption());
  for (MNNPipeline* pipeline : {&from_file, &from_bytes}) {
    ASSERT_EQ(pipeline->GetErrorCode(), 0);
    ASSERT_EQ(pipeline->InitImageProcess({0, 0, 0}, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f}, "RGBA", "RGBA", "NEAREST"), 0);
    ASSERT_EQ(pipeline->ProcessImage(frame, "lowres_input:0"), 0);
    ASSERT_EQ(pipeline->Run(), 0);
    ExpectNear(Output(*pipeline, "output_coefficients"), expected);
    EXPECT_EQ(Output(*pipeline, "default").size(), expected.size());
    EXPECT_EQ(pipeline->GetOutputTensor("Default"), nullptr);
  }

  // Raw channels-first values, twice (the host tensor is kept).
  const std::vector<float> planar = Planar(frame);
  const cv::Mat raw(1, static_cast<int>(planar.size()), CV_32F, const_cast<float*>(planar.data()));
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(from_bytes.SetInputTensorData(raw, "lowres_input:0", MNN::Tensor::CAFFE), 0);
    ASSERT_EQ(from_bytes.Run(), 0);
    ExpectNear(Output(from_bytes, "output_coefficients"), expected);
  }
  // Channels-last values reach the same input reordered.
  std::vector<float> nhwc(planar.size());
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 256 * 256; ++p) nhwc[static_cast<size_t>(p) * 3 + c] = planar[static_cast<size_t>(c) * 65536 + p];
  ASSERT_EQ(from_bytes.SetInputTensorsData({nhwc}, {"lowres_input:0"}, MNN::Tensor::TENSORFLOW), 0);
  ASSERT_EQ(from_bytes.Run(), 0);
  ExpectNear(Output(from_bytes, "output_coefficients"), expected);
}

TEST(EzoMnnPipeline, EveryRefusalHasItsCode) {
  const ezo_test::TinyHdrnet tiny;
  ezo::hdrnet::HdrnetModel model;
  const std::string bytes = tiny.Serialized();
  MNNPipeline p(bytes.data(), bytes.size(), model.GetModelDescription(), model.GetRuntimeOption());
  ASSERT_EQ(p.GetErrorCode(), 0);
  struct Case {
    const char* what;
    int code;
    int expected;
  };
  const cv::Mat frame = Frame();
  const std::vector<Case> cases = {
      {"lower-case format", p.InitImageProcess({0}, {1}, "rgba", "RGBA", "NEAREST"), 3},
      {"unknown filter", p.InitImageProcess({0}, {1}, "RGBA", "RGBA", "CUBIC"), 6},
      {"a filter the layer cannot sample with", p.InitImageProcess({0}, {1}, "RGBA", "RGBA", "BICUBIC"), 22},
      {"an image before any image process", p.ProcessImage(frame, "lowres_input:0"), 26},
      {"two shapes, one name", p.ResizeInputs({{1, 3, 8, 8}, {1, 3, 8, 8}}, {"lowres_input:0"}), 131},
      {"a three-entry shape", p.ResizeInputs({{1, 3, 8}}, {"lowres_input:0"}), 131},
      {"an unknown name to resize", p.ResizeInputs({{1, 3, 8, 8}}, {"nope"}), 131},
      {"unknown raw input", p.SetInputTensorData(cv::Mat(1, 4, CV_32F), "nope", MNN::Tensor::CAFFE), 7},
      {"8-bit raw input", p.SetInputTensorData(cv::Mat(256, 256, CV_8UC3), "lowres_input:0", MNN::Tensor::CAFFE),
       26},
      {"64-bit raw input", p.SetInputTensorData(cv::Mat(4, 4, CV_64F), "lowres_input:0", MNN::Tensor::CAFFE), 26},
      {"empty raw input", p.SetInputTensorData(cv::Mat(), "lowres_input:0", MNN::Tensor::CAFFE), 26},
      {"known then unknown inputs", p.SetInputTensorsData({{0.5f}, {0.5f}}, {"lowres_input:0", "nope"},
                                                          MNN::Tensor::CAFFE), 23},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  ASSERT_EQ(p.InitImageProcess({0}, {1}, "RGBA", "RGBA", "BILINEAR"), 0);
  EXPECT_EQ(p.ProcessImage(frame, "lowres:0"), 26) << "an unknown name to convert into";

  // Models the layer cannot read, and one whose inputs are not the description's.
  EXPECT_EQ(MNNPipeline("garbage", 7, model.GetModelDescription(), model.GetRuntimeOption()).GetErrorCode(), 20);
  EXPECT_EQ(MNNPipeline(TempDir() + "/absent.onnx", model.GetModelDescription(), model.GetRuntimeOption())
                .GetErrorCode(),
            20);
  EXPECT_EQ(MNNPipeline(TempDir(), model.GetModelDescription(), model.GetRuntimeOption()).GetErrorCode(), 20)
      << "a folder for the model file";
  // An input claiming 2^40 values per channel (its extents overflow an int).
  onnx::ModelProto huge;
  ASSERT_TRUE(huge.ParseFromString(bytes));
  auto* extents = huge.mutable_graph()->mutable_input(0)->mutable_type()->mutable_tensor_type()->mutable_shape();
  extents->mutable_dim(2)->set_dim_value(int64_t{1} << 20);
  extents->mutable_dim(3)->set_dim_value(int64_t{1} << 20);
  const std::string oversized = huge.SerializeAsString();
  EXPECT_EQ(MNNPipeline(oversized.data(), oversized.size(), model.GetModelDescription(), model.GetRuntimeOption())
                .GetErrorCode(),
            20);
  // Constants whose shape claims more values than their data holds.
  for (const bool raw : {false, true}) {
    onnx::ModelProto short_weights;
    ASSERT_TRUE(short_weights.ParseFromString(bytes));
    onnx::TensorProto* w = short_weights.mutable_graph()->mutable_initializer(0);
    if (raw) {
      w->clear_float_data();
      w->set_raw_data(std::string(4 * 10, '\0'));
    }
    w->set_dims(0, 1 << 20);
    const std::string damaged = short_weights.SerializeAsString();
    EXPECT_EQ(MNNPipeline(damaged.data(), damaged.size(), model.GetModelDescription(), model.GetRuntimeOption())
                  .GetErrorCode(),
              20)
        << (raw ? "raw data" : "float values");
  }
  // A graph that names no output computes nothing.
  onnx::ModelProto no_outputs;
  ASSERT_TRUE(no_outputs.ParseFromString(bytes));
  no_outputs.mutable_graph()->clear_output();
  const std::string silent = no_outputs.SerializeAsString();
  EXPECT_EQ(MNNPipeline(silent.data(), silent.size(), model.GetModelDescription(), model.GetRuntimeOption())
                .GetErrorCode(),
            20);
  const std::string other = tiny.Serialized("image", "coefficients");
  EXPECT_EQ(MNNPipeline(other.data(), other.size(), model.GetModelDescription(), model.GetRuntimeOption())
                .GetErrorCode(),
            23);
  // No input names: nothing to find.
  EXPECT_EQ(MNNPipeline(other.data(), other.size(), std::make_shared<ezo::util::ModelDescription>(),
                        model.GetRuntimeOption())
                .GetErrorCode(),
            0);
}

TEST(EzoMnnPipeline, RuntimeOptionsMapOntoTheScheduleAndShareOneRuntime) {
  struct Case {
    int device, precision;
    MNN::MNNForwardType type;
    MNN::BackendConfig::PrecisionMode mode;
  };
  for (const Case& c : {Case{-1, 1, MNN::MNN_FORWARD_AUTO, MNN::BackendConfig::Precision_Low},
                        Case{0, 2, MNN::MNN_FORWARD_CPU, MNN::BackendConfig::Precision_High},
                        Case{3, 0, MNN::MNN_FORWARD_VULKAN, MNN::BackendConfig::Precision_Normal},
                        Case{9, 7, MNN::MNN_FORWARD_CPU, MNN::BackendConfig::Precision_Normal}}) {
    ezo::util::MNNRuntimeOption option;
    option.deviceType = c.device;
    option.precision = c.precision;
    option.numThread = 3;
    option.mode = 5;
    MNN::ScheduleConfig schedule;
    MNN::BackendConfig backend;
    ezo::util::ApplyMNNRuntimeOption(option, schedule, backend);
    EXPECT_EQ(schedule.type, c.type) << c.device;
    EXPECT_EQ(backend.precision, c.mode) << c.precision;
    EXPECT_EQ(schedule.numThread, 3);
    EXPECT_EQ(schedule.mode, 5);
    EXPECT_EQ(schedule.backendConfig, &backend);
  }
  ezo::util::MNNRuntimeOption a, b;
  b.runtime = std::make_shared<MNN::Runtime>();
  EXPECT_EQ(ezo::util::CreateSharedMNNRuntime({&a, &b}), 0);
  ASSERT_TRUE(a.runtime);
  EXPECT_EQ(a.runtime, b.runtime);
  EXPECT_EQ(a.runtime->configs.size(), 2u);
}

TEST(EzoMnnPipeline, DumpsEachOperationsTensorsAsTabbedRows) {
  const ezo_test::TinyHdrnet tiny;
  ezo::hdrnet::HdrnetModel model;
  const std::string bytes = tiny.Serialized();
  MNNPipeline p(bytes.data(), bytes.size(), model.GetModelDescription(), model.GetRuntimeOption());
  ASSERT_EQ(p.GetErrorCode(), 0);
  ASSERT_EQ(p.InitImageProcess({0, 0, 0}, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f}, "RGBA", "RGBA", "NEAREST"), 0);
  ASSERT_EQ(p.ProcessImage(Frame(), "lowres_input:0"), 0);
  const std::string folder = TempDir() + "/dump";
  std::filesystem::create_directories(folder);
  const bool yes = true;
  testing::internal::CaptureStdout();
  ASSERT_EQ(p.RunWithDump(true, folder, yes, yes, MNN::Tensor::CAFFE), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Dump conv/1 Input, 0, 16 X 16 X 3 X 1"), std::string::npos) << printed;
  EXPECT_NE(printed.find("W, H, C, B: 16 X 16 X 96 X 1, conv/1 : 0"), std::string::npos) << printed;
  std::ifstream dumped(folder + "/output_conv_1_0");
  ASSERT_TRUE(dumped.good());
  std::string line;
  int lines = 0;
  while (std::getline(dumped, line)) {
    ++lines;
    EXPECT_EQ(line.back(), '\t');
  }
  EXPECT_EQ(lines, 96 * 16);
  EXPECT_TRUE(std::filesystem::exists(folder + "/input_conv_1_0"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/input_pool_1_0"));
  ExpectNear(Output(p, "output_coefficients"), tiny.Expected(Planar(Frame())));

  // A 1 x 2 x 3 tensor: two rows of three.
  MNN::Tensor small(std::vector<int>{1, 2, 3}, MNN::Tensor::CAFFE);
  for (int i = 0; i < 6; ++i) small.host<float>()[i] = static_cast<float>(i) + 0.5f;
  ezo::util::DumpMNNTensor2File(&small, folder + "/small");
  std::ifstream in(folder + "/small");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0.5\t1.5\t2.5\t\n3.5\t4.5\t5.5\t\n");
  EXPECT_EQ(ezo::util::GetTensorDataType(&small), 0);
}

// Every element type the dump knows writes its values as numbers (8-bit ones
// not as characters); any other gives an empty file and the message.
TEST(EzoTensorDump, EachElementTypeAsNumbers) {
  using Type = MNN::halide_type_t;
  struct Case {
    const char* what;
    Type type;
    std::vector<int> shape;
    std::vector<uint8_t> bytes;
    int code;
    const char* text;
  };
  const auto bytes_of = [](auto... values) {
    std::vector<uint8_t> out;
    for (auto v : {values...}) {
      const auto* p = reinterpret_cast<const uint8_t*>(&v);
      out.insert(out.end(), p, p + sizeof(v));
    }
    return out;
  };
  const Case cases[] = {
      {"int8", {Type::halide_type_int, 8}, {4}, bytes_of(int8_t{-1}, int8_t{0}, int8_t{1}, int8_t{2}), 2,
       "-1\t\n0\t\n1\t\n2\t\n"},
      {"uint8", {Type::halide_type_uint, 8}, {1, 3}, bytes_of(uint8_t{7}, uint8_t{200}, uint8_t{255}), 3,
       "7\t200\t255\t\n"},
      {"int32", {Type::halide_type_int, 32}, {2, 1}, bytes_of(int32_t{-70000}, int32_t{12}), 1, "-70000\t\n12\t\n"},
      {"double", {Type::halide_type_float, 64}, {1, 2}, bytes_of(0.25, -3.5), 0, "0.25\t-3.5\t\n"},
      {"int16", {Type::halide_type_int, 16}, {2}, bytes_of(int16_t{1}, int16_t{2}), -1, ""},
  };
  const std::string folder = TempDir() + "/types";
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MNN::Tensor tensor(c.shape, MNN::Tensor::CAFFE, c.type);
    ASSERT_EQ(static_cast<size_t>(tensor.size()), c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), tensor.host<uint8_t>());
    EXPECT_EQ(ezo::util::GetTensorDataType(&tensor), c.code);
    const std::string path = folder + "/" + c.what;
    llog::testing::LogCapture log;
    ezo::util::DumpMNNTensor2File(&tensor, path);
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "the file is made whatever the type";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(log.Contains("error, unsupported data type."), c.code < 0);
  }
}

// Last in the file: the decipher switch stays on for the process.
TEST(EzoMnnPipeline, WithDecipheringOnModelsGoThroughTheCipher) {
  ezo::ModelDencrypt::Default().EnableDecrypt();
  ezo::hdrnet::HdrnetModel model;
  const std::string bytes = ezo_test::TinyHdrnet().Serialized();
  // A plain model file: the model bytes and the plain marker.
  const std::string plain = WriteModel(bytes + std::string(1, '\xff'), "tiny.plain");
  EXPECT_EQ(MNNPipeline(plain, model.GetModelDescription(), model.GetRuntimeOption()).GetErrorCode(), 0);
  EXPECT_EQ(MNNPipeline(TempDir() + "/absent", model.GetModelDescription(), model.GetRuntimeOption()).GetErrorCode(),
            1);
  // Enciphered under a key the setting does not hold here.
  const std::string foreign = WriteModel(bytes + std::string(1, '\x02'), "tiny.enc");
  EXPECT_EQ(MNNPipeline(foreign, model.GetModelDescription(), model.GetRuntimeOption()).GetErrorCode(), 200);
}

}  // namespace
