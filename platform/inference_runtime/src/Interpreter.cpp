#include "MNN/Interpreter.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <onnx/onnx_pb.h>
#include <opencv2/dnn.hpp>

namespace MNN {

// The model: its bytes for OpenCV, and what the graph says of its inputs,
// outputs and operations.
struct Interpreter::Model {
  struct Node {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  };
  std::string bytes;
  std::vector<std::string> input_names;
  std::vector<std::vector<int>> input_shapes;
  std::vector<std::string> output_names;
  std::vector<Node> nodes;
};

// One runnable copy of the model with its tensors (channels first).
class Session {
 public:
  cv::dnn::Net net;
  std::vector<std::string> input_names;
  std::vector<std::unique_ptr<Tensor>> inputs;
  std::vector<std::string> output_names;
  std::vector<std::unique_ptr<Tensor>> outputs;
  ScheduleConfig config;
  // Values of every tensor the last run with callbacks computed.
  std::map<std::string, std::unique_ptr<Tensor>> computed;
};

namespace {

// Inputs and constants of more elements than this are refused with the
// model: far beyond what the program's models take, and what a damaged file
// may claim.
constexpr int64_t kMaxTensorElements = int64_t{1} << 26;

// The extents of a graph input (unknown ones 1); empty when the input would
// hold more than kMaxTensorElements values.
std::vector<int> ShapeOf(const onnx::ValueInfoProto& value, bool* fits) {
  std::vector<int> shape;
  *fits = true;
  if (!value.type().has_tensor_type()) return shape;
  int64_t count = 1;
  for (const auto& dim : value.type().tensor_type().shape().dim()) {
    const int64_t extent = dim.has_dim_value() && dim.dim_value() > 0 ? dim.dim_value() : 1;
    if (extent > kMaxTensorElements || (count *= extent) > kMaxTensorElements) {
      *fits = false;
      return {};
    }
    shape.push_back(static_cast<int>(extent));
  }
  return shape;
}

// Bytes of one value of an ONNX element type held in raw data; 0 for types
// without a fixed size.
size_t ElementBytes(int32_t type) {
  switch (type) {
    case onnx::TensorProto::UINT8:
    case onnx::TensorProto::INT8:
    case onnx::TensorProto::BOOL:
      return 1;
    case onnx::TensorProto::UINT16:
    case onnx::TensorProto::INT16:
    case onnx::TensorProto::FLOAT16:
    case onnx::TensorProto::BFLOAT16:
      return 2;
    case onnx::TensorProto::FLOAT:
    case onnx::TensorProto::INT32:
    case onnx::TensorProto::UINT32:
      return 4;
    case onnx::TensorProto::INT64:
    case onnx::TensorProto::UINT64:
    case onnx::TensorProto::DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// Values of the typed field that holds a tensor's element type when it has
// no raw data.
int64_t TypedValues(const onnx::TensorProto& t) {
  switch (t.data_type()) {
    case onnx::TensorProto::FLOAT:
      return t.float_data_size();
    case onnx::TensorProto::DOUBLE:
      return t.double_data_size();
    case onnx::TensorProto::INT64:
      return t.int64_data_size();
    case onnx::TensorProto::UINT32:
    case onnx::TensorProto::UINT64:
      return t.uint64_data_size();
    case onnx::TensorProto::STRING:
      return t.string_data_size();
    default:
      return t.int32_data_size();
  }
}

// OpenCV reads a constant tensor's shape's worth of values from its data:
// a damaged file's shape may claim more than the file holds.
bool ValuesFillShape(const onnx::TensorProto& t) {
  int64_t count = 1;
  for (const int64_t extent : t.dims()) {
    if (extent < 0 || extent > kMaxTensorElements || (count *= extent) > kMaxTensorElements) return false;
  }
  if (!t.raw_data().empty()) {
    const size_t bytes = ElementBytes(t.data_type());
    return bytes == 0 || t.raw_data().size() == static_cast<size_t>(count) * bytes;
  }
  return TypedValues(t) == count;
}

// Every constant of the graph: its initializers and the tensors of its
// nodes' attributes.
bool ConstantsFillTheirShapes(const onnx::GraphProto& graph) {
  for (const auto& t : graph.initializer())
    if (!ValuesFillShape(t)) return false;
  for (const auto& node : graph.node()) {
    for (const auto& attribute : node.attribute()) {
      if (attribute.has_t() && !ValuesFillShape(attribute.t())) return false;
      for (const auto& t : attribute.tensors())
        if (!ValuesFillShape(t)) return false;
    }
  }
  return true;
}

cv::Mat Blob(const Tensor& tensor) {
  const std::vector<int> shape = tensor.NchwShape();
  Tensor planar(&tensor, Tensor::CAFFE);
  planar.copyFromHostTensor(&tensor);
  return cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, const_cast<float*>(planar.host<float>())).clone();
}

void Store(const cv::Mat& blob, Tensor& tensor) {
  std::vector<int> shape(blob.size.p, blob.size.p + blob.dims);
  Tensor planar(shape, Tensor::CAFFE);
  const cv::Mat values = blob.isContinuous() ? blob : blob.clone();
  std::copy(values.ptr<float>(), values.ptr<float>() + values.total(), planar.host<float>());
  tensor.Reshape(shape);
  tensor.copyFromHostTensor(&planar);
}

void SetInputs(Session& s) {
  for (size_t i = 0; i < s.inputs.size(); ++i) s.net.setInput(Blob(*s.inputs[i]), s.input_names[i]);
}

}  // namespace

Interpreter::Interpreter(std::unique_ptr<Model> model) : model_(std::move(model)) {}
Interpreter::~Interpreter() = default;

Interpreter* Interpreter::createFromFile(const char* path) {
  // A folder opens like a file but throws on the first read; a file too
  // large for a model is not read at all.
  std::error_code error;
  if (path == nullptr || !std::filesystem::is_regular_file(path, error)) return nullptr;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size == 0 || size > static_cast<std::uintmax_t>(INT32_MAX)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return nullptr;
  return createFromBuffer(bytes.data(), bytes.size());
}

Interpreter* Interpreter::createFromBuffer(const void* buffer, size_t size) {
  if (buffer == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  onnx::ModelProto proto;
  if (!proto.ParseFromArray(buffer, static_cast<int>(size)) || !proto.has_graph()) return nullptr;
  // A graph without outputs computes nothing, and OpenCV's run of one fails
  // on the empty list of what to compute.
  if (proto.graph().output_size() == 0 || !ConstantsFillTheirShapes(proto.graph())) return nullptr;
  auto model = std::make_unique<Model>();
  model->bytes.assign(static_cast<const char*>(buffer), size);
  const onnx::GraphProto& graph = proto.graph();
  std::set<std::string> constants;
  for (const auto& t : graph.initializer()) constants.insert(t.name());
  for (const auto& input : graph.input()) {
    if (constants.count(input.name()) != 0) continue;
    bool fits = true;
    std::vector<int> shape = ShapeOf(input, &fits);
    if (!fits) return nullptr;
    model->input_names.push_back(input.name());
    model->input_shapes.push_back(std::move(shape));
  }
  for (const auto& output : graph.output()) model->output_names.push_back(output.name());
  for (const auto& node : graph.node()) {
    Model::Node n;
    n.name = node.name().empty() && node.output_size() > 0 ? node.output(0) : node.name();
    for (const auto& i : node.input())
      if (constants.count(i) == 0) n.inputs.push_back(i);
    n.outputs.assign(node.output().begin(), node.output().end());
    model->nodes.push_back(std::move(n));
  }
  return new Interpreter(std::move(model));
}

RuntimeInfo Interpreter::createRuntime(const std::vector<ScheduleConfig>& configs) {
  auto runtime = std::make_shared<Runtime>();
  runtime->configs = configs;
  return runtime;
}

void Interpreter::setCacheFile(const char*, size_t) {}

Session* Interpreter::createSession(const ScheduleConfig& config) { return createSession(config, nullptr); }

Session* Interpreter::createSession(const ScheduleConfig& config, const RuntimeInfo&) {
  if (!model_) return nullptr;
  auto session = std::make_unique<Session>();
  try {
    session->net = cv::dnn::readNetFromONNX(model_->bytes.data(), model_->bytes.size());
  } catch (const std::exception&) {  // OpenCV's errors, and allocations a model asks too much of
    return nullptr;
  }
  if (session->net.empty()) return nullptr;
  session->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  session->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  session->config = config;
  session->input_names = model_->input_names;
  for (const auto& shape : model_->input_shapes) session->inputs.push_back(std::make_unique<Tensor>(shape, Tensor::CAFFE));
  session->output_names = model_->output_names;
  for (size_t i = 0; i < model_->output_names.size(); ++i)
    session->outputs.push_back(std::make_unique<Tensor>(std::vector<int>{}, Tensor::CAFFE));
  resizeSession(session.get());
  sessions_.push_back(std::move(session));
  return sessions_.back().get();
}

bool Interpreter::releaseSession(Session* session) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->get() == session) {
      sessions_.erase(it);
      return true;
    }
  }
  return false;
}

