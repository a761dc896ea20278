// A tiny network with the HDRNet guide network's input and output: the
// 1 x 3 x 256 x 256 input averaged over 16 x 16 blocks, then a 1 x 1
// convolution to 96 channels (3 x 8 x 4 coefficients of a 16 x 16 grid),
// written as ONNX through the schema, with weights known to the tests.
#pragma once

#include <string>
#include <vector>

#include <onnx/onnx_pb.h>

namespace ezo_test {

struct TinyHdrnet {
  static constexpr int kChannels = 96;
  std::vector<float> weights;  // kChannels x 3
  std::vector<float> bias;     // kChannels

  TinyHdrnet() : weights(kChannels * 3), bias(kChannels) {
    for (int o = 0; o < kChannels; ++o) {
      for (int c = 0; c < 3; ++c) weights[o * 3 + c] = 0.01f * static_cast<float>((o * 7 + c * 13) % 23) - 0.1f;
      bias[o] = 0.002f * static_cast<float>(o % 11) - 0.01f;
    }
  }

  // The graph's output for an input of channels-first values in [0, 1]:
  // out[o][gy][gx] = bias[o] + sum_c weights[o][c] x mean of block (gy, gx).
  std::vector<float> Expected(const std::vector<float>& input) const {
    std::vector<float> means(3 * 16 * 16, 0.0f);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) means[(c * 16 + y / 16) * 16 + x / 16] += input[(c * 256 + y) * 256 + x] / 256.0f;
    std::vector<float> out(static_cast<size_t>(kChannels) * 256);
    for (int o = 0; o < kChannels; ++o)
      for (int g = 0; g < 256; ++g) {
        float v = bias[o];
        for (int c = 0; c < 3; ++c) v += weights[o * 3 + c] * means[c * 256 + g];
        out[static_cast<size_t>(o) * 256 + g] = v;
      }
    return out;
  }

  std::string Serialized(const std::string& input_name = "lowres_input:0",
                         const std::string& output_name = "output_coefficients") const {
    onnx::ModelProto model;
    model.set_ir_version(7);
    model.add_opset_import()->set_version(11);
    onnx::GraphProto* graph = model.mutable_graph();
    graph->set_name("tiny_hdrnet");
    const auto value = [](onnx::ValueInfoProto* v, const std::string& name, std::vector<int64_t> dims) {
      v->set_name(name);
      auto* tensor = v->mutable_type()->mutable_tensor_type();
      tensor->set_elem_type(onnx::TensorProto::FLOAT);
      for (int64_t d : dims) tensor->mutable_shape()->add_dim()->set_dim_value(d);
    };
    value(graph->add_input(), input_name, {1, 3, 256, 256});
    value(graph->add_output(), output_name, {1, kChannels, 16, 16});
    const auto initializer = [&](const std::string& name, std::vector<int64_t> dims, const std::vector<float>& v) {
      onnx::TensorProto* t = graph->add_initializer();
      t->set_name(name);
      t->set_data_type(onnx::TensorProto::FLOAT);
      for (int64_t d : dims) t->add_dims(d);
      for (float f : v) t->add_float_data(f);
    };
    initializer("w", {kChannels, 3, 1, 1}, weights);
    initializer("b", {kChannels}, bias);
    onnx::NodeProto* pool = graph->add_node();
    pool->set_op_type("AveragePool");
    pool->set_name("pool/1");
    pool->add_input(input_name);
    pool->add_output("pooled");
    auto* kernel = pool->add_attribute();
    kernel->set_name("kernel_shape");
    kernel->set_type(onnx::AttributeProto::INTS);
    kernel->add_ints(16);
    kernel->add_ints(16);
    auto* strides = pool->add_attribute();
    strides->set_name("strides");
    strides->set_type(onnx::AttributeProto::INTS);
    strides->add_ints(16);
    strides->add_ints(16);
    onnx::NodeProto* conv = graph->add_node();
    conv->set_op_type("Conv");
    conv->set_name("conv/1");
    conv->add_input("pooled");
    conv->add_input("w");
    conv->add_input("b");
    conv->add_output(output_name);
    auto* conv_kernel = conv->add_attribute();
    conv_kernel->set_name("kernel_shape");
    conv_kernel->set_type(onnx::AttributeProto::INTS);
    conv_kernel->add_ints(1);
    conv_kernel->add_ints(1);
    return model.SerializeAsString();
  }
};

}  // namespace ezo_test
