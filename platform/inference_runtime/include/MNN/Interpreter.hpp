// The inference layer: a model read from ONNX bytes, sessions that run it
// on OpenCV's dnn module, and their input and output tensors by name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MNN/Tensor.hpp"

namespace MNN {

enum ErrorCode { NO_ERROR = 0, OUT_OF_MEMORY = 1, NOT_SUPPORT = 2, COMPUTE_SIZE_ERROR = 3, NO_EXECUTION = 4,
                 INVALID_VALUE = 5, INPUT_DATA_ERROR = 10, CALL_BACK_STOP = 11 };

enum MNNForwardType { MNN_FORWARD_CPU = 0, MNN_FORWARD_METAL = 1, MNN_FORWARD_OPENCL = 3, MNN_FORWARD_AUTO = 4,
                      MNN_FORWARD_OPENGL = 6, MNN_FORWARD_VULKAN = 7, MNN_FORWARD_USER_0 = 8 };

struct BackendConfig {
  enum MemoryMode { Memory_Normal = 0, Memory_High, Memory_Low };
  enum PowerMode { Power_Normal = 0, Power_High, Power_Low };
  enum PrecisionMode { Precision_Normal = 0, Precision_High, Precision_Low };
  MemoryMode memory = Memory_Normal;
  PowerMode power = Power_Normal;
  PrecisionMode precision = Precision_Normal;
  void* sharedContext = nullptr;
};

struct ScheduleConfig {
  MNNForwardType type = MNN_FORWARD_CPU;
  int numThread = 4;
  int mode = 0;
  BackendConfig* backendConfig = nullptr;
};

// What sessions may share; here the configurations it was made for.
struct Runtime {
  std::vector<ScheduleConfig> configs;
};
using RuntimeInfo = std::shared_ptr<Runtime>;

// One operation's tensors and its name; false stops the run.
using TensorCallBack = std::function<bool(const std::vector<Tensor*>&, const std::string&)>;

class Session;

class Interpreter {
 public:
  // Null when the bytes are not a model this layer reads.
  static Interpreter* createFromFile(const char* path);
  static Interpreter* createFromBuffer(const void* buffer, size_t size);
  static RuntimeInfo createRuntime(const std::vector<ScheduleConfig>& configs);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Kept for the OpenCL back-end; this layer has none.
  void setCacheFile(const char* path, size_t key_size = 128);
  Session* createSession(const ScheduleConfig& config);
  Session* createSession(const ScheduleConfig& config, const RuntimeInfo& runtime);
  bool releaseSession(Session* session);
  void releaseModel();

  // A null name: the first input (output).
  Tensor* getSessionInput(const Session* session, const char* name);
  Tensor* getSessionOutput(const Session* session, const char* name);
  std::map<std::string, Tensor*> getSessionInputAll(const Session* session) const;
  std::map<std::string, Tensor*> getSessionOutputAll(const Session* session) const;
  // Extents channels first.
  void resizeTensor(Tensor* tensor, int batch, int channel, int height, int width);
  void resizeSession(Session* session);

  ErrorCode runSession(Session* session) const;
  // `before` and `after` see each operation's input and output tensors, in
  // graph order, once the run has computed them.
  ErrorCode runSessionWithCallBack(const Session* session, const TensorCallBack& before,
                                   const TensorCallBack& after, bool sync = false) const;

 private:
  struct Model;
  explicit Interpreter(std::unique_ptr<Model> model);
  std::unique_ptr<Model> model_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

}  // namespace MNN
