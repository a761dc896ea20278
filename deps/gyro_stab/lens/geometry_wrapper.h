// The lens geometry of one projection class; the wrapper owns its model and
// never shares it with another wrapper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lens/distort_projection.h"
#include "lens/geometry_wrapper_base.h"
#include "lens/omni_projection.h"
#include "lens/pinhole_projection.h"

namespace cvn {

template <typename Projection>
class GeometryWrapper final : public GeometryWrapperBase {
 public:
  // The distortion name followed by the projection name.
  static std::string TypeName() { return std::string(Projection::Distortion::kName) + Projection::kName; }

  GeometryWrapper() : model_(std::make_shared<Projection>()) {}
  explicit GeometryWrapper(const std::vector<double>& params)
      : model_(std::make_shared<Projection>(params)) {}

  std::shared_ptr<GeometryWrapperBase> Clone() const override {
    auto copy = std::make_shared<GeometryWrapper>();
    *copy->model_ = *model_;
    return copy;
  }
  // A size that would leave the model without usable numbers changes nothing.
  void Rescale(double width, double height) override {
    Projection rescaled = *model_;
    internal::RescaleImage(rescaled, width, height);
    if (rescaled.IsUsable()) *model_ = rescaled;
  }
  // Points and directions that are not numbers, and the points of no finite
  // direction (an omnidirectional point past the model's rim), have none.
  bool Unproject(const Eigen::Vector2d& pixel, Eigen::Vector3d& dir) const override {
    if (pixel.allFinite() && model_->Unproject(pixel, dir) && dir.allFinite()) return true;
    dir = Eigen::Vector3d::Zero();
    return false;
  }
  // A direction that is not a number, or one with no finite image point (a
  // pinhole direction across the image plane), does not project.
  bool Project(const Eigen::Vector3d& dir, Eigen::Vector2d& pixel) const override {
    if (dir.allFinite() && model_->Project(dir, pixel) && pixel.allFinite()) return true;
    pixel = {-1, -1};
    return false;
  }
  Eigen::Vector2d ImageSize() const override { return {model_->width, model_->height}; }
  Eigen::Vector2d PrincipalPoint() const override { return {model_->cx, model_->cy}; }
  void SetMirror(bool mirrored) override { model_->sign = mirrored ? -1 : 1; }
  void SetFov(double fov) override { model_->SetFov(fov); }
  bool Serialize(ByteVector& out) const override {
    WriteBinaryString(out, TypeName());
    model_->Serialize(out);
    return true;
  }
  bool Deserialize(BinaryReader& in) override {
    std::string name;
    in.ReadString(name);
    return name == TypeName() && DeserializeParams(in);
  }
  // Parameters that leave the model without usable numbers are refused: the
  // model stays as it was.
  bool DeserializeParams(BinaryReader& in) override {
    Projection read = *model_;
    read.DeserializeParams(in);
    if (!read.IsUsable()) return false;
    *model_ = read;
    return true;
  }

  const Projection& Model() const { return *model_; }

 private:
  std::shared_ptr<Projection> model_;
};

using FisheyeGeometry = GeometryWrapper<internal::fisheye::DistortProjection>;
using OmniGeometry = GeometryWrapper<internal::OmniProjection>;
using PinholeGeometry = GeometryWrapper<internal::PinholeProjection>;

}  // namespace cvn
