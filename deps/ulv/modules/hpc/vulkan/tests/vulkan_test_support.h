// Vulkan tests run on lavapipe under the Khronos validation layer; any message
// the layer writes fails the case.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "vulkan_layer/vulkan_device.h"

namespace ulv_test {

// Routes the loader to lavapipe with the validation layer, its messages into
// a file of this process; call before the first device.
void UseValidatedLavapipe();
std::string ValidationMessages();
void ClearValidationMessages();

// lavapipe exports memory to OpenGL but no semaphore, and the GL-share probe
// asks for both. Cases that drive the shared-memory paths (which export no
// semaphore) call this once the device exists and before the probe runs: the
// semaphore export entry then holds a stand-in, as a driver that offers it.
void OfferSemaphoreExport();

// The Vulkan answers are final for a process, and the loader's library name
// and the environment a case sets stay for the rest of it. A case that needs
// the first probe of a process, or changes what later cases read, runs its
// body in a new process of this test binary: a failure there fails the case,
// a skip there skips it.
void InFreshProcess(const std::function<void()>& body);

class VulkanDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::shared_ptr<ulv::VulkanDevice> device_;
};

}  // namespace ulv_test
