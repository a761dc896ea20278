/*
 * Extends the square marker model with two integers, fixed at construction and included in its
 * JSON form.
 */
#pragma once

#include "vslam/marker_model/base.h"

namespace vslam {
namespace marker_model {

class aruco : public base {
public:
    aruco(double width, int marker_size, int max_markers);
    ~aruco() override;

    nlohmann::json to_json() const override;

    const int marker_size_;
    const int max_markers_;
};

} // namespace marker_model
} // namespace vslam
