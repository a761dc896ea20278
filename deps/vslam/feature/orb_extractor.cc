/*
 * Turns an 8-bit grey image into ORB keypoints with a 32-byte descriptor each. extract() resizes
 * the image into a pyramid, finds FAST corners in overlapping cells of every level, thins them
 * with a quadtree, gives each an angle, and takes descriptors from blurred copies of the levels.
 * The pyramid must exist before detection, and detection must finish before description, since it
 * also fills the blurred copies. Pyramid, blurred levels and rectangle mask are members rewritten
 * during a call, so calls on one object must not overlap.
 */
#include "vslam/feature/orb_extractor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace feature {

namespace {

// Pixels left free on each side of a level; cells start here, and their coordinates count from
// here until the quadtree is done.
constexpr int border = 19;
constexpr int cell_size = 64;
// FAST reports no corner within 3 pixels of the edge of the image it is given, so neighbouring
// cells share 6. A cell over pixels 0 to 69 yields corners at 3 to 66, and the next, starting at
// 64, continues at 67: no gap and no duplicate.
constexpr int cell_overlap = 6;
constexpr int patch_size = 31;

// A mask rectangle's bound in pixels. One far outside the image (fractions are not clamped to
// 0..1) lies on the image's edge once drawn, so it is put there before the conversion to an
// integer, which it would overflow.
int to_pixel(float fraction, unsigned int size) {
    // With a size of 640, 0.25 gives 160, 2.0 gives 1280 and is held at 641, and -0.5 is held at
    // -1.
    const float pixel = std::round(static_cast<float>(size) * fraction);
    return static_cast<int>(std::clamp(pixel, -1.0f, static_cast<float>(size) + 1.0f));
}

} // namespace

// The parameters are dereferenced here, so the pointer must not be null. The pyramid gets its
// number of levels once, at this point, while later loops read num_levels_ afresh and index with
// at(): a count raised afterwards would throw.
orb_extractor::orb_extractor(const orb_params* orb_params, unsigned int min_size,
                             const std::vector<std::vector<float>>& mask_rectangles)
    : orb_params_(orb_params),
      mask_rectangles_(mask_rectangles),
      image_pyramid_(orb_params->num_levels_),
      min_size_(min_size) {}

void orb_extractor::extract(const cv::_InputArray& in_image, const cv::_InputArray& in_image_mask,
                            std::vector<cv::KeyPoint>& keypts, const cv::_OutputArray& out_descriptors) {
    // An empty image returns before either output is touched, whereas a refused one clears both.
    if (in_image.empty()) {
        return;
    }
    const cv::Mat image = in_image.getMat();
    // What cannot be read as a grey image, or masked by the mask given, yields no keypoints.
    const auto refuse = [&](const char* why) {
        spdlog::warn("orb_extractor: {}", why);
        keypts.clear();
        out_descriptors.release();
    };
    if (image.type() != CV_8UC1) {
        refuse("the image is not an 8-bit grey image");
        return;
    }
    // masked_at reads the mask as bytes at level-0 coordinates without a bounds check of its own,
    // so size and type have to match here.
    if (!in_image_mask.empty() && (in_image_mask.size() != image.size() || in_image_mask.type() != CV_8UC1)) {
        refuse("the mask is not an 8-bit image of the image's size");
        return;
    }

    build_image_pyramid(image);
    // The rectangle mask follows the image size: a mask of another size would be read outside.
    if (!mask_rectangles_.empty() && (!mask_is_initialized_ || rect_mask_.size() != image.size())) {
        build_rectangle_mask(image.cols, image.rows);
        mask_is_initialized_ = true;
    }
    // A mask passed in replaces the rectangle mask; the two are not combined. With neither, the
    // mask is empty and the tests on it are skipped.
    const cv::Mat mask = !in_image_mask.empty() ? in_image_mask.getMat() : rect_mask_;

    std::vector<std::vector<cv::KeyPoint>> all_keypts;
    detect_keypoints_in_cells(all_keypts, mask);

    std::size_t num_keypts = 0;
    for (const auto& level_keypts : all_keypts) {
        num_keypts += level_keypts.size();
    }
    cv::Mat descriptors;
    if (num_keypts == 0) {
        out_descriptors.release();
    } else {
        // One block holds the descriptors of all levels, so that row i belongs to keypts[i]. With
        // 300 corners on level 0 and 200 on level 1, the levels fill rows 0 to 299 and 300 to 499.
        // The loop below must append keypoints in the same level order.
        out_descriptors.create(static_cast<int>(num_keypts), 32, CV_8U);
        descriptors = out_descriptors.getMat();
    }

    keypts.clear();
    keypts.reserve(num_keypts);
    int row = 0;
    for (unsigned int level = 0; level < orb_params_->num_levels_; ++level) {
        auto& level_keypts = all_keypts.at(level);
        if (level_keypts.empty()) {
            continue;
        }
        // Descriptors are taken at level coordinates, on the blurred copy of the level.
        const int num_level_keypts = static_cast<int>(level_keypts.size());
        // A view of the shared block, not a copy: what describe_level writes lands in the caller's
        // output.
        cv::Mat level_descriptors = descriptors.rowRange(row, row + num_level_keypts);
        describe_level(blurred_.at(level), level_keypts, level_descriptors);
        row += num_level_keypts;

        // Only now do the points move to level-0 pixels: at scale 1.2, (100, 50) becomes (120,
        // 60). Done before the description, this would take the patches from the wrong place on
        // the level.
        if (level != 0) {
            const float scale = orb_params_->level_scales_.at(level);
            for (auto& keypt : level_keypts) {
                keypt.pt *= scale;
            }
        }
        keypts.insert(keypts.end(), level_keypts.begin(), level_keypts.end());
    }
}

