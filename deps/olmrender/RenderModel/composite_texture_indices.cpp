// The default texture index lists of a pair of models that share one input
// group, and the texture counts their pairs of lists take.
#include <algorithm>

#include "RenderModel/composite_render_model.h"

namespace olmrender {
namespace {

std::vector<size_t> Range(size_t from, size_t count) {
  std::vector<size_t> out(count);
  // Range(2, 2) gives {2, 3}; a count of 0 gives an empty list.
  for (size_t i = 0; i < count; ++i) out[i] = from + i;
  return out;
}

// The list lengths of a model, one per stream it reads.
void AppendListLengths(RenderModel& model, std::vector<size_t>& lengths) {
  // Nested composites are flattened depth first, so the lengths come out in sub-model order. A
  // composite adds no length of its own.
  if (CompositeRenderModel* composite = model.AsCompositeRenderModel()) {
    for (const auto& sub : composite->GetSetup().subModels) {
      if (sub.renderModel) AppendListLengths(*sub.renderModel, lengths);
    }
    return;
  }
  const RenderModelType& type = model.GetRenderModelType();
  lengths.push_back(static_cast<size_t>(type.GetImageLayout().TextureCount()));
  if (type.IsSecStreamEnabled()) lengths.push_back(static_cast<size_t>(type.GetSecStreamImageLayout().TextureCount()));
}

}  // namespace

void CompositeRenderModel::AssignDefaultTextureIndices(const std::shared_ptr<RenderModel>& first,
                                                       const std::shared_ptr<RenderModel>& second,
                                                       std::vector<std::vector<size_t>>& firstIndices,
                                                       std::vector<std::vector<size_t>>& secondIndices) {
  // Leaves before the clear below, so both outputs keep their old content when a model is null.
  if (!first || !second) return;
  std::vector<size_t> firstLengths, secondLengths;
  AppendListLengths(*first, firstLengths);
  AppendListLengths(*second, secondLengths);
  firstIndices.clear();
  secondIndices.clear();
  size_t past = 0;
  for (size_t length : firstLengths) {
    // The first model's lists all start at 0 because they are alternatives for the same textures.
    // Lengths 2 and 1 give {0, 1} and {0}, and past ends at 2, the longest length rather than the
    // sum. A second model with length 1 then gets {2}, clear of either choice.
    firstIndices.push_back(Range(0, length));
    past = std::max(past, length);
  }
  for (size_t length : secondLengths) secondIndices.push_back(Range(past, length));
}

std::vector<size_t> CompositeRenderModel::PairedTextureCounts(const std::vector<std::vector<size_t>>& firstIndices,
                                                              const std::vector<std::vector<size_t>>& secondIndices) {
  std::vector<size_t> out;
  for (const auto& a : firstIndices) {
    // List sizes {2, 1} against {1, 2} give 3, 4, 2, 3: all pairs of the first list come before
    // those of the next.
    for (const auto& b : secondIndices) out.push_back(a.size() + b.size());
  }
  return out;
}

}  // namespace olmrender
