#include "orb_pattern_probe.h"

#include <vector>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace vslam {
namespace tools {

namespace {

// Probe pixels cover the 31 x 31 patch; the image leaves room for the blur and the border filter.
constexpr int half_window = 15;
constexpr int image_size = 128;
constexpr int centre = image_size / 2;
constexpr int window = 2 * half_window + 1;

struct probe_set {
    // descriptors[y + 15][x + 15] of the image with the probe pixel at (x, y) from the keypoint
    std::vector<cv::Mat> descriptors;
    // the blurred probe: value at offset (dx, dy) from the probe pixel, dx, dy in -15 ... 15
    cv::Mat blurred;
    int at(int dx, int dy) const { return blurred.at<uchar>(half_window * 2 + dy, half_window * 2 + dx); }
    bool bit(int x, int y, int index) const {
        const cv::Mat& d = descriptors[(y + half_window) * window + x + half_window];
        return (d.at<uchar>(0, index / 8) >> (index % 8)) & 1;
    }
};

probe_set probe(const cv::Ptr<cv::ORB>& orb, uchar background, uchar pixel, std::string& error) {
    probe_set set;
    for (int y = -half_window; y <= half_window; ++y) {
        for (int x = -half_window; x <= half_window; ++x) {
            cv::Mat image(image_size, image_size, CV_8U, cv::Scalar(background));
            image.at<uchar>(centre + y, centre + x) = pixel;
            std::vector<cv::KeyPoint> keypts{cv::KeyPoint(centre, centre, 31.f, 0.f, 0.f, 0)};
            cv::Mat desc;
            orb->compute(image, keypts, desc);
            if (keypts.size() != 1 || desc.rows != 1 || desc.cols != 32) {
                error = "the keypoint was not described";
                return {};
            }
            set.descriptors.push_back(desc.clone());
        }
    }
    // The descriptor reads a 7 x 7 Gaussian blur (sigma 2) of its level.
    cv::Mat delta(4 * half_window + 1, 4 * half_window + 1, CV_8U, cv::Scalar(background));
    delta.at<uchar>(2 * half_window, 2 * half_window) = pixel;
    cv::GaussianBlur(delta, set.blurred, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    return set;
}

// Whether the pair reproduces the bit of every probe of the set.
bool explains(const probe_set& set, const probed_pair& p, int index) {
    for (int y = -half_window; y <= half_window; ++y) {
        for (int x = -half_window; x <= half_window; ++x) {
            const bool predicted = set.at(p.x1 - x, p.y1 - y) < set.at(p.x2 - x, p.y2 - y);
            if (predicted != set.bit(x, y, index)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool probe_orb_pattern(std::array<probed_pair, 256>& pairs, std::string& error) {
    // One level, the 31-pixel patch, two points a test.
    const auto orb = cv::ORB::create(1, 1.2f, 1, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    const probe_set bright = probe(orb, 0, 255, error);
    const probe_set dark = probe(orb, 255, 0, error);
    if (bright.descriptors.empty() || dark.descriptors.empty()) {
        return false;
    }
    for (int index = 0; index < 256; ++index) {
        // A bright probe on the second point, or a dark one on the first, sets the bit.
        std::vector<cv::Point> seconds, firsts;
        for (int y = -half_window; y <= half_window; ++y) {
            for (int x = -half_window; x <= half_window; ++x) {
                if (bright.bit(x, y, index)) {
                    seconds.emplace_back(x, y);
                }
                if (dark.bit(x, y, index)) {
                    firsts.emplace_back(x, y);
                }
            }
        }
        std::vector<probed_pair> found;
        for (const auto& first : firsts) {
            for (const auto& second : seconds) {
                const probed_pair p{first.x, first.y, second.x, second.y};
                if (first != second && explains(bright, p, index) && explains(dark, p, index)) {
                    found.push_back(p);
                }
            }
        }
        if (found.size() != 1) {
            error = "bit " + std::to_string(index) + " is explained by " + std::to_string(found.size()) + " pairs";
            return false;
        }
        pairs[index] = found.front();
    }
    return true;
}

} // namespace tools
} // namespace vslam
