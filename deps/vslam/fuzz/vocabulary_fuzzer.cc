// Property: any byte string either is refused with std::runtime_error or loads a vocabulary
// whose transform walks only its own node data (ASan and UBSan watch every read).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>

#include "vslam/wordtree/vocabulary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    wordtree::Vocabulary vocabulary;
    try {
        vocabulary.fromStream(stream);
    } catch (const std::runtime_error&) {
        if (!vocabulary.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    if (vocabulary.descriptorType() != 0 && vocabulary.descriptorType() != 5) {
        // Loads, but no transform takes its features.
        wordtree::BowVector bow;
        wordtree::FeatureVector feat;
        try {
            vocabulary.transform(cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)), 0, bow, feat);
        } catch (const std::runtime_error&) {
            return 0;
        }
        __builtin_trap();
    }
    const int type = vocabulary.descriptorType() == 0 ? CV_8UC1 : CV_32FC1;
    const int cols = vocabulary.descriptorType() == 0 ? vocabulary.descriptorSize() : vocabulary.descriptorSize() / 4;
    cv::Mat features(4, cols, type);
    for (int r = 0; r < features.rows; ++r) {
        for (std::size_t b = 0; b < features.step[0]; ++b) {
            features.ptr(r)[b] = static_cast<std::uint8_t>(size > 0 ? data[(r * 31 + b) % size] : b);
        }
    }
    if (type == CV_32FC1) {
        cv::patchNaNs(features, 0.0);
    }
    wordtree::BowVector bow;
    wordtree::FeatureVector feat;
    for (unsigned int level = 0; level < 6; ++level) {
        vocabulary.transform(features, level, bow, feat);
    }
    return 0;
}
