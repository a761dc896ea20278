// Property: any YAML document either is refused while the configuration or the SLAM system is built
// (a std::exception, as the library refuses bad configurations), or builds a system that takes a
// frame without raising and without a multi-gigabyte allocation (the fuzzer's memory limit); ASan
// and UBSan watch every step.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "fuzz_vocabulary.h"
#include "vslam/config.h"
#include "vslam/system.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& vocabulary = vslam::fuzz::small_vocabulary_path();
    std::unique_ptr<vslam::system> slam;
    try {
        const auto cfg = std::make_shared<vslam::config>(
            YAML::Load(std::string(reinterpret_cast<const char*>(data), size)), "fuzz");
        slam = std::make_unique<vslam::system>(cfg, vocabulary);
    } catch (const std::exception&) {
        return 0;
    }
    // A frame of the document's own bytes, as the driver feeds colour frames.
    cv::Mat frame(48, 96, CV_8UC3);
    for (std::size_t i = 0; i < frame.total() * 3; ++i) {
        frame.data[i] = size > 0 ? data[(i * 31) % size] : static_cast<std::uint8_t>(i);
    }
    slam->feed_monocular_frame(frame, 0.0);
    slam->feed_monocular_frame(frame, 0.1);
    return 0;
}
