/*
 * Builds a Vulkan compute pipeline from SPIR-V or GLSL together with the one descriptor set it
 * uses. Callers register resources and an optional push constant range first. A Create overload
 * then makes a shader module, CreatePipeline derives the set layout, pipeline layout and pipeline
 * from the binding list, and CreateDescriptorSet makes the pool and the set and fills it.
 * UpdateDescriptorSet can run again to write changed resources, and Bind records pipeline and set
 * into a command buffer. Layout, pool sizes and writes are each computed from the binding list, so
 * the list must stay consistent between those steps.
 */
#include "vulkan_layer/vulkan_compute_pipeline.h"

#include <algorithm>
#include <climits>

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_error.h"
#include "vulkan_layer/vulkan_shader.h"

namespace ulv {

namespace {

constexpr const char* kCreate = "ulv::VulkanComputePipeline::Create";

// A storage image is accessed in GENERAL; a sampled one in the layout its texture records.
VkDescriptorImageInfo TextureInfo(const VulkanTexture& texture) {
  // Working on a copy leaves the layout recorded in the texture unchanged.
  VkDescriptorImageInfo info = texture.image_info_;
  if (texture.descriptor_type_ == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) {
    info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  }
  return info;
}

}  // namespace

bool DriverTakesUpdateAfterBind(int major, int minor) { return major >= 1 && minor >= 2; }

// kind tells which pointer of the binding is in use: 0 texture, 1 buffer, 2 sampler, and 3, 4, 5 a
// list of each in the same order. A list takes the type of its first element, so it must not be
// empty and its elements must share one type. The type is read from the resource at each call; if
// it changes after the layout is made, later writes no longer match that layout.
VkDescriptorType VulkanComputePipeline::Binding::DescriptorType() const {
  switch (kind) {
    case 0: return texture->descriptor_type_;
    case 1: return buffer->descriptor_type_;
    case 2: return static_cast<VkDescriptorType>(sampler->descriptor_type_);
    case 3: return textures->front()->descriptor_type_;
    case 4: return buffers->front()->descriptor_type_;
    case 5: return static_cast<VkDescriptorType>(samplers->front()->descriptor_type_);
    default: return static_cast<VkDescriptorType>(INT_MAX);
  }
}

// A list occupies one binding as an array: four textures under kind 3 give a count of 4, while a
// single resource gives 1.
uint32_t VulkanComputePipeline::Binding::DescriptorCount() const {
  switch (kind) {
    case 3: return static_cast<uint32_t>(textures->size());
    case 4: return static_cast<uint32_t>(buffers->size());
    case 5: return static_cast<uint32_t>(samplers->size());
    default: return 1;
  }
}

VulkanComputePipeline::VulkanComputePipeline(std::shared_ptr<VulkanDevice> device)
    : vulkan_device_(std::move(device)) {}

// Each handle is tested, so an object whose Create stopped halfway is released too. Destroying the
// pool frees the descriptor set, which therefore has no call of its own. The member vulkan_device_
// is released after this body, so the VkDevice is still valid here.
VulkanComputePipeline::~VulkanComputePipeline() {
  if (!vulkan_device_) return;
  const VkDevice device = vulkan_device_->device_;
  if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline_, nullptr);
  if (pipeline_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, pipeline_layout_, nullptr);
  if (descriptor_set_layout_ != VK_NULL_HANDLE)
    vkDestroyDescriptorSetLayout(device, descriptor_set_layout_, nullptr);
  if (descriptor_pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptor_pool_, nullptr);
}

// Removing an entry with the same number first keeps the binding numbers unique, as a descriptor
// set layout requires. A replaced binding moves to the end of the list, which does no harm because
// each entry carries its own number.
void VulkanComputePipeline::AddBinding(Binding binding) {
  RemoveBinding(binding.binding);
  bindings_.push_back(std::move(binding));
}

// Returns 0 after a removal and the given number when no entry has it. After Create this changes
// the list alone; the layout and the set already made keep the slot.
int VulkanComputePipeline::RemoveBinding(int binding) {
  auto it = std::find_if(bindings_.begin(), bindings_.end(),
                         [binding](const Binding& b) { return b.binding == binding; });
  if (it == bindings_.end()) return binding;
  bindings_.erase(it);
  return 0;
}

