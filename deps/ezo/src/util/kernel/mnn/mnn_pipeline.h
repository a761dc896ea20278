// One loaded model with one session: opened from a file (deciphered first
// when model deciphering is on) or from bytes, inputs found by the names of
// a model description, images and raw values into inputs, runs, outputs by
// name. Results are plain codes, 0 success.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "MNN/ImageProcess.hpp"
#include "MNN/Interpreter.hpp"
#include "util/kernel/mnn/model_description.h"

namespace ezo {
namespace util {

struct MNNRuntimeOption {
  int32_t deviceType = 0;
  int32_t precision = 0;
  int32_t numThread = 4;
  int32_t mode = 1;
  std::shared_ptr<MNN::Runtime> runtime;
  std::string cacheFile;
};

enum PipelineStatus : int {
  kOk = 0,
  kDecryptOpenFailed = 1,
  kDecryptFailed = 200,
  kUnknownFormat = 3,
  kUnknownFilter = 6,
  kUnknownInputName = 7,
  kNoInterpreter = 20,
  kNoSession = 21,
  kNoImageProcess = 22,
  kNoInputTensor = 23,
  kRunFailed = 25,
  kConvertFailed = 26,
  kShapeMismatch = 131,
};

void ApplyMNNRuntimeOption(const MNNRuntimeOption& option, MNN::ScheduleConfig& schedule,
                           MNN::BackendConfig& backend);
int CreateSharedMNNRuntime(const std::vector<MNNRuntimeOption*>& options);

class MNNPipeline {
 public:
  MNNPipeline(const std::string& model_path, std::shared_ptr<ModelDescription> description,
              const MNNRuntimeOption& option);
  MNNPipeline(const void* model, size_t length, std::shared_ptr<ModelDescription> description,
              const MNNRuntimeOption& option);
  ~MNNPipeline();
  MNNPipeline(const MNNPipeline&) = delete;
  MNNPipeline& operator=(const MNNPipeline&) = delete;

  int GetErrorCode() const { return status_; }
  int ResizeInputs(const std::vector<std::vector<int>>& shapes, const std::vector<std::string>& names);
  int InitImageProcess(const std::vector<float>& mean, const std::vector<float>& normal, const std::string& source,
                       const std::string& destination, const std::string& filter);
  int ProcessImage(const cv::Mat& image, const std::string& name);
  // 7 for a name that is no input; 26 for data that are not 32-bit values.
  int SetInputTensorData(const cv::Mat& data, const std::string& name, MNN::Tensor::DimensionType type);
  int SetInputTensorsData(const std::vector<std::vector<float>>& data, const std::vector<std::string>& names,
                          MNN::Tensor::DimensionType type);
  static void CopyMatToTensor(const cv::Mat& data, MNN::Tensor* tensor);
  int Run();
  int RunWithCallBack(bool wait, const MNN::TensorCallBack& before, const MNN::TensorCallBack& after);
  // The folder, the flags and the dimension type are read while the session runs.
  int RunWithDump(bool wait, const std::string& folder, const bool& dump_inputs, const bool& dump_outputs,
                  const MNN::Tensor::DimensionType& input_type);
  // "default": the session's first tensor.
  MNN::Tensor* GetInputTensor(const std::string& name);
  MNN::Tensor* GetOutputTensor(const std::string& name);
  std::map<std::string, MNN::Tensor*> GetInputTensors() const;
  std::map<std::string, MNN::Tensor*> GetOutputTensors() const;

 private:
  void Open(std::unique_ptr<MNN::Interpreter> interpreter, const MNNRuntimeOption& option);
  // The index of an input name in the description; -1 for none.
  int InputIndex(const std::string& name) const;

  int status_ = kOk;
  std::shared_ptr<ModelDescription> description_;
  std::vector<MNN::Tensor*> input_tensors_;
  std::shared_ptr<MNN::Interpreter> interpreter_;
  MNN::Session* session_ = nullptr;
  std::shared_ptr<MNN::CV::ImageProcess> image_process_;
  MNN::ScheduleConfig schedule_;
  MNN::BackendConfig backend_;
  std::vector<std::unique_ptr<MNN::Tensor>> host_input_tensors_;
};

}  // namespace util
}  // namespace ezo