// Expects descriptors to be allocated already, with one row per keypoint. Each index writes its
// own row only, so the threads need no lock.
void orb_extractor::describe_level(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypts,
                                   cv::Mat& descriptors) const {
    // create() keeps a buffer that already has the right size and type, so old bytes may still be
    // in it.
    descriptors = cv::Scalar::all(0);
    cv::parallel_for_(cv::Range(0, static_cast<int>(keypts.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            patch_.describe(image, keypts[i], descriptors.ptr<uchar>(i));
        }
    });
}

void orb_extractor::build_image_pyramid(const cv::Mat& image) {
    // Shares the caller's pixels instead of copying them, so the image must not change while the
    // extraction runs.
    image_pyramid_.at(0) = image;
    for (unsigned int level = 1; level < orb_params_->num_levels_; ++level) {
        const double scale = orb_params_->level_scales_.at(level);
        // The size comes from level 0 rather than from the level below, so rounding does not add
        // up over the levels, though the pixels are resized from the level below. At scale 1.2,
        // 640 x 480 becomes 533 x 400.
        const cv::Size size(static_cast<int>(std::round(image.cols / scale)),
                            static_cast<int>(std::round(image.rows / scale)));
        // A level smaller than one pixel stays empty, as do the levels above it: they hold no corner.
        if (size.width < 1 || size.height < 1) {
            for (; level < orb_params_->num_levels_; ++level) {
                // Released because an earlier, larger image may have left pixels in these levels.
                image_pyramid_.at(level).release();
            }
            return;
        }
        // The bit-exact bilinear resize: the plain one rounds otherwise, and the levels (with the
        // descriptors taken on them) would part from cv::ORB's.
        cv::resize(image_pyramid_.at(level - 1), image_pyramid_.at(level), size, 0, 0, cv::INTER_LINEAR_EXACT);
    }
}

// Builds a mask of the image's size, 255 where corners are allowed and 0 inside the rectangles. A
// rectangle holds fractions in the order left, right, top, bottom: {0, 0.5, 0, 0.25} on 640 x 480
// blanks from (0, 0) to (320, 120).
void orb_extractor::build_rectangle_mask(unsigned int cols, unsigned int rows) {
    rect_mask_ = cv::Mat(static_cast<int>(rows), static_cast<int>(cols), CV_8UC1, cv::Scalar(255));
    for (const auto& rect : mask_rectangles_) {
        if (rect.size() < 4) {
            throw std::out_of_range("mask rectangle needs four values");
        }
        const cv::Point2i begin(to_pixel(rect[0], cols), to_pixel(rect[2], rows));
        const cv::Point2i end(to_pixel(rect[1], cols), to_pixel(rect[3], rows));
        cv::rectangle(rect_mask_, begin, end, cv::Scalar(0), -1, cv::LINE_AA);
    }
}