// The list shares ownership of the buffer, so it lives at least as long as its entry. A null
// buffer is stored as it is and refused later by CreatePipeline.
void VulkanComputePipeline::SetBinding(int binding, std::shared_ptr<VulkanBuffer> buffer) {
  Binding b;
  b.binding = binding;
  b.buffer = std::move(buffer);
  b.kind = 1;
  AddBinding(std::move(b));
}

void VulkanComputePipeline::SetBinding(int binding, std::shared_ptr<VulkanTexture> texture) {
  Binding b;
  b.binding = binding;
  b.texture = std::move(texture);
  b.kind = 0;
  AddBinding(std::move(b));
}

void VulkanComputePipeline::SetBinding(int binding, std::shared_ptr<VulkanSampler> sampler) {
  Binding b;
  b.binding = binding;
  b.sampler = std::move(sampler);
  b.kind = 2;
  AddBinding(std::move(b));
}

// The type is written into the shared texture itself, so other holders of that texture see it as
// well. It has to be set before Create, since the layout is built from it.
void VulkanComputePipeline::SetBinding(int binding, std::shared_ptr<VulkanTexture> texture,
                                       VkDescriptorType type) {
  if (texture) texture->descriptor_type_ = type;
  SetBinding(binding, std::move(texture));
}

// The range becomes part of the pipeline layout, so a call after Create does not affect the
// pipeline already made. Vulkan wants size and offset in multiples of 4. The struct takes the
// offset before the size, the reverse of the parameters.
aError VulkanComputePipeline::SetPushConstantRange(uint32_t size, uint32_t offset) {
  push_constant_range_ = {VK_SHADER_STAGE_COMPUTE_BIT, offset, size};
  return aError::Ok();
}

aError VulkanComputePipeline::CreateFromModule(VkShaderModule module) {
  // The status is held back instead of being returned at once, so that the module is destroyed on
  // failure as well as on success.
  aError status = CreatePipeline(module);
  // Nothing uses the module once the pipeline exists.
  vkDestroyShaderModule(vulkan_device_->device_, module, nullptr);
  ULV_RETURN_IF_ERROR(status, kCreate);
  ULV_RETURN_IF_ERROR(CreateDescriptorSet(), kCreate);
  return aError::Ok();
}

// spv_size counts 32-bit words here, whereas the uint8_t overload takes bytes and passes on a word
// count. An object holds one pipeline: a second Create is refused with -4 before an existing
// handle could be overwritten.
aError VulkanComputePipeline::Create(const uint32_t* spv_code, uint32_t spv_size) {
  ULV_FAIL_IF(nullptr == spv_code, -10, kCreate);
  ULV_FAIL_IF(0 == spv_size, -10, kCreate);
  ULV_FAIL_IF(!vulkan_device_ || vulkan_device_->device_ == VK_NULL_HANDLE, -11, kCreate);
  ULV_FAIL_IF(pipeline_ != VK_NULL_HANDLE, -4, kCreate);
  VkShaderModule module = VK_NULL_HANDLE;
  ULV_RETURN_IF_ERROR(
      VulkanShader::CreateShaderModuleFromSpv(vulkan_device_->device_, spv_code, spv_size, &module),
      kCreate);
  return CreateFromModule(module);
}

aError VulkanComputePipeline::Create(const uint8_t* spv_code, uint32_t spv_size) {
  ULV_FAIL_IF(nullptr == spv_code, -10, kCreate);
  ULV_FAIL_IF(0 == spv_size, -10, kCreate);
  // The bytes may be unaligned: copy them into words.
  std::vector<uint32_t> words(spv_size / 4);
  // Only whole words are kept: 10 bytes give 2 words and the last 2 bytes are not copied, and
  // fewer than 4 bytes give no word and fail with -10.
  ULV_FAIL_IF(words.empty(), -10, kCreate);
  std::copy(spv_code, spv_code + words.size() * 4, reinterpret_cast<uint8_t*>(words.data()));
  return Create(words.data(), static_cast<uint32_t>(words.size()));
}

aError VulkanComputePipeline::Create(const char* glsl_code) {
  ULV_FAIL_IF(nullptr == glsl_code, -10, kCreate);
  ULV_FAIL_IF(!vulkan_device_ || vulkan_device_->device_ == VK_NULL_HANDLE, -11, kCreate);
  ULV_FAIL_IF(pipeline_ != VK_NULL_HANDLE, -4, kCreate);
  VkShaderModule module = VK_NULL_HANDLE;
  ULV_RETURN_IF_ERROR(VulkanShader::CreateShaderModuleFromGlsl(vulkan_device_->device_, glsl_code,
                                                               shaderc_compute_shader, &module),
                      kCreate);
  return CreateFromModule(module);
}

