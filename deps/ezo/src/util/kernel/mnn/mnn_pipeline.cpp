#include "util/kernel/mnn/mnn_pipeline.h"

#include <cstdio>
#include <cstring>

#include "util/ezo_log.h"
#include "util/model_dencrypt.h"
#include "util/string_format.h"
#include "util/tools/dump_tensor.h"

namespace ezo {
namespace util {

namespace {

MNN::MNNForwardType ForwardType(int32_t device) {
  switch (device) {
    case -1:
      return MNN::MNN_FORWARD_AUTO;
    case 1:
      return MNN::MNN_FORWARD_OPENCL;
    case 2:
      return MNN::MNN_FORWARD_OPENGL;
    case 3:
      return MNN::MNN_FORWARD_VULKAN;
    case 4:
      return MNN::MNN_FORWARD_METAL;
    case 5:
      return MNN::MNN_FORWARD_USER_0;
    default:
      return MNN::MNN_FORWARD_CPU;
  }
}

MNN::BackendConfig::PrecisionMode Precision(int32_t precision) {
  switch (precision) {
    case 1:
      return MNN::BackendConfig::Precision_Low;
    case 2:
      return MNN::BackendConfig::Precision_High;
    default:
      return MNN::BackendConfig::Precision_Normal;
  }
}

bool FormatOf(const std::string& name, MNN::CV::ImageFormat* format) {
  if (name == "RGBA") *format = MNN::CV::RGBA;
  else if (name == "RGB") *format = MNN::CV::RGB;
  else if (name == "BGR") *format = MNN::CV::BGR;
  else if (name == "BGRA") *format = MNN::CV::BGRA;
  else return false;
  return true;
}

// The extents of a tensor as the dump lines print them: W, H, C, B.
void Extents(const MNN::Tensor& t, int* w, int* h, int* c, int* b) {
  *w = *h = *c = *b = 1;
  if (t.dimensions() < 4) return;
  *b = t.length(0);
  if (t.getDimensionType() != MNN::Tensor::TENSORFLOW) {
    *c = t.length(1);
    *h = t.length(2);
    *w = t.length(3);
  } else {
    *c = t.length(3);
    *h = t.length(1);
    *w = t.length(2);
  }
}

std::string DumpName(const std::string& folder, const char* prefix, std::string op, size_t index) {
  for (char& ch : op)
    if (ch == '/') ch = '_';
  return folder + prefix + op + "_" + std::to_string(index);
}

}  // namespace

void ApplyMNNRuntimeOption(const MNNRuntimeOption& option, MNN::ScheduleConfig& schedule,
                           MNN::BackendConfig& backend) {
  backend.precision = Precision(option.precision);
  schedule.backendConfig = &backend;
  schedule.numThread = option.numThread;
  schedule.mode = option.mode;
  schedule.type = ForwardType(option.deviceType);
}

int CreateSharedMNNRuntime(const std::vector<MNNRuntimeOption*>& options) {
  static MNN::BackendConfig backend;
  std::vector<MNN::ScheduleConfig> configs;
  for (const MNNRuntimeOption* option : options) {
    MNN::ScheduleConfig config;
    ApplyMNNRuntimeOption(*option, config, backend);
    configs.push_back(config);
  }
  const MNN::RuntimeInfo runtime = MNN::Interpreter::createRuntime(configs);
  for (MNNRuntimeOption* option : options) option->runtime = runtime;
  return 0;
}

MNNPipeline::MNNPipeline(const std::string& model_path, std::shared_ptr<ModelDescription> description,
                         const MNNRuntimeOption& option)
    : description_(std::move(description)) {
  std::unique_ptr<MNN::Interpreter> interpreter;
  if (ModelDencrypt::Default().IsDecryptEnabled()) {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t length = 0;
    const int result = ModelDencrypt::Default().DecryptModel(model_path, bytes, length);
    if (result != 0) {
      status_ = result;
      return;
    }
    interpreter.reset(MNN::Interpreter::createFromBuffer(bytes.get(), static_cast<size_t>(length)));
  } else {
    interpreter.reset(MNN::Interpreter::createFromFile(model_path.c_str()));
  }
  Open(std::move(interpreter), option);
}

MNNPipeline::MNNPipeline(const void* model, size_t length, std::shared_ptr<ModelDescription> description,
                         const MNNRuntimeOption& option)
    : description_(std::move(description)) {
  Open(std::unique_ptr<MNN::Interpreter>(MNN::Interpreter::createFromBuffer(model, length)), option);
}

void MNNPipeline::Open(std::unique_ptr<MNN::Interpreter> interpreter, const MNNRuntimeOption& option) {
  if (!interpreter) {
    status_ = kNoInterpreter;
    return;
  }
  interpreter_ = std::move(interpreter);
  ApplyMNNRuntimeOption(option, schedule_, backend_);
  if (!option.cacheFile.empty() && option.deviceType == 1) interpreter_->setCacheFile(option.cacheFile.c_str(), 128);
  session_ = option.runtime ? interpreter_->createSession(schedule_, option.runtime)
                            : interpreter_->createSession(schedule_);
  if (session_ == nullptr) {
    status_ = kNoSession;
    return;
  }
  const ModelDescriptionData data = description_->GetDescription();
  input_tensors_.assign(data.input_names.size(), nullptr);
  host_input_tensors_.resize(data.input_names.size());
  for (size_t i = 0; i < data.input_names.size(); ++i) {
    input_tensors_[i] = interpreter_->getSessionInput(session_, data.input_names[i].c_str());
    if (input_tensors_[i] == nullptr) {
      status_ = kNoInputTensor;
      return;
    }
  }
}

MNNPipeline::~MNNPipeline() {
  if (interpreter_) {
    interpreter_->releaseModel();
    if (session_ != nullptr) interpreter_->releaseSession(session_);
  }
  host_input_tensors_.clear();
  image_process_.reset();
  interpreter_.reset();
}

int MNNPipeline::InputIndex(const std::string& name) const {
  const std::vector<std::string>& names = description_->GetDescription().input_names;
  for (size_t i = 0; i < names.size() && i < input_tensors_.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

int MNNPipeline::ResizeInputs(const std::vector<std::vector<int>>& shapes, const std::vector<std::string>& names) {
  if (shapes.size() != names.size()) return kShapeMismatch;
  for (const auto& shape : shapes)
    if (shape.size() != 4) return kShapeMismatch;
  // Every name must be an input before anything is resized.
  for (const auto& name : names)
    if (InputIndex(name) < 0) return kShapeMismatch;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& s = shapes[i];
    interpreter_->resizeTensor(input_tensors_[static_cast<size_t>(InputIndex(names[i]))], s[0], s[1], s[2], s[3]);
  }
  interpreter_->resizeSession(session_);
  return kOk;
}

int MNNPipeline::InitImageProcess(const std::vector<float>& mean, const std::vector<float>& normal,
                                  const std::string& source, const std::string& destination,
                                  const std::string& filter) {
  MNN::CV::ImageProcess::Config config;
  if (!FormatOf(source, &config.sourceFormat) || !FormatOf(destination, &config.destFormat)) return kUnknownFormat;
  if (filter == "NEAREST") config.filterType = MNN::CV::NEAREST;
  else if (filter == "BILINEAR") config.filterType = MNN::CV::BILINEAR;
  else if (filter == "BICUBIC") config.filterType = MNN::CV::BICUBIC;
  else return kUnknownFilter;
  for (size_t k = 0; k < 3; ++k) {
    config.mean[k] = k < mean.size() ? mean[k] : 0.0f;
    config.normal[k] = k < normal.size() ? normal[k] : 1.0f;
  }
  config.mean[3] = 0.0f;
  config.normal[3] = 1.0f;
  config.wrap = MNN::CV::CLAMP_TO_EDGE;
  std::shared_ptr<MNN::CV::ImageProcess> created(MNN::CV::ImageProcess::create(config));
  if (!created) return kNoImageProcess;
  image_process_ = created;
  return kOk;
}

int MNNPipeline::ProcessImage(const cv::Mat& image, const std::string& name) {
  const int index = InputIndex(name);
  if (index < 0 || !image_process_ || image.empty()) return kConvertFailed;
  const cv::Mat packed = image.isContinuous() ? image : image.clone();
  const MNN::ErrorCode result =
      image_process_->convert(packed.data, packed.cols, packed.rows, 0, input_tensors_[static_cast<size_t>(index)]);
  return result == MNN::NO_ERROR ? kOk : kConvertFailed;
}

int MNNPipeline::SetInputTensorData(const cv::Mat& data, const std::string& name, MNN::Tensor::DimensionType type) {
  const int index = InputIndex(name);
  if (index < 0) {
    EZO_LOG("ezo::util::MNNPipeline::SetInputTensorData") << StringFormat("can not find input_name: %s\n", name.c_str()).get();
    return kUnknownInputName;
  }
  // The tensors hold 32-bit values: anything else would be read past its end.
  if (data.empty() || data.elemSize1() != 4) {
    EZO_LOG("ezo::util::MNNPipeline::SetInputTensorData") << StringFormat("input data of %s must be 32-bit values\n", name.c_str()).get();
    return kConvertFailed;
  }
  const auto i = static_cast<size_t>(index);
  if (!host_input_tensors_[i]) host_input_tensors_[i] = std::make_unique<MNN::Tensor>(input_tensors_[i], type, true);
  CopyMatToTensor(data, host_input_tensors_[i].get());
  input_tensors_[i]->copyFromHostTensor(host_input_tensors_[i].get());
  return kOk;
}

int MNNPipeline::SetInputTensorsData(const std::vector<std::vector<float>>& data,
                                     const std::vector<std::string>& names, MNN::Tensor::DimensionType type) {
  const std::map<std::string, MNN::Tensor*> inputs = interpreter_->getSessionInputAll(session_);
  for (size_t i = 0; i < names.size() && i < data.size(); ++i) {
    const auto found = inputs.find(names[i]);
    if (found == inputs.end()) return kNoInputTensor;
    MNN::Tensor host(found->second, type, true);
    const size_t count = std::min(data[i].size(), static_cast<size_t>(host.elementSize()));
    std::memcpy(host.host<float>(), data[i].data(), count * sizeof(float));
    found->second->copyFromHostTensor(&host);
  }
  return kOk;
}

void MNNPipeline::CopyMatToTensor(const cv::Mat& data, MNN::Tensor* tensor) {
  // No more bytes than the matrix and the tensor hold.
  const size_t bytes = std::min(data.total() * data.elemSize(), static_cast<size_t>(tensor->size()));
  const cv::Mat packed = data.isContinuous() ? data : data.clone();
  std::memcpy(tensor->host<float>(), packed.data, bytes);
}

int MNNPipeline::Run() { return interpreter_->runSession(session_) == MNN::NO_ERROR ? kOk : kRunFailed; }

int MNNPipeline::RunWithCallBack(bool wait, const MNN::TensorCallBack& before, const MNN::TensorCallBack& after) {
  return interpreter_->runSessionWithCallBack(session_, before, after, wait) == MNN::NO_ERROR ? kOk : kRunFailed;
}

int MNNPipeline::RunWithDump(bool wait, const std::string& folder, const bool& dump_inputs, const bool& dump_outputs,
                             const MNN::Tensor::DimensionType& input_type) {
  const MNN::TensorCallBack before = [&](const std::vector<MNN::Tensor*>& tensors, const std::string& op) {
    if (!dump_inputs) return true;
    for (size_t i = 0; i < tensors.size(); ++i) {
      MNN::Tensor host(tensors[i], input_type, true);
      tensors[i]->copyToHostTensor(&host);
      int w, h, c, b;
      Extents(*tensors[i], &w, &h, &c, &b);
      std::printf("Dump %s Input, %d, %d X %d X %d X %d\n", op.c_str(), static_cast<int>(i), w, h, c, b);
      DumpMNNTensor2File(&host, DumpName(folder, "/input_", op, i));
    }
    return true;
  };
  const MNN::TensorCallBack after = [&](const std::vector<MNN::Tensor*>& tensors, const std::string& op) {
    if (!dump_outputs) return true;
    for (size_t i = 0; i < tensors.size(); ++i) {
      MNN::Tensor host(tensors[i], tensors[i]->getDimensionType(), true);
      tensors[i]->copyToHostTensor(&host);
      int w, h, c, b;
      Extents(*tensors[i], &w, &h, &c, &b);
      std::printf("W, H, C, B: %d X %d X %d X %d, %s : %d\n", w, h, c, b, op.c_str(), static_cast<int>(i));
      DumpMNNTensor2File(&host, DumpName(folder, "/output_", op, i));
    }
    return true;
  };
  return RunWithCallBack(wait, before, after);
}

MNN::Tensor* MNNPipeline::GetInputTensor(const std::string& name) {
  return interpreter_->getSessionInput(session_, name == "default" ? nullptr : name.c_str());
}

MNN::Tensor* MNNPipeline::GetOutputTensor(const std::string& name) {
  return interpreter_->getSessionOutput(session_, name == "default" ? nullptr : name.c_str());
}

std::map<std::string, MNN::Tensor*> MNNPipeline::GetInputTensors() const {
  return interpreter_->getSessionInputAll(session_);
}

std::map<std::string, MNN::Tensor*> MNNPipeline::GetOutputTensors() const {
  return interpreter_->getSessionOutputAll(session_);
}

}  // namespace util
}  // namespace ezo
