/*
 * Defines the looks as plain data: a pair of names, a program and a list of picture files. Picture
 * i lands in slot i + 1, and the programs declare their maps in slot order after the input. The
 * order of each list must therefore match the map order in PhotoStylePrograms.cpp; nothing
 * compares the two, and a swap would just sample the wrong picture. The header's extern
 * declarations give these constants external linkage, which the template arguments in other files
 * rely on.
 */
#include "Filters/ColorAdjustment/PhotoStyleFilters.h"

#include "Filters/ColorAdjustment/PhotoStylePrograms.h"

namespace olmrender {

namespace psp = photo_style_program;

// BOLookupProgram takes the full-frame picture first, the pair map second and the curve map last:
// slots 1, 2 and 3.
const PhotoLook kAmaroLook{"AmaroFilter", "Amaro", psp::BOLookupProgram,
                           {"blackboard1024.png", "overlayMap.png", "amaroMap.png"}};
// Shares its program with the Nashville look; the curve picture alone tells the two apart.
const PhotoLook kF1977Look{"F1977Filter", "1977", psp::ThreeChannelLookupProgram, {"1977map.png"}};
const PhotoLook kHudsonLook{"HudsonFilter", "Hudson", psp::BOLookupProgram,
                            {"hudsonBackground.png", "overlayMap.png", "hudsonMap.png"}};
const PhotoLook kInkwellLook{"InkwellFilter", "Inkwell", psp::InkwellProgram, {"inkwellMap.png"}};
// The curve map comes before the vignette map here, whereas the Sutro look puts its vignette map
// first.
const PhotoLook kLomoLook{"LomofiFilter", "Lomofi", psp::LookupVignetteProgram, {"lomoMap.png", "vignetteMap.png"}};
const PhotoLook kLordKelvinLook{"LordKelvinFilter", "LordKel", psp::LordKelvinProgram, {"kelvinMap.png"}};
const PhotoLook kNashvilleLook{"NashvilleFilter", "Nashville", psp::ThreeChannelLookupProgram, {"nashvilleMap.png"}};
const PhotoLook kRiseLook{"RiseFilter", "Rise", psp::BOLookupProgram,
                          {"blackboard1024.png", "overlayMap.png", "riseMap.png"}};
const PhotoLook kSierraLook{"SierraFilter", "Sierra", psp::BOLookupProgram,
                            {"sierraVignette.png", "overlayMap.png", "sierraMap.png"}};
const PhotoLook kWaldenLook{"WaldenFilter", "Walden", psp::LookupVignetteProgram, {"waldenMap.png", "vignetteMap.png"}};
const PhotoLook kXproIILook{"XproIIFilter", "XproII", psp::LookupVignetteProgram, {"xproMap.png", "vignetteMap.png"}};

const PhotoLook kBrannanLook{"BrannanFilter", "Brannan", psp::BrannanProgram,
                             {"brannanProcess.png", "brannanBlowout.png", "brannanContrast.png", "brannanLuma.png",
                              "brannanScreen.png"}};
// The file names keep their letter case.
const PhotoLook kEarlybirdLook{"EarlybirdFilter", "Earlybird", psp::EarlyBirdProgram,
                               {"earlyBirdCurves.png", "earlybirdOverlayMap.png", "vignetteMap.png",
                                "earlybirdBlowout.png", "earlybirdMap.png"}};
const PhotoLook kHefeLook{"HefeFilter", "Hefe", psp::HefeProgram,
                          {"hefeMap.png", "hefeMetal.png", "hefeSoftLight.png", "hefeGradientMap.png"}};
// The curve picture goes last, in slot 4, where SutroProgram declares inputLookupTexture.
const PhotoLook kSutroLook{"SutroFilter", "Sutro", psp::SutroProgram,
                           {"vignetteMap.png", "sutroMetal.png", "softLight.png", "sutroCurves.png"}};
const PhotoLook kToasterLook{"ToasterFilter", "Toaster", psp::ToasterProgram,
                             {"toasterMetal.png", "toasterSoftLight.png", "toasterCurves.png",
                              "toasterOverlayMapWarm.png", "toasterColorShift.png"}};
const PhotoLook kValenciaLook{"ValenciaFilter", "Valencia", psp::ValenciaProgram,
                              {"valenciaMap.png", "valenciaGradientMap.png"}};

}  // namespace olmrender
