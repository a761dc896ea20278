// The render library's filters by name: one factory object per filter
// class, constructed here in registration order, so that the registered-
// name list keeps that order whatever the link order of the binary.
//
// The filters that hand frames to compute algorithms (colour plus, HDR pro,
// cartoon, underwater colour restoration) follow the colour table.
#include "Filters/ColorAdjustment/BeautifyFilters.h"
#include "Filters/ColorAdjustment/ColorPlusFilter.h"
#include "Filters/ColorAdjustment/ColorRestorationUnderWaterFilter.h"
#include "Filters/ColorAdjustment/GrayScaleFilter.h"
#include "Filters/ColorAdjustment/HDRProFilter.h"
#include "Filters/ColorAdjustment/LutFilter.h"
#include "Filters/ColorAdjustment/MissEtikateFilter.h"
#include "Filters/ColorAdjustment/OriginFilter.h"
#include "Filters/ColorAdjustment/PhotoStyleFilters.h"
#include "Filters/Composite/AlphaBlendFilter.h"
#include "Filters/Composite/AlphaMaskBlendFilter.h"
#include "Filters/Composite/CircleFilter.h"
#include "Filters/Composite/CutFilter.h"
#include "Filters/Composite/LottieFilter.h"
#include "Filters/Composite/RoundedRectangleFilter.h"
#include "Filters/Composite/Transform3DFilter.h"
#include "Filters/Composite/WatermarkFilter.h"
#include "Filters/Effect/CartoonFilter.h"
#include "Filters/Effect/EdgeFilters.h"
#include "Filters/Effect/GaussianFilter.h"
#include "Filters/Effect/MotionBlurProFilter.h"
#include "Filters/Effect/RadialBlurFilter.h"
#include "Filters/Effect/SharpenFilter.h"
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

FilterFactoryOf<OriginFilter> originFilterFactory("OriginFilter");
FilterFactoryOf<AlphaBlendFilter> alphaBlendFilterFactory("AlphaBlendFilter");
FilterFactoryOf<AlphaMaskBlendFilter> alphaMaskBlendFilterFactory("AlphaMaskBlendFilter");
FilterFactoryOf<WatermarkFilter> watermarkFilterFactory("WatermarkFilter");
FilterFactoryOf<MotionBlurProFilter> motionBlurProFilterFactory("MotionBlurProFilter");
FilterFactoryOf<Transform3DFilter> transform3DFilterFactory("Transform3DFilter");
FilterFactoryOf<RoundedRectangleFilter> roundedRectangleFilterFactory("RoundedRectangleFilter");
FilterFactoryOf<CutFilter> cutFilterFactory("CutFilter");
FilterFactoryOf<CircleFilter> circleFilterFactory("CircleFilter");
// Normal mode: not drawn inside the caller's pass.
FilterFactoryOf<LutFilter> lutFilterFactory("LutFilter");
FilterFactoryOf<ColorPlusFilter> colorPlusFilterFactory("ColorPlusFilter");
FilterFactoryOf<HDRProFilter> hDRProFilterFactory("HDRProFilter");
FilterFactoryOf<CartoonFilter> cartoonFilterFactory("CartoonFilter");
FilterFactoryOf<ColorRestorationUnderWaterFilter> colorRestorationUnderWaterFilterFactory(
    "ColorRestorationUnderWaterFilter");
FilterFactoryOf<GaussianFilter> gaussianFilterFactory("GaussianFilter");
FilterFactoryOf<RadialBlurFilter> radialBlurFilterFactory("RadialBlurFilter");
FilterFactoryOf<GrayScaleFilter> grayScaleFilterFactory("GrayScaleFilter");
FilterFactoryOf<SharpenFilter> sharpenFilterFactory("SharpenFilter");
FilterFactoryOf<MissEtikateFilter> missEtikateFilterFactory("MissEtikateFilter");
FilterFactoryOf<SobelEdgeFilter> sobelEdgeFilterFactory("SobelEdgeFilter");
FilterFactoryOf<SketchFilter> sketchFilterFactory("SketchFilter");
FilterFactoryOf<AmaroFilter> amaroFilterFactory("AmaroFilter");
FilterFactoryOf<BrannanFilter> brannanFilterFactory("BrannanFilter");
FilterFactoryOf<EarlybirdFilter> earlybirdFilterFactory("EarlybirdFilter");
FilterFactoryOf<F1977Filter> f1977FilterFactory("F1977Filter");
FilterFactoryOf<HefeFilter> hefeFilterFactory("HefeFilter");
FilterFactoryOf<HudsonFilter> hudsonFilterFactory("HudsonFilter");
FilterFactoryOf<InkwellFilter> inkwellFilterFactory("InkwellFilter");
FilterFactoryOf<LomoFilter> lomoFilterFactory("LomoFilter");
FilterFactoryOf<LordKelvinFilter> lordKelvinFilterFactory("LordKelvinFilter");
FilterFactoryOf<NashvilleFilter> nashvilleFilterFactory("NashvilleFilter");
FilterFactoryOf<RiseFilter> riseFilterFactory("RiseFilter");
FilterFactoryOf<SierraFilter> sierraFilterFactory("SierraFilter");
FilterFactoryOf<SutroFilter> sutroFilterFactory("SutroFilter");
FilterFactoryOf<ToasterFilter> toasterFilterFactory("ToasterFilter");
FilterFactoryOf<ValenciaFilter> valenciaFilterFactory("ValenciaFilter");
FilterFactoryOf<WaldenFilter> waldenFilterFactory("WaldenFilter");
FilterFactoryOf<XproIIFilter> xproIIFilterFactory("XproIIFilter");
FilterFactoryOf<BeautifyLevel1Filter> beautifyLevel1FilterFactory("BeautifyLevel1Filter");
FilterFactoryOf<BeautifyLevel2Filter> beautifyLevel2FilterFactory("BeautifyLevel2Filter");
FilterFactoryOf<BeautifyLevel3Filter> beautifyLevel3FilterFactory("BeautifyLevel3Filter");
FilterFactoryOf<BeautifyLevel4Filter> beautifyLevel4FilterFactory("BeautifyLevel4Filter");
FilterFactoryOf<BeautifyLevel5Filter> beautifyLevel5FilterFactory("BeautifyLevel5Filter");
FilterFactoryOf<LottieFilter> lottieFilterFactory("LottieFilter");

}  // namespace

}  // namespace olmrender
