// Trains a vocabulary from the ORB descriptors of a set of images:
//   train_vocabulary <output file> <image>...
#include <cstdio>
#include <vector>

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>

#include "vocabulary_trainer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output file> <image>...\n", argv[0]);
        return 2;
    }
    // The tree trainer copies exactly 32 bytes from each descriptor row, which is the row length
    // cv::ORB produces.
    const auto orb = cv::ORB::create(2000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    std::vector<cv::Mat> descriptors;
    for (int i = 2; i < argc; ++i) {
        const cv::Mat image = cv::imread(argv[i], cv::IMREAD_GRAYSCALE);
        // One unreadable image ends the run here, before the output file is opened, so an existing
        // vocabulary stays as it was.
        if (image.empty()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<cv::KeyPoint> keypts;
        cv::Mat desc;
        orb->detectAndCompute(image, cv::noArray(), keypts, desc);
        // Kept as one matrix per image, since the trainer weights words by how many matrices they
        // occur in.
        descriptors.push_back(desc);
    }
    if (!vslam::tools::train_vocabulary(descriptors, {}, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
