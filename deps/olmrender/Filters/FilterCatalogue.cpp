// The render library's filters by name: one factory object per filter
// class, constructed here in registration order, so that the registered-
// name list keeps that order whatever the link order of the binary.
#include "Filters/Effect/GaussianFilter.h"
#include "Filters/Effect/RadialBlurFilter.h"
#include "Filters/FilterObjectFactory.h"

namespace olmrender {

namespace {

// The factory of one filter class (`AmaroFilterFactory` is
// `FilterFactoryOf<AmaroFilter>`): a new filter, detached, by its default
// constructor.
template <class Filter>
class FilterFactoryOf : public FilterObjectFactory {
 public:
  explicit FilterFactoryOf(const char* registeredAs) : FilterObjectFactory(registeredAs) {}
  std::shared_ptr<FilterObject> Create() override { return std::make_shared<Filter>(); }
};

FilterFactoryOf<GaussianFilter> gaussianFilterFactory("GaussianFilter");
FilterFactoryOf<RadialBlurFilter> radialBlurFilterFactory("RadialBlurFilter");

}  // namespace

}  // namespace olmrender