void Interpreter::releaseModel() { model_->bytes.clear(); }

namespace {

Tensor* Find(const std::vector<std::string>& names, const std::vector<std::unique_ptr<Tensor>>& tensors,
             const char* name) {
  if (tensors.empty()) return nullptr;
  if (name == nullptr) return tensors.front().get();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return tensors[i].get();
  return nullptr;
}

std::map<std::string, Tensor*> All(const std::vector<std::string>& names,
                                   const std::vector<std::unique_ptr<Tensor>>& tensors) {
  std::map<std::string, Tensor*> all;
  for (size_t i = 0; i < names.size(); ++i) all[names[i]] = tensors[i].get();
  return all;
}

}  // namespace

Tensor* Interpreter::getSessionInput(const Session* session, const char* name) {
  return session ? Find(session->input_names, session->inputs, name) : nullptr;
}

Tensor* Interpreter::getSessionOutput(const Session* session, const char* name) {
  return session ? Find(session->output_names, session->outputs, name) : nullptr;
}

std::map<std::string, Tensor*> Interpreter::getSessionInputAll(const Session* session) const {
  return session ? All(session->input_names, session->inputs) : std::map<std::string, Tensor*>();
}

std::map<std::string, Tensor*> Interpreter::getSessionOutputAll(const Session* session) const {
  return session ? All(session->output_names, session->outputs) : std::map<std::string, Tensor*>();
}

