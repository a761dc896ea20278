// The seventeen photo-style looks. Which pictures each loads and what its
// program does with them: PhotoStyleFilters.cpp and PhotoStylePrograms.h.
#pragma once

#include "Filters/ColorAdjustment/PhotoStyleFilter.h"

namespace olmrender {

// Curve and blend-table looks over the shared programs.
class AmaroFilter : public PhotoStyleFilter { public: AmaroFilter(); };
class F1977Filter : public PhotoStyleFilter { public: F1977Filter(); };
class HudsonFilter : public PhotoStyleFilter { public: HudsonFilter(); };
class InkwellFilter : public PhotoStyleFilter { public: InkwellFilter(); };
// Registered as "LomoFilter"; it answers "LomofiFilter" and "Lomofi".
class LomoFilter : public PhotoStyleFilter { public: LomoFilter(); };
class LordKelvinFilter : public PhotoStyleFilter { public: LordKelvinFilter(); };
class NashvilleFilter : public PhotoStyleFilter { public: NashvilleFilter(); };
class RiseFilter : public PhotoStyleFilter { public: RiseFilter(); };
class SierraFilter : public PhotoStyleFilter { public: SierraFilter(); };
class WaldenFilter : public PhotoStyleFilter { public: WaldenFilter(); };
class XproIIFilter : public PhotoStyleFilter { public: XproIIFilter(); };
// Looks with programs of their own.
class BrannanFilter : public PhotoStyleFilter { public: BrannanFilter(); };
class EarlybirdFilter : public PhotoStyleFilter { public: EarlybirdFilter(); };
class HefeFilter : public PhotoStyleFilter { public: HefeFilter(); };
class SutroFilter : public PhotoStyleFilter { public: SutroFilter(); };
class ToasterFilter : public PhotoStyleFilter { public: ToasterFilter(); };
class ValenciaFilter : public PhotoStyleFilter { public: ValenciaFilter(); };

}  // namespace olmrender
