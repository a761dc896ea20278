#include "Filters/ColorAdjustment/PhotoStyleFilters.h"

#include "Filters/ColorAdjustment/PhotoStylePrograms.h"

namespace olmrender {

namespace psp = photo_style_program;

namespace {

const PhotoLook kAmaro{"AmaroFilter", "Amaro", psp::BOLookupProgram,
                       {"blackboard1024.png", "overlayMap.png", "amaroMap.png"}};
const PhotoLook kF1977{"F1977Filter", "1977", psp::ThreeChannelLookupProgram, {"1977map.png"}};
const PhotoLook kHudson{"HudsonFilter", "Hudson", psp::BOLookupProgram,
                        {"hudsonBackground.png", "overlayMap.png", "hudsonMap.png"}};
const PhotoLook kInkwell{"InkwellFilter", "Inkwell", psp::InkwellProgram, {"inkwellMap.png"}};
const PhotoLook kLomo{"LomofiFilter", "Lomofi", psp::LookupVignetteProgram, {"lomoMap.png", "vignetteMap.png"}};
const PhotoLook kLordKelvin{"LordKelvinFilter", "LordKel", psp::LordKelvinProgram, {"kelvinMap.png"}};
const PhotoLook kNashville{"NashvilleFilter", "Nashville", psp::ThreeChannelLookupProgram, {"nashvilleMap.png"}};
const PhotoLook kRise{"RiseFilter", "Rise", psp::BOLookupProgram,
                      {"blackboard1024.png", "overlayMap.png", "riseMap.png"}};
const PhotoLook kSierra{"SierraFilter", "Sierra", psp::BOLookupProgram,
                        {"sierraVignette.png", "overlayMap.png", "sierraMap.png"}};
const PhotoLook kWalden{"WaldenFilter", "Walden", psp::LookupVignetteProgram, {"waldenMap.png", "vignetteMap.png"}};
const PhotoLook kXproII{"XproIIFilter", "XproII", psp::LookupVignetteProgram, {"xproMap.png", "vignetteMap.png"}};

const PhotoLook kBrannan{"BrannanFilter", "Brannan", psp::BrannanProgram,
                         {"brannanProcess.png", "brannanBlowout.png", "brannanContrast.png", "brannanLuma.png",
                          "brannanScreen.png"}};
// The file names keep their letter case.
const PhotoLook kEarlybird{"EarlybirdFilter", "Earlybird", psp::EarlyBirdProgram,
                           {"earlyBirdCurves.png", "earlybirdOverlayMap.png", "vignetteMap.png",
                            "earlybirdBlowout.png", "earlybirdMap.png"}};
const PhotoLook kHefe{"HefeFilter", "Hefe", psp::HefeProgram,
                      {"hefeMap.png", "hefeMetal.png", "hefeSoftLight.png", "hefeGradientMap.png"}};
const PhotoLook kSutro{"SutroFilter", "Sutro", psp::SutroProgram,
                       {"vignetteMap.png", "sutroMetal.png", "softLight.png", "sutroCurves.png"}};
const PhotoLook kToaster{"ToasterFilter", "Toaster", psp::ToasterProgram,
                         {"toasterMetal.png", "toasterSoftLight.png", "toasterCurves.png",
                          "toasterOverlayMapWarm.png", "toasterColorShift.png"}};
const PhotoLook kValencia{"ValenciaFilter", "Valencia", psp::ValenciaProgram,
                          {"valenciaMap.png", "valenciaGradientMap.png"}};

}  // namespace

AmaroFilter::AmaroFilter() : PhotoStyleFilter(kAmaro) {}
F1977Filter::F1977Filter() : PhotoStyleFilter(kF1977) {}
HudsonFilter::HudsonFilter() : PhotoStyleFilter(kHudson) {}
InkwellFilter::InkwellFilter() : PhotoStyleFilter(kInkwell) {}
LomoFilter::LomoFilter() : PhotoStyleFilter(kLomo) {}
LordKelvinFilter::LordKelvinFilter() : PhotoStyleFilter(kLordKelvin) {}
NashvilleFilter::NashvilleFilter() : PhotoStyleFilter(kNashville) {}
RiseFilter::RiseFilter() : PhotoStyleFilter(kRise) {}
SierraFilter::SierraFilter() : PhotoStyleFilter(kSierra) {}
WaldenFilter::WaldenFilter() : PhotoStyleFilter(kWalden) {}
XproIIFilter::XproIIFilter() : PhotoStyleFilter(kXproII) {}
BrannanFilter::BrannanFilter() : PhotoStyleFilter(kBrannan) {}
EarlybirdFilter::EarlybirdFilter() : PhotoStyleFilter(kEarlybird) {}
HefeFilter::HefeFilter() : PhotoStyleFilter(kHefe) {}
SutroFilter::SutroFilter() : PhotoStyleFilter(kSutro) {}
ToasterFilter::ToasterFilter() : PhotoStyleFilter(kToaster) {}
ValenciaFilter::ValenciaFilter() : PhotoStyleFilter(kValencia) {}

}  // namespace olmrender