void Interpreter::resizeTensor(Tensor* tensor, int batch, int channel, int height, int width) {
  if (tensor != nullptr) tensor->Reshape({batch, channel, height, width});
}

void Interpreter::resizeSession(Session* session) {
  // The output extents follow from a run on the current input extents.
  if (session != nullptr) runSession(session);
}

ErrorCode Interpreter::runSession(Session* session) const {
  if (session == nullptr) return INVALID_VALUE;
  try {
    SetInputs(*session);
    std::vector<cv::Mat> blobs;
    session->net.forward(blobs, session->output_names);
    if (blobs.size() != session->outputs.size()) return COMPUTE_SIZE_ERROR;
    for (size_t i = 0; i < blobs.size(); ++i) Store(blobs[i], *session->outputs[i]);
  } catch (const std::exception&) {  // OpenCV's errors, and allocations a model asks too much of
    return INPUT_DATA_ERROR;
  }
  return NO_ERROR;
}

ErrorCode Interpreter::runSessionWithCallBack(const Session* session, const TensorCallBack& before,
                                              const TensorCallBack& after, bool) const {
  if (session == nullptr) return INVALID_VALUE;
  Session& s = const_cast<Session&>(*session);
  // OpenCV names a layer after the tensor it makes, or after its node
  // ("onnx_node!" and the node's name); the k-th output of a layer is "layer.k".
  std::vector<std::string> names, layers;
  for (const auto& node : model_->nodes) {
    for (size_t k = 0; k < node.outputs.size(); ++k) {
      std::string layer = node.outputs[k];
      if (s.net.getLayerId(layer) < 0) {
        layer = "onnx_node!" + node.name;
        if (k > 0) layer += "." + std::to_string(k);
      }
      names.push_back(node.outputs[k]);
      layers.push_back(layer);
    }
  }
  try {
    SetInputs(s);
    s.net.enableFusion(false);
    std::vector<cv::Mat> blobs;
    s.net.forward(blobs, layers);
    s.computed.clear();
    for (size_t i = 0; i < s.inputs.size(); ++i) {
      auto copy = std::make_unique<Tensor>(s.inputs[i].get(), Tensor::CAFFE);
      copy->copyFromHostTensor(s.inputs[i].get());
      s.computed[s.input_names[i]] = std::move(copy);
    }
    for (size_t i = 0; i < blobs.size(); ++i) {
      auto t = std::make_unique<Tensor>(std::vector<int>{}, Tensor::CAFFE);
      Store(blobs[i], *t);
      s.computed[names[i]] = std::move(t);
    }
  } catch (const std::exception&) {  // OpenCV's errors, and allocations a model asks too much of
    return INPUT_DATA_ERROR;
  }
  const auto tensors = [&](const std::vector<std::string>& of) {
    std::vector<Tensor*> list;
    for (const auto& name : of) {
      auto it = s.computed.find(name);
      if (it != s.computed.end()) list.push_back(it->second.get());
    }
    return list;
  };
  for (const auto& node : model_->nodes) {
    if (before && !before(tensors(node.inputs), node.name)) return CALL_BACK_STOP;
    if (after && !after(tensors(node.outputs), node.name)) return CALL_BACK_STOP;
  }
  for (size_t i = 0; i < s.outputs.size(); ++i) {
    auto it = s.computed.find(s.output_names[i]);
    if (it != s.computed.end()) s.outputs[i]->copyFromHostTensor(it->second.get());
  }
  return NO_ERROR;
}

}  // namespace MNN
