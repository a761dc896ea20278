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

// The factory of one filter class: a new filter, detached, by its default
// constructor. Each class has its own factory type, named after the filter
// (`AmaroFilterFactory` makes `AmaroFilter`), and one object of it.
template <class Filter>
class FilterFactoryOf : public FilterObjectFactory {
 public:
  // The name is a string literal at each use below, so the pointer stays valid for the whole run.
  explicit FilterFactoryOf(const char* registeredAs) : FilterObjectFactory(registeredAs) {}
  // Each call makes a separate object with its class's default settings, so callers never share
  // filter state through the factory. The class needs a public default constructor; one that takes
  // arguments needs its own factory, as LutFilter has.
  std::shared_ptr<FilterObject> Create() override { return std::make_shared<Filter>(); }
};

using OriginFilterFactory = FilterFactoryOf<OriginFilter>;
// The objects below are built from top to bottom during static initialisation, which fixes the
// order. They have internal linkage, so no other file can refer to them; when linked from a static
// library, this object file must be kept explicitly or the registrations vanish with it.
OriginFilterFactory originFilterFactory("OriginFilter");
using AlphaBlendFilterFactory = FilterFactoryOf<AlphaBlendFilter>;
AlphaBlendFilterFactory alphaBlendFilterFactory("AlphaBlendFilter");
using AlphaMaskBlendFilterFactory = FilterFactoryOf<AlphaMaskBlendFilter>;
AlphaMaskBlendFilterFactory alphaMaskBlendFilterFactory("AlphaMaskBlendFilter");
using WatermarkFilterFactory = FilterFactoryOf<WatermarkFilter>;
WatermarkFilterFactory watermarkFilterFactory("WatermarkFilter");
using MotionBlurProFilterFactory = FilterFactoryOf<MotionBlurProFilter>;
// The history belongs to the filter object, so every video stream needs its own Create call. A
// fresh object shows its first frame unblended, then mixes at weight 0.5 until told otherwise.
MotionBlurProFilterFactory motionBlurProFilterFactory("MotionBlurProFilter");
using Transform3DFilterFactory = FilterFactoryOf<Transform3DFilter>;
Transform3DFilterFactory transform3DFilterFactory("Transform3DFilter");
using RoundedRectangleFilterFactory = FilterFactoryOf<RoundedRectangleFilter>;
RoundedRectangleFilterFactory roundedRectangleFilterFactory("RoundedRectangleFilter");
using CutFilterFactory = FilterFactoryOf<CutFilter>;
CutFilterFactory cutFilterFactory("CutFilter");
using CircleFilterFactory = FilterFactoryOf<CircleFilter>;
CircleFilterFactory circleFilterFactory("CircleFilter");
// The lookup filter in normal mode: not drawn inside the caller's pass.
class LutFilterFactory : public FilterObjectFactory {
 public:
  // Has the same shape as the template, but is written out because Create passes a constructor
  // argument.
  explicit LutFilterFactory(const char* registeredAs) : FilterObjectFactory(registeredAs) {}
  std::shared_ptr<FilterObject> Create() override { return std::make_shared<LutFilter>(false); }
};
LutFilterFactory lutFilterFactory("LutFilter");
using ColorPlusFilterFactory = FilterFactoryOf<ColorPlusFilter>;
// From here to the underwater filter come the compute-based filters; moving the lines would move
// their names in the registered list.
ColorPlusFilterFactory colorPlusFilterFactory("ColorPlusFilter");
using HDRProFilterFactory = FilterFactoryOf<HDRProFilter>;
HDRProFilterFactory hDRProFilterFactory("HDRProFilter");
using CartoonFilterFactory = FilterFactoryOf<CartoonFilter>;
CartoonFilterFactory cartoonFilterFactory("CartoonFilter");
using ColorRestorationUnderWaterFilterFactory = FilterFactoryOf<ColorRestorationUnderWaterFilter>;
ColorRestorationUnderWaterFilterFactory colorRestorationUnderWaterFilterFactory("ColorRestorationUnderWaterFilter");
using GaussianFilterFactory = FilterFactoryOf<GaussianFilter>;
// Without a SetBlurLevel call the new filter runs one iteration at full size: a horizontal and a
// vertical pass with spread 1. Its Draw only logs an error, so callers must go through Render.
GaussianFilterFactory gaussianFilterFactory("GaussianFilter");
using RadialBlurFilterFactory = FilterFactoryOf<RadialBlurFilter>;
// Starts with amount 5, blur size 1, no downscaling and the centre at (0, 0). Like the Gaussian
// filter it refuses Draw and needs Render.
RadialBlurFilterFactory radialBlurFilterFactory("RadialBlurFilter");
using GrayScaleFilterFactory = FilterFactoryOf<GrayScaleFilter>;
// The edge filters use this class as well, but each owns its grey filter through a unique_ptr, so
// that one cannot come from this factory, which returns shared_ptr.
GrayScaleFilterFactory grayScaleFilterFactory("GrayScaleFilter");
using SharpenFilterFactory = FilterFactoryOf<SharpenFilter>;
// The new filter has sharpness 1, which weights the centre by 5 and each direct neighbour by -1.
SharpenFilterFactory sharpenFilterFactory("SharpenFilter");
using MissEtikateFilterFactory = FilterFactoryOf<MissEtikateFilter>;
MissEtikateFilterFactory missEtikateFilterFactory("MissEtikateFilter");
using SobelEdgeFilterFactory = FilterFactoryOf<SobelEdgeFilter>;
// SobelEdgeFilter and SketchFilter are two instances of one template. They are distinct types, so
// each gets its own factory type and its own name. Both report two passes, so a caller that
// supplies targets should plan for an intermediate one ahead of the output.
SobelEdgeFilterFactory sobelEdgeFilterFactory("SobelEdgeFilter");
using SketchFilterFactory = FilterFactoryOf<SketchFilter>;
SketchFilterFactory sketchFilterFactory("SketchFilter");
using AmaroFilterFactory = FilterFactoryOf<AmaroFilter>;
// The run from Amaro to XproII is in alphabetical order. A filter inserted here shifts the
// position of every later name, which matters to code that goes by index instead of name.
AmaroFilterFactory amaroFilterFactory("AmaroFilter");
using BrannanFilterFactory = FilterFactoryOf<BrannanFilter>;
BrannanFilterFactory brannanFilterFactory("BrannanFilter");
using EarlybirdFilterFactory = FilterFactoryOf<EarlybirdFilter>;
EarlybirdFilterFactory earlybirdFilterFactory("EarlybirdFilter");
using F1977FilterFactory = FilterFactoryOf<F1977Filter>;
F1977FilterFactory f1977FilterFactory("F1977Filter");
using HefeFilterFactory = FilterFactoryOf<HefeFilter>;
HefeFilterFactory hefeFilterFactory("HefeFilter");
using HudsonFilterFactory = FilterFactoryOf<HudsonFilter>;
HudsonFilterFactory hudsonFilterFactory("HudsonFilter");
using InkwellFilterFactory = FilterFactoryOf<InkwellFilter>;
InkwellFilterFactory inkwellFilterFactory("InkwellFilter");
using LomoFilterFactory = FilterFactoryOf<LomoFilter>;
LomoFilterFactory lomoFilterFactory("LomoFilter");
using LordKelvinFilterFactory = FilterFactoryOf<LordKelvinFilter>;
LordKelvinFilterFactory lordKelvinFilterFactory("LordKelvinFilter");
using NashvilleFilterFactory = FilterFactoryOf<NashvilleFilter>;
NashvilleFilterFactory nashvilleFilterFactory("NashvilleFilter");
using RiseFilterFactory = FilterFactoryOf<RiseFilter>;
RiseFilterFactory riseFilterFactory("RiseFilter");
using SierraFilterFactory = FilterFactoryOf<SierraFilter>;
SierraFilterFactory sierraFilterFactory("SierraFilter");
using SutroFilterFactory = FilterFactoryOf<SutroFilter>;
SutroFilterFactory sutroFilterFactory("SutroFilter");
using ToasterFilterFactory = FilterFactoryOf<ToasterFilter>;
ToasterFilterFactory toasterFilterFactory("ToasterFilter");
using ValenciaFilterFactory = FilterFactoryOf<ValenciaFilter>;
ValenciaFilterFactory valenciaFilterFactory("ValenciaFilter");
using WaldenFilterFactory = FilterFactoryOf<WaldenFilter>;
WaldenFilterFactory waldenFilterFactory("WaldenFilter");
using XproIIFilterFactory = FilterFactoryOf<XproIIFilter>;
XproIIFilterFactory xproIIFilterFactory("XproIIFilter");
using BeautifyLevel1FilterFactory = FilterFactoryOf<BeautifyLevel1Filter>;
// The five levels are separate classes, not one class with a setting, so a caller picks the level
// by name: "BeautifyLevel3Filter" makes the third. Changing level therefore means creating another
// filter.
BeautifyLevel1FilterFactory beautifyLevel1FilterFactory("BeautifyLevel1Filter");
using BeautifyLevel2FilterFactory = FilterFactoryOf<BeautifyLevel2Filter>;
BeautifyLevel2FilterFactory beautifyLevel2FilterFactory("BeautifyLevel2Filter");
using BeautifyLevel3FilterFactory = FilterFactoryOf<BeautifyLevel3Filter>;
BeautifyLevel3FilterFactory beautifyLevel3FilterFactory("BeautifyLevel3Filter");
using BeautifyLevel4FilterFactory = FilterFactoryOf<BeautifyLevel4Filter>;
BeautifyLevel4FilterFactory beautifyLevel4FilterFactory("BeautifyLevel4Filter");
using BeautifyLevel5FilterFactory = FilterFactoryOf<BeautifyLevel5Filter>;
BeautifyLevel5FilterFactory beautifyLevel5FilterFactory("BeautifyLevel5Filter");
using LottieFilterFactory = FilterFactoryOf<LottieFilter>;
// The last name in the list. Adding a new filter after this line leaves the positions of the
// existing names unchanged; it needs its header above, a factory alias and one object whose text
// is the name callers will ask for.
LottieFilterFactory lottieFilterFactory("LottieFilter");

}  // namespace

}  // namespace olmrender
