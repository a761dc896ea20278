// Writes a seed corpus for the vocabulary fuzzer into the folder given: a small trained
// vocabulary and a few cut or altered copies of it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vocabulary_trainer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::mt19937 rng(3);
    std::vector<cv::Mat> images;
    for (int i = 0; i < 4; ++i) {
        cv::Mat desc(60, 32, CV_8UC1);
        for (int r = 0; r < desc.rows; ++r) {
            for (int c = 0; c < 32; ++c) {
                desc.at<std::uint8_t>(r, c) = static_cast<std::uint8_t>(rng());
            }
        }
        images.push_back(desc);
    }
    vslam::tools::vocabulary_training settings;
    settings.branching_factor = 3;
    settings.levels = 3;
    const auto path = dir / "trained.voc";
    if (!vslam::tools::train_vocabulary(images, settings, path.string())) {
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto write = [&dir](const std::string& name, const std::vector<char>& b) {
        std::ofstream(dir / name, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    };
    write("truncated.voc", std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    std::vector<char> bad_child = bytes;
    bad_child[128 + 8 + 3 * 32] = 0x7f;  // first child entry of the root points far away
    write("bad_child.voc", bad_child);
    return 0;
}