// Works in three parallel passes: blurring and FAST together, then the quadtree per level, then
// the angles. Each task writes to its own slot, and each pass needs the complete result of the one
// before. The mask is in level-0 pixels, so level coordinates are multiplied by the level's scale
// before a lookup.
void orb_extractor::detect_keypoints_in_cells(std::vector<std::vector<cv::KeyPoint>>& all_keypts,
                                              const cv::Mat& mask) {
    all_keypts.assign(orb_params_->num_levels_, {});
    // Only an exact 0 masks; any other value leaves the pixel open.
    const auto masked_at = [&mask](float x, float y) {
        return mask.at<uchar>(static_cast<int>(y), static_cast<int>(x)) == 0;
    };

    // The cells of every level, in level, row and column order; each cell's corners are found
    // apart and then taken in that order, so that the result does not depend on the threads.
    struct cell {
        unsigned int level, r, c;
        int x0, x1, y0, y1;
    };
    std::vector<cell> cells;
    for (unsigned int level = 0; level < orb_params_->num_levels_; ++level) {
        const cv::Mat& image = image_pyramid_.at(level);
        const int max_x = image.cols - border;
        const int max_y = image.rows - border;
        // Levels too small for one cell give no corners.
        if (max_x - border <= cell_overlap || max_y - border <= cell_overlap) {
            continue;
        }
        // A level 640 wide has 602 usable pixels and gets 10 columns; the last starts at 595 and
        // is cut off at 621.
        const unsigned int num_cols = static_cast<unsigned int>(image.cols - 2 * border) / cell_size + 1;
        const unsigned int num_rows = static_cast<unsigned int>(image.rows - 2 * border) / cell_size + 1;
        for (unsigned int r = 0; r < num_rows; ++r) {
            const int y0 = border + static_cast<int>(r) * cell_size;
            if (y0 >= max_y - cell_overlap) {
                continue;
            }
            for (unsigned int c = 0; c < num_cols; ++c) {
                const int x0 = border + static_cast<int>(c) * cell_size;
                // Drops a last column too narrow for FAST: at a width of 550 the ninth would start
                // at 531, which is already the right limit.
                if (x0 >= max_x - cell_overlap) {
                    continue;
                }
                cells.push_back({level, r, c, x0, std::min(x0 + cell_size + cell_overlap, max_x), y0,
                                 std::min(y0 + cell_size + cell_overlap, max_y)});
            }
        }
    }

    // Beside the cells, each level's blurred copy for its descriptors (7 x 7 Gaussian, sigma 2);
    // a whole level at once, as a band of it would be blurred otherwise at its edges.
    const int num_levels = static_cast<int>(orb_params_->num_levels_);
    blurred_.resize(orb_params_->num_levels_);
    std::vector<std::vector<cv::KeyPoint>> cell_keypts(cells.size());
    cv::parallel_for_(cv::Range(0, num_levels + static_cast<int>(cells.size())), [&](const cv::Range& range) {
        for (int task = range.start; task < range.end; ++task) {
            if (task < num_levels) {
                if (image_pyramid_.at(task).empty()) {
                    blurred_[task].release();
                    continue;
                }
                cv::GaussianBlur(image_pyramid_.at(task), blurred_[task], cv::Size(7, 7), 2, 2,
                                 cv::BORDER_REFLECT_101);
                continue;
            }
            // Tasks below num_levels are blurs and the rest are cells: with 8 levels, task 11 is
            // cells[3].
            const int k = task - num_levels;
            const cell& cl = cells[k];
            const float scale = orb_params_->level_scales_.at(cl.level);
            // One masked corner drops the whole cell before FAST runs. x1 and y1 lie one past the
            // cell but still a border's width inside the level, so the scaled lookups stay within
            // the mask.
            if (!mask.empty() && (masked_at(cl.x0 * scale, cl.y0 * scale) || masked_at(cl.x0 * scale, cl.y1 * scale) ||
                                  masked_at(cl.x1 * scale, cl.y0 * scale) || masked_at(cl.x1 * scale, cl.y1 * scale))) {
                continue;
            }
            const cv::Mat cell_image = image_pyramid_.at(cl.level).rowRange(cl.y0, cl.y1).colRange(cl.x0, cl.x1);
            std::vector<cv::KeyPoint>& found = cell_keypts[k];
            cv::FAST(cell_image, found, static_cast<int>(orb_params_->ini_fast_threshold_), true);
            // The lower threshold is tried only where the first finds nothing, so that cells of
            // weak contrast can still contribute.
            if (found.empty()) {
                cv::FAST(cell_image, found, static_cast<int>(orb_params_->min_fast_threshold_), true);
            }
            std::size_t kept = 0;
            for (auto& keypt : found) {
                // FAST counts from the cell's own corner. This makes the point relative to the
                // border, not to the level: x = 10 in column 2 becomes 138, and 157 once the
                // border is added after the quadtree.
                keypt.pt.x += static_cast<float>(cl.c * cell_size);
                keypt.pt.y += static_cast<float>(cl.r * cell_size);
                if (!mask.empty()) {
                    const auto x = static_cast<float>(static_cast<unsigned int>(keypt.pt.x + border));
                    const auto y = static_cast<float>(static_cast<unsigned int>(keypt.pt.y + border));
                    if (masked_at(x * scale, y * scale)) {
                        continue;
                    }
                }
                // Compacts in place; kept never passes the element being read, so nothing unread
                // is overwritten.
                found[kept++] = keypt;
            }
            found.resize(kept);
        }
    });

    // Each level's corners spread by its quadtree.
    cv::parallel_for_(cv::Range(0, static_cast<int>(orb_params_->num_levels_)), [&](const cv::Range& levels) {
        for (int level = levels.start; level < levels.end; ++level) {
            std::vector<cv::KeyPoint> keypts_to_distribute;
            for (std::size_t k = 0; k < cells.size(); ++k) {
                if (cells[k].level == static_cast<unsigned int>(level)) {
                    keypts_to_distribute.insert(keypts_to_distribute.end(), cell_keypts[k].begin(),
                                                cell_keypts[k].end());
                }
            }
            if (keypts_to_distribute.empty()) {
                continue;
            }
            const cv::Mat& image = image_pyramid_.at(level);
            const float scale = orb_params_->level_scales_.at(level);
            auto& level_keypts = all_keypts.at(level);
            // The limits serve only to give the quadtree its width and height, as the points still
            // count from the border.
            level_keypts = spread_keypoints_by_quadtree(keypts_to_distribute, border, image.cols - border, border,
                                                        image.rows - border, scale);
            const float size = static_cast<float>(static_cast<unsigned int>(patch_size * scale));
            for (auto& keypt : level_keypts) {
                // From here on the points are true level coordinates, which the angle and the
                // descriptor both rely on.
                keypt.pt.x += border;
                keypt.pt.y += border;
                keypt.octave = level;
                keypt.size = size;
            }
        }
    });

    // Every keypoint's angle, on its level image.
    std::vector<std::pair<unsigned int, std::size_t>> order;
    // A flat list of all keypoints lets the threads divide the work evenly, however unequally the
    // levels are filled.
    for (unsigned int level = 0; level < orb_params_->num_levels_; ++level) {
        for (std::size_t i = 0; i < all_keypts[level].size(); ++i) {
            order.emplace_back(level, i);
        }
    }
    cv::parallel_for_(cv::Range(0, static_cast<int>(order.size())), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            cv::KeyPoint& keypt = all_keypts[order[k].first][order[k].second];
            keypt.angle = patch_.orientation(image_pyramid_.at(order[k].first), keypt);
        }
    });
}