aError VulkanComputePipeline::CreatePipeline(VkShaderModule shader_module) {
  const char* fn = "ulv::VulkanComputePipeline::CreatePipeline";
  const VkDevice device = vulkan_device_->device_;
  // Null objects and empty lists are refused before a Vulkan object is created, because
  // DescriptorType dereferences the resource and takes the first element of a list.
  for (const auto& b : bindings_) {
    const bool empty_list = (b.kind == 3 && (!b.textures || b.textures->empty())) ||
                            (b.kind == 4 && (!b.buffers || b.buffers->empty())) ||
                            (b.kind == 5 && (!b.samplers || b.samplers->empty()));
    const bool null_object = (b.kind == 0 && !b.texture) || (b.kind == 1 && !b.buffer) ||
                             (b.kind == 2 && !b.sampler);
    ULV_FAIL_IF(empty_list || null_object, -10, fn);
  }
  // Each entry is {constant id, offset, size}, so ids 1, 2 and 3 read the words at offsets 0, 4
  // and 8. Local sizes 8 and 4 reach the shader as 8, 4 and 1. The shader must declare its
  // workgroup size through these ids for the values to matter. Both arrays are read through
  // pointers and must live until vkCreateComputePipelines returns.
  const uint32_t spec_data[3] = {local_size_x_, local_size_y_, 1};
  const VkSpecializationMapEntry entries[3] = {{1, 0, 4}, {2, 4, 4}, {3, 8, 4}};
  VkSpecializationInfo specialization{3, entries, sizeof(spec_data), spec_data};

  VkPipelineShaderStageCreateInfo stage{};
  stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  stage.module = shader_module;
  stage.pName = "main";
  // If either size is 0, nothing is specialized and the values written in the shader stand.
  stage.pSpecializationInfo = (local_size_x_ != 0 && local_size_y_ != 0) ? &specialization : nullptr;

  std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
  for (const auto& b : bindings_) {
    VkDescriptorSetLayoutBinding lb{};
    lb.binding = static_cast<uint32_t>(b.binding);
    lb.descriptorType = b.DescriptorType();
    lb.descriptorCount = b.DescriptorCount();
    lb.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    layout_bindings.push_back(lb);
  }
  // Update-after-bind where the driver version allows it, and only where the
  // device enabled the descriptor-indexing features such layouts need.
  int major = 0;
  int minor = 0;
  int patch = 0;
  vulkan_device_->DriverVersion(&major, &minor, &patch);
  // The decision is kept in a member because CreateDescriptorSet has to give the pool the matching
  // flag: Vulkan does not allow a set with an update-after-bind layout to come from an ordinary
  // pool.
  update_after_bind_layout_ = update_after_bind_ && DriverTakesUpdateAfterBind(major, minor) &&
                              vulkan_device_->UpdateAfterBindEnabled();
  // One flag per layout binding, in the same order, since the two binding counts have to be equal.
  // The array is built in either case but chained only for an update-after-bind layout.
  std::vector<VkDescriptorBindingFlags> flags(layout_bindings.size(),
                                              VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT);
  VkDescriptorSetLayoutBindingFlagsCreateInfo flags_info{};
  flags_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
  flags_info.bindingCount = static_cast<uint32_t>(flags.size());
  flags_info.pBindingFlags = flags.data();
  VkDescriptorSetLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout_info.pNext = update_after_bind_layout_ ? &flags_info : nullptr;
  layout_info.flags =
      update_after_bind_layout_ ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT : 0;
  layout_info.bindingCount = static_cast<uint32_t>(layout_bindings.size());
  layout_info.pBindings = layout_bindings.data();
  ULV_VK_CHECK(vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &descriptor_set_layout_),
               "vkCreateDescriptorSetLayout failed!", fn);

  VkPipelineLayoutCreateInfo pl{};
  pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &descriptor_set_layout_;
  // Vulkan rejects a push constant range of size 0, so that size is taken to mean that the shader
  // has none.
  pl.pushConstantRangeCount = push_constant_range_.size != 0 ? 1 : 0;
  pl.pPushConstantRanges = push_constant_range_.size != 0 ? &push_constant_range_ : nullptr;
  ULV_VK_CHECK(vkCreatePipelineLayout(device, &pl, nullptr, &pipeline_layout_),
               "vkCreatePipelineLayout failed!", fn);

  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage = stage;
  info.layout = pipeline_layout_;
  info.basePipelineIndex = -1;
  ULV_VK_CHECK(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_),
               "vkCreateComputePipelines failed!", fn);
  return aError::Ok();
}

