/*
 * Trains a tiny vocabulary on random descriptors, keeps it in a temporary file and loads it from
 * there on request. Asking for the path is what triggers the training, so the loader needs no
 * separate set-up call.
 */
#include "fuzz_vocabulary.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <unistd.h>

#include "vocabulary_trainer.h"
#include "vslam/data/bow_vocabulary.h"

namespace vslam {
namespace fuzz {

const std::string& small_vocabulary_path() {
    // A function-local static is initialised once even when threads race, and later calls return
    // the same string.
    static const std::string path = [] {
        std::mt19937 rng(7);
        std::vector<cv::Mat> images;
        for (int i = 0; i < 4; ++i) {
            cv::Mat desc(60, 32, CV_8UC1);
            for (int r = 0; r < desc.rows; ++r) {
                for (int c = 0; c < desc.cols; ++c) {
                    desc.at<std::uint8_t>(r, c) = static_cast<std::uint8_t>(rng());
                }
            }
            images.push_back(desc);
        }
        tools::vocabulary_training settings;
        settings.branching_factor = 3;
        settings.levels = 3;
        // The process id keeps fuzzers running side by side from overwriting each other's file.
        const std::string file =
            (std::filesystem::temp_directory_path() / ("vslam-fuzz-vocabulary-" + std::to_string(::getpid()) + ".bin"))
                .string();
        tools::train_vocabulary(images, settings, file);
        return file;
    }();
    return path;
}

std::unique_ptr<wordtree::Vocabulary> small_vocabulary() {
    return data::load_vocabulary(small_vocabulary_path());
}

} // namespace fuzz
} // namespace vslam