// Cuts the area into a single row or column of roughly square nodes and hands each point to its
// node. An area of 1000 x 400 has a ratio of 2.5, rounded to 3 nodes about 333 wide. The rounded
// count is at least 1 either way; the height must not be zero, which the level size check in
// detect_keypoints_in_cells ensures.
std::list<quadtree_node> orb_extractor::make_initial_quadtree_nodes(const std::vector<cv::KeyPoint>& keypts,
                                                                   int min_x, int max_x, int min_y, int max_y) {
    const double width = max_x - min_x;
    const double height = max_y - min_y;
    const double ratio = width / height;
    unsigned int num_x, num_y;
    double delta_x, delta_y;
    if (ratio > 1.0) {
        num_x = static_cast<unsigned int>(std::round(ratio));
        num_y = 1;
        delta_x = width / num_x;
        delta_y = height;
    } else {
        num_x = 1;
        num_y = static_cast<unsigned int>(std::round(1.0 / ratio));
        delta_x = width;
        delta_y = height / num_y;
    }

    std::list<quadtree_node> nodes;
    std::vector<quadtree_node*> by_index;
    by_index.reserve(num_x * num_y);
    for (unsigned int k = 0; k < num_x * num_y; ++k) {
        const unsigned int col = k % num_x, row = k / num_x;
        quadtree_node node;
        node.pt_begin_ = {static_cast<int>(col * delta_x), static_cast<int>(row * delta_y)};
        node.pt_end_ = {static_cast<int>((col + 1) * delta_x), static_cast<int>((row + 1) * delta_y)};
        nodes.push_back(node);
        // Pointers into a std::list stay valid as it grows. They are not used after the erasing
        // below.
        by_index.push_back(&nodes.back());
    }
    for (const auto& keypt : keypts) {
        // The cap keeps a point on the far edge in the last node instead of indexing past it.
        const auto ix = std::min(static_cast<unsigned int>(keypt.pt.x / delta_x), num_x - 1);
        const auto iy = std::min(static_cast<unsigned int>(keypt.pt.y / delta_y), num_y - 1);
        by_index[num_x * iy + ix]->keypts_.push_back(keypt);
    }
    // No empty node may remain, since keep_strongest_per_node takes the front of every node's
    // points.
    for (auto it = nodes.begin(); it != nodes.end();) {
        it = it->keypts_.empty() ? nodes.erase(it) : std::next(it);
    }
    return nodes;
}