aError VulkanComputePipeline::CreateDescriptorSet() {
  const char* fn = "ulv::VulkanComputePipeline::CreateDescriptorSet";
  const VkDevice device = vulkan_device_->device_;
  std::vector<VkDescriptorPoolSize> sizes;
  // Pool entries of the same type add up. Two storage buffers and a list of 4 sampled images
  // reserve 2 and 4 descriptors, which is just what the single set needs.
  for (const auto& b : bindings_) sizes.push_back({b.DescriptorType(), b.DescriptorCount()});
  VkDescriptorPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool.flags = update_after_bind_layout_ ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
  pool.maxSets = 1;
  pool.poolSizeCount = static_cast<uint32_t>(sizes.size());
  pool.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
  ULV_VK_CHECK(vkCreateDescriptorPool(device, &pool, nullptr, &descriptor_pool_),
               "vkCreateDescriptorPool failed!", fn);
  VkDescriptorSetAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  alloc.descriptorPool = descriptor_pool_;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &descriptor_set_layout_;
  ULV_VK_CHECK(vkAllocateDescriptorSets(device, &alloc, &descriptor_set_),
               "vkAllocateDescriptorSets failed!", fn);
  // A freshly allocated set has undefined contents, so it is filled before Create reports success.
  return UpdateDescriptorSet();
}

// Rewrites the whole set from the current list, so it can follow a SetBinding that swaps a
// resource for one of the same type. Null objects are checked in CreatePipeline and not here, so a
// binding replaced after Create must hold a real object. Without update-after-bind, Vulkan also
// requires that no pending command buffer uses the set.
aError VulkanComputePipeline::UpdateDescriptorSet() {
  ULV_FAIL_IF(descriptor_set_ == VK_NULL_HANDLE, -11, "ulv::VulkanComputePipeline::UpdateDescriptorSet");
  // Every image and buffer record lives in these arrays until the update returns.
  std::vector<std::vector<VkDescriptorImageInfo>> images(bindings_.size());
  std::vector<std::vector<VkDescriptorBufferInfo>> buffers(bindings_.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (size_t i = 0; i < bindings_.size(); ++i) {
    // The outer vectors already have their full size and an inner vector is filled before its
    // address is taken, so the pointers stored in writes stay valid.
    const Binding& b = bindings_[i];
    switch (b.kind) {
      case 0: images[i].push_back(TextureInfo(*b.texture)); break;
      case 1: buffers[i].push_back(b.buffer->buffer_info_); break;
      case 2: images[i].push_back(b.sampler->descriptor_image_info_); break;
      case 3: for (const auto& t : *b.textures) images[i].push_back(TextureInfo(*t)); break;
      case 4: for (const auto& bf : *b.buffers) buffers[i].push_back(bf->buffer_info_); break;
      case 5: for (const auto& s : *b.samplers) images[i].push_back(s->descriptor_image_info_); break;
      default: continue;
    }
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = descriptor_set_;
    w.dstBinding = static_cast<uint32_t>(b.binding);
    w.descriptorCount = b.DescriptorCount();
    w.descriptorType = b.DescriptorType();
    // A binding fills either images[i] or buffers[i], so one pointer is set and the other is null.
    // Samplers go through the image records because that struct carries the sampler handle.
    w.pImageInfo = images[i].empty() ? nullptr : images[i].data();
    w.pBufferInfo = buffers[i].empty() ? nullptr : buffers[i].data();
    writes.push_back(w);
  }
  if (!writes.empty()) {
    vkUpdateDescriptorSets(vulkan_device_->device_, static_cast<uint32_t>(writes.size()),
                           writes.data(), 0, nullptr);
  }
  return aError::Ok();
}

// Records the set at index 0, the single set of the pipeline layout. It has to come before the
// dispatch, and push constant values must be recorded separately. Without a pipeline nothing is
// recorded and the caller gets no error back, just the log line.
void VulkanComputePipeline::Bind(VkCommandBuffer command_buffer) {
  if (pipeline_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: ulv::VulkanComputePipeline::Bind: pipeline not created";
    return;
  }
  vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
  vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout_, 0, 1,
                          &descriptor_set_, 0, nullptr);
}

}  // namespace ulv
