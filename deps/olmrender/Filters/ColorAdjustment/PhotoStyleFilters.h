// The seventeen photo-style looks. Which pictures each loads and what its
// program does with them: PhotoStyleFilters.cpp and PhotoStylePrograms.h.
#pragma once

#include "Filters/ColorAdjustment/PhotoStyleFilter.h"

namespace olmrender {

// Curve and blend-table looks over the shared programs.
extern const PhotoLook kAmaroLook;
using AmaroFilter = PhotoStyleFilter<kAmaroLook>;
extern const PhotoLook kF1977Look;
using F1977Filter = PhotoStyleFilter<kF1977Look>;
extern const PhotoLook kHudsonLook;
using HudsonFilter = PhotoStyleFilter<kHudsonLook>;
extern const PhotoLook kInkwellLook;
using InkwellFilter = PhotoStyleFilter<kInkwellLook>;
// Registered as "LomoFilter"; it answers "LomofiFilter" and "Lomofi".
extern const PhotoLook kLomoLook;
using LomoFilter = PhotoStyleFilter<kLomoLook>;
extern const PhotoLook kLordKelvinLook;
using LordKelvinFilter = PhotoStyleFilter<kLordKelvinLook>;
extern const PhotoLook kNashvilleLook;
using NashvilleFilter = PhotoStyleFilter<kNashvilleLook>;
extern const PhotoLook kRiseLook;
using RiseFilter = PhotoStyleFilter<kRiseLook>;
extern const PhotoLook kSierraLook;
using SierraFilter = PhotoStyleFilter<kSierraLook>;
extern const PhotoLook kWaldenLook;
using WaldenFilter = PhotoStyleFilter<kWaldenLook>;
extern const PhotoLook kXproIILook;
using XproIIFilter = PhotoStyleFilter<kXproIILook>;
// Looks with programs of their own.
extern const PhotoLook kBrannanLook;
using BrannanFilter = PhotoStyleFilter<kBrannanLook>;
extern const PhotoLook kEarlybirdLook;
using EarlybirdFilter = PhotoStyleFilter<kEarlybirdLook>;
extern const PhotoLook kHefeLook;
using HefeFilter = PhotoStyleFilter<kHefeLook>;
extern const PhotoLook kSutroLook;
using SutroFilter = PhotoStyleFilter<kSutroLook>;
extern const PhotoLook kToasterLook;
using ToasterFilter = PhotoStyleFilter<kToasterLook>;
extern const PhotoLook kValenciaLook;
using ValenciaFilter = PhotoStyleFilter<kValenciaLook>;

}  // namespace olmrender