// Splits nodes pass by pass until a pass leaves their number unchanged, then keeps one corner per
// node. This thins dense clusters while isolated corners survive.
std::vector<cv::KeyPoint> orb_extractor::spread_keypoints_by_quadtree(
    const std::vector<cv::KeyPoint>& keypts_to_distribute, int min_x, int max_x, int min_y, int max_y,
    float scale_factor) const {
    std::list<quadtree_node> nodes = make_initial_quadtree_nodes(keypts_to_distribute, min_x, max_x, min_y, max_y);

    for (;;) {
        const std::size_t num_before = nodes.size();
        for (auto it = nodes.begin(); it != nodes.end();) {
            const int area = (it->pt_end_.x - it->pt_begin_.x) * (it->pt_end_.y - it->pt_begin_.y);
            // The area in level-0 pixels, scaled once per axis: (area s) s.
            if (it->keypts_.size() == 1 ||
                static_cast<float>(area) * scale_factor * scale_factor <= static_cast<float>(min_size_)) {
                ++it;
                continue;
            }
            for (auto& child : it->split()) {
                if (!child.keypts_.empty()) {
                    // Children go in at the front, behind the iterator, so they wait for the next
                    // pass; empty ones are dropped to keep every node filled.
                    nodes.push_front(std::move(child));
                }
            }
            it = nodes.erase(it);
        }
        if (nodes.size() == num_before) {
            break;
        }
    }

    return keep_strongest_per_node(nodes);
}

std::vector<cv::KeyPoint> orb_extractor::keep_strongest_per_node(const std::list<quadtree_node>& nodes) {
    std::vector<cv::KeyPoint> result;
    result.reserve(nodes.size());
    for (const auto& node : nodes) {
        const cv::KeyPoint* best = &node.keypts_.front();
        for (const auto& keypt : node.keypts_) {
            // The strict comparison keeps the earliest of equally strong corners, so the choice
            // depends on the fixed cell order and not on thread timing.
            if (keypt.response > best->response) {
                best = &keypt;
            }
        }
        result.push_back(*best);
    }
    return result;
}

} // namespace feature
} // namespace vslam
