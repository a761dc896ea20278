// The AMD media runtime, as far as the program asks it what its hardware
// codecs can do: the process-wide factory helper that loads the runtime, the
// factory, contexts, components and their capabilities. The runtime does not
// exist on this platform: the helper never loads one here, and tests install
// a scripted runtime in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace display_adapters {
struct Device;
}

namespace amf {

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = 1;
constexpr Result kNotInitialized = 2;  // the runtime is not loaded
constexpr Result kNotFound = 3;        // no runtime on this machine

// Versions in the runtime's packed form.
constexpr uint64_t PackVersion(uint64_t major, uint64_t minor, uint64_t subMinor, uint64_t build) {
  return (major << 48) | (minor << 32) | (subMinor << 16) | build;
}
// The interface version the program starts the runtime with.
constexpr uint64_t kRequestedVersion = PackVersion(1, 4, 16, 0);

enum AccelerationType : int32_t {
  kAccelNotSupported = -1,
  kAccelHardware = 0,
  kAccelGpu = 1,
  kAccelSoftware = 2,
};

// The Direct3D 11 feature level a context is initialised with.
constexpr int32_t AMF_DX11_0 = 110;

// A capability property: none, an integer, a flag, a number or a text.
using Variant = std::variant<std::monostate, int64_t, bool, double, std::string>;
// The runtime's conversion of a property to a 64-bit integer: a flag is 0 or
// 1, a number is cut to its integer part, a text must be a whole decimal
// integer; false when there is none.
bool VariantToInt64(const Variant& value, int64_t* out);

// The sizes one side of a component takes.
class IOCaps {
 public:
  virtual ~IOCaps() = default;
  virtual void GetWidthRange(int32_t* min, int32_t* max) const = 0;
  virtual void GetHeightRange(int32_t* min, int32_t* max) const = 0;
};

class Caps {
 public:
  virtual ~Caps() = default;
  virtual AccelerationType GetAccelerationType() const = 0;
  virtual Result GetInputCaps(std::shared_ptr<IOCaps>* caps) = 0;
  virtual Result GetOutputCaps(std::shared_ptr<IOCaps>* caps) = 0;
  virtual Result GetProperty(const std::string& name, Variant* value) const = 0;
};

class Component {
 public:
  virtual ~Component() = default;
  virtual Result GetCaps(std::shared_ptr<Caps>* caps) = 0;
};

class Context {
 public:
  virtual ~Context() = default;
  // `device` may be null: the runtime then makes its own.
  virtual Result InitDX11(display_adapters::Device* device, int32_t level) = 0;
};

class Factory {
 public:
  virtual ~Factory() = default;
  virtual Result CreateContext(std::shared_ptr<Context>* context) = 0;
  virtual Result CreateComponent(Context* context, const std::string& id,
                                 std::shared_ptr<Component>* component) = 0;
};

// What a runtime answers when it starts: its start-up result, its version
// and its factory.
struct Runtime {
  Result init = kOk;
  uint64_t version = 0;
  std::shared_ptr<Factory> factory;
};

// Loads the runtime for the whole process. Once a start succeeded the runtime
// stays loaded and later starts answer kOk at once.
class AMFFactoryHelper {
 public:
  // Loads the runtime and starts it asking for kRequestedVersion.
  Result Init();
  // The loaded runtime's version; 0 when none is loaded.
  uint64_t AMFQueryVersion() const;
  // The loaded runtime's factory; null when none is loaded.
  Factory* GetFactory() const;

 private:
  friend void InstallRuntimeForTesting(std::optional<Runtime> runtime);
  mutable std::mutex mutex_;
  std::optional<Runtime> installed_;  // a test's runtime; this platform has none
  std::optional<Runtime> loaded_;
};

AMFFactoryHelper& ProcessFactory();

// Puts `runtime` in place of the platform's, or none back (nullopt), and
// unloads what was loaded.
void InstallRuntimeForTesting(std::optional<Runtime> runtime);

}  // namespace amf
