/*
 * Answers questions about lens offset texts and rewrites an offset to suit the footage it is
 * rendered with. The queries parse the text afresh on each call and share no state; validity is
 * checked first, so a bad text gives a sentinel such as -1, 0 or a default name.
 * ResolveRenderOffset applies its rewrites in a fixed order (original offset, accessory shell,
 * selfie, bullet time, crop), each working on the text the one before it left.
 * ResolveRenderOffsetByPriority runs it over several offset versions until one gives a text, with
 * version 3 going through MergeToV3Offset first.
 */
#include "Util/offset_util.h"

#include <cctype>

#include "Util/lens_config.h"
#include "Util/lens_geometry.h"
#include "lens_offset/lens_offset.h"
#include "lens_offset/offset_convert.h"
#include "llog/llog.h"

namespace olmrender {
namespace OffsetUtil {
namespace {

// What Parse reports is dropped here, so callers check IsValidOffset before they rely on the
// object.
cvn::LensOffset Parsed(const std::string& offset) {
  cvn::LensOffset o;
  o.Parse(offset);
  return o;
}

// An invalid offset returns before the lookup and leaves config untouched; otherwise the lookup by
// lens type and version decides.
bool Config(const std::string& offset, LensConfig& config) {
  if (!IsValidOffset(offset)) return false;
  return GetLensConfig(config, GetLensType(offset), GetLensVersion(offset));
}

std::string Converted(const std::string& offset, int code) {
  // Starts as a copy, so a conversion that writes nothing yields the input text.
  // ResolveRenderOffset judges success by validating what comes back.
  std::string out = offset;
  cvn::OffsetConvert::ConvertByLensType(offset, out, code);
  return out;
}

// The rewrite when it is a valid offset, else the text from before it.
std::string KeepValid(const std::string& rewritten, const std::string& before, const char* step) {
  if (IsValidOffset(rewritten)) return rewritten;
  LLOG(ERROR) << "olmrender::OffsetUtil::ResolveRenderOffset: offset convert fail, " << step;
  return before;
}

// The conversion code for the accessory state, or -1 when this camera has none. With several
// states set, the first in the order below wins and later ones are not consulted: HaloProtect
// together with WaterProof on a Corvana Solo2 gives -1, not 5.
int ShellCode(const std::string& camera, int t, const OffsetConvertStates& s) {
  const bool soloR = camera == "Corvana SoloR" || t == 33;
  const bool x2 = camera == "Corvana SOLO X2";
  const bool apex = camera == "Corvana Apex3";
  if (s.HaloProtect) {
    if (soloR) return 24;
    if (x2) return 30;
    if (camera == "Corvana SoloRS" && t == 62) return 38;
    return -1;
  }
  if (s.FpvProtect) {
    // Must come before the soloR test: an Ember offset of lens type 33 makes soloR true as well,
    // and would get 37 instead of 45.
    if (camera == "Corvana Ember") return 45;
    if (soloR) return 37;
    if (x2) return 29;
    if (apex) return 42;
    return -1;
  }
  if (s.WaterProof) {
    if (camera == "Corvana SOLO") return 4;
    if (camera == "Corvana Solo2") return 5;
    return -1;
  }
  if (s.DivingWater) {
    if (camera == "Corvana Solo2") return 6;
    if (soloR) return 25;
    if (x2) return 31;
    if (apex) return 43;
    return -1;
  }
  if (s.DivingAir) {
    if (camera == "Corvana Solo2") return 7;
    if (soloR) return 23;
    if (x2) return 32;
    if (apex) return 44;
    return -1;
  }
  // These last two states have a code only on the Apex3; with both set, StitchOptimization wins
  // and gives 46.
  if (s.StitchOptimization) return apex ? 46 : -1;
  if (s.Protect) return apex ? 47 : -1;
  return -1;
}

}  // namespace

bool IsValidOffset(const std::string& offset) {
  return !offset.empty() && cvn::LensOffset::Validate(offset) == 0;
}

int GetOffsetVersion(const std::string& offset) {
  if (!IsValidOffset(offset)) return -1;
  switch (Parsed(offset).GetOffsetVersion()) {
    // The parser numbers the legacy format 0, reported here as 1; a parser value of 1 is not a
    // known format and ends in -1.
    case 0: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return -1;
  }
}

int GetLensType(const std::string& offset) {
  if (!IsValidOffset(offset)) return -1;
  int type = -1;
  // The type counts only when the call returns 1; with any other result -1 is returned, whatever
  // was written to type.
  return Parsed(offset).GetLensType(type, 0) == 1 ? type : -1;
}

int GetLensVersion(const std::string& offset) {
  if (!IsValidOffset(offset)) return -1;
  int version = -1;
  Parsed(offset).GetLensVersion(version);
  return version;
}

int GetLensCount(const std::string& offset) {
  if (!IsValidOffset(offset)) return 0;
  int count = 0;
  Parsed(offset).GetLensCount(count);
  return count;
}

bool HasLensConfig(const std::string& offset) {
  LensConfig config;
  // An entry may exist without a gyro type; -1 there counts as having no config, for
  // IsDefaultOffset too.
  return Config(offset, config) && config.gyroType != -1;
}

bool IsDefaultOffset(const std::string& offset) {
  return HasLensConfig(offset) && cvn::LensOffset::IsDefaultOffset(offset) == 1;
}

CameraName ResolveCameraNameFromOffset(const std::string& offset) {
  LensConfig config;
  return Config(offset, config) ? config.camera : CameraName();
}

int ResolveLensConfigType(const std::string& offset, bool selfie) {
  LensConfig config;
  if (!Config(offset, config)) return -1;
  const int g = config.gyroType;
  if (!selfie) return g;
  // The listed gyro types have a selfie counterpart, so 17 becomes 19 with selfie set and stays 17
  // without; an unlisted type is the same either way.
  switch (g) {
    case 17: return 19;
    case 18: return 20;
    case 36: return 37;
    case 32: return 38;
    default: return g;
  }
}

int ResolveLensConfigTypeFromAssetInfo(const AssetInfo& info) {
  // A missing offset becomes an empty text, which is invalid and so gives -1; a missing selfie
  // flag counts as false.
  return ResolveLensConfigType(info.offset.value_or(""), info.isSelfie.value_or(false));
}

int ResolveLensConfigTypeFromAsset(Asset* asset) {
  if (!asset) return -1;
  AssetInfo info;
  if (!asset->GetDescMetadata(info)) return -1;
  return ResolveLensConfigTypeFromAssetInfo(info);
}

// The camera name gives a first lens type from the table, and a valid offset replaces it with its
// own type and version. Without a valid offset the version stays -1: Corvana SOLO with an empty
// offset is looked up as type 13, version -1. The unnamed second argument plays no part.
int ResolveGyroTypeFromOffset(const std::string& offset, const std::string&,
                              const std::string& camera) {
  struct Row {
    const char* camera;
    int lensType;
  };
  static const Row rows[] = {
      {"Corvana Wisp", 11}, {"Corvana Quartz", 4}, {"Corvana Dart", 30}, {"Corvana Pebble", 2},
      {"Corvana Pebble S", 16}, {"Corvana SOLO", 13}, {"Corvana Solo2", 19},
      {"Corvana Feather", 23}, {"Corvana Ember", 33}, {"Corvana SoloR", 33},
      {"Corvana MORPH", 32}, {"Corvana SOLO X2", 41}, {"Corvana SOLO H", 45},
      {"Corvana Dart 2", 50}, {"Corvana SoloRS", 62}, {"Corvana Apex3", 70},
      {"Corvana Dart 3", 81},
  };
  int lensType = -1;
  for (const Row& row : rows) {
    if (camera == row.camera) lensType = row.lensType;
  }
  int lensVersion = -1;
  // Returns before the lookup, so the table row of this camera matters only when an offset text is
  // present but invalid.
  if (camera == "Corvana SoloR" && offset.empty()) {
    LLOG(ERROR) << "olmrender::OffsetUtil::ResolveGyroTypeFromOffset: BRAMBLE's offset is empty!!! "
                   "We could not judge GyroType!";
    return 17;
  }
  if (!offset.empty() && IsValidOffset(offset)) {
    lensType = GetLensType(offset);
    lensVersion = GetLensVersion(offset);
  }
  LensConfig config;
  return GetLensConfig(config, lensType, lensVersion) ? config.gyroType : -1;
}

int LensTypeVariant(int lensType) {
  switch (lensType) {
    case 17: return 1;
    case 27: return 2;
    case 24: return 3;
    case 29: return 4;
    default: return 0;
  }
}

// Gives the offset back unchanged when it is invalid, its lens type cannot be read or no code
// fits. A converted text is not validated here; ResolveRenderOffset does that through KeepValid.
std::string ResolveOffsetShell(const std::string& cameraName, const std::string& offset,
                               const OffsetConvertStates& states) {
  if (!IsValidOffset(offset)) return offset;
  const int t = GetLensType(offset);
  const std::string camera =
      cameraName.empty() ? UtilFunc::ResolveCameraNameByCameraLensType(t) : cameraName;
  if (t == -1) {
    LLOG(WARNING) << "olmrender::OffsetUtil::ResolveOffsetShell: can't get lens type, convert offset "
                     "shell failed";
    return offset;
  }
  const int code = ShellCode(camera, t, states);
  if (code < 0) {
    LLOG(WARNING) << "olmrender::OffsetUtil::ResolveOffsetShell: no needs convert offset or offset "
                     "type not support convert yet: "
                  << offset;
    return offset;
  }
  return Converted(offset, code);
}

std::string ResolveRenderOffset(const AssetInfo& info, const std::string& offset,
                                const OffsetConvertStates& states) {
  constexpr const char* kContext = "olmrender::OffsetUtil::ResolveRenderOffset: ";
  if (!IsValidOffset(offset)) return "";
  // Lens types, lens version and camera come from the offset passed in and are not read again
  // after a rewrite, so the later steps choose by the input even when current has changed.
  const cvn::LensOffset parsed = Parsed(offset);
  std::vector<int> types;
  parsed.GetLensTypes(types);
  int lensVersion = -1;
  parsed.GetLensVersion(lensVersion);
  // types[0] is read below, so an empty list has to leave here.
  if (types.empty()) {
    LLOG(ERROR) << kContext << "resolve lens type fail, return origin offset" << offset;
    return offset;
  }
  std::string camera = info.cameraName.value_or("");
  if (camera.empty()) camera = UtilFunc::ResolveCameraNameByCameraLensType(types[0]);
  if (camera.empty()) {
    LLOG(ERROR) << kContext << "CameraName is empty. CameraLensType is Unknown. Origin Offset:"
                << offset;
    return offset;
  }
  std::string current = offset;
  // Lens versions 5 and 9 start from the asset's original offset when it has one; an empty or
  // invalid one is logged and the passed text stays in use.
  if ((lensVersion == 5 || lensVersion == 9) && info.originalOffset) {
    if (info.originalOffset->empty()) {
      LLOG(ERROR) << kContext << "require original_offset in asset info, but it's missing";
    } else {
      current = KeepValid(*info.originalOffset, current, "original offset is invalid");
    }
  }
  // Skipped when no state is set; ResolveOffsetShell would find no code and log a warning for
  // ordinary footage.
  if (states.Any()) {
    current = KeepValid(ResolveOffsetShell(camera, current, states), current, "shell is invalid");
  }
  if (info.isSelfie.value_or(false)) {
    // Starts as current, so a lens type without a selfie conversion passes KeepValid with its text
    // unchanged.
    std::string result = current;
    switch (types[0]) {
      case 33: case 38:
        cvn::OffsetConvert::SelfieConvertDual(current, result, 0.0f, 1);
        break;
      case 34: case 35: case 58: case 74: case 75:
        cvn::OffsetConvert::SelfieConvertSingle(current, result, 180.0f, 0, 0);
        break;
      case 62: case 64:
        cvn::OffsetConvert::SelfieConvertSwap(current, result);
        break;
      default:
        LLOG(ERROR) << kContext << "lensType:" << types[0] << " offset not support selfie convert";
        break;
    }
    current = KeepValid(result, current, "selfie offset is invalid");
  }
  const bool video = info.isVideo.value_or(false);
  const bool bulletTime = info.isBulletTime.value_or(false);
  if (bulletTime && video && camera == "Corvana SOLO") {
    current = KeepValid(Converted(current, 0), current, "bullet time offset is invalid");
  }
  // The source width alone decides whether the crop step runs; any other missing size counts as 1.
  if (!info.cropSrcWidth) return current;
  const int srcW = info.cropSrcWidth.value_or(1);
  const int srcH = info.cropSrcHeight.value_or(1);
  const int dstW = info.cropDstWidth.value_or(1);
  const int dstH = info.cropDstHeight.value_or(1);
  // A missing version becomes an empty text, which holds no numbers and compares below v1.13.1, so
  // it does not select code 11 by itself.
  const std::string firmware = info.fwVersion.value_or("");
  const bool cropShift = bulletTime && video && camera == "Corvana Apex3";
  std::string result = current;
  if (camera == "Corvana Solo2" && video) {
    int code = -1;
    // Tested before the firmware, so a 100 fps clip from v1.13.1 gets 9, not 11. When neither
    // branch fits, code stays -1 and the offset is kept as it is.
    if ((info.frameRate && *info.frameRate == 100.0) || (srcW == 1504 && dstW == 1504)) {
      code = 9;
    } else if ((srcW == 3040 && dstW == 2880) || CompareFirmwareVersions(firmware, "v1.13.1") >= 0) {
      code = 11;
    }
    if (code >= 0) result = Converted(current, code);
  } else if (camera == "Corvana Pebble S") {
    LLOG(INFO) << kContext << "PebbleS offset convert do nothing";
  } else {
    float shiftX = 0.0f, shiftY = 0.0f;
    // Only video selfies and bullet time videos of the Apex3 shift the crop, by the negated crop
    // offset: a cropOffsetX of 120 gives -120. Other footage passes 0.
    if (info.isVideoSelfie.value_or(false) || cropShift) {
      shiftX = -static_cast<float>(info.cropOffsetX.value_or(1));
      shiftY = -static_cast<float>(info.cropOffsetY.value_or(1));
    }
    cvn::OffsetConvert::ConvertCrop(current, result, srcW, srcH, dstW, dstH, dstW, dstH, shiftX,
                                    shiftY);
  }
  // Falls back to the text from before the crop, so the earlier rewrites survive a failed one.
  if (!IsValidOffset(result)) {
    LLOG(ERROR) << kContext << "offset convert fail, crop info is invalid";
    result = current;
  }
  return result;
}

// Tries the versions in the caller's order and returns the first non-empty result.
// ResolveRenderOffset is empty only for an invalid candidate, so {3, 1} moves on to the v1 text
// when the v3 candidate is invalid.
std::string ResolveRenderOffsetByPriority(const AssetInfo& info, const std::vector<int>& versions,
                                          const OffsetConvertStates& states) {
  std::string candidate;
  for (int version : versions) {
    if (version == 1) {
      candidate = info.offset.value_or("");
    } else if (version == 2) {
      candidate = info.offsetV2.value_or("");
    } else if (version == 3) {
      const std::string merged = MergeToV3Offset(info.offset.value_or(""),
                                                 info.offsetV2.value_or(""),
                                                 info.offsetV3.value_or(""));
      // An empty merge means it failed or did not apply; the plain v3 text is tried instead.
      candidate = merged.empty() ? info.offsetV3.value_or("") : merged;
    }
    const std::string result = ResolveRenderOffset(info, candidate, states);
    if (!result.empty()) return result;
  }
  return "";
}

std::string MergeToV3Offset(const std::string& v1, const std::string& v2, const std::string& v3) {
  constexpr const char* kContext = "olmrender::OffsetUtil::MergeToV3Offset: ";
  if (v1.empty()) {
    LLOG(ERROR) << kContext << "merge offset v1v2v3 fail, offset v1 emtpy";
    return "";
  }
  if (!IsValidOffset(v1)) {
    LLOG(WARNING) << kContext << "merge offset v1v2v3 fail, offset v1 invaild";
    return "";
  }
  // Merging is limited to v3 offsets of lens type 58; an empty or invalid v3 reads as type -1 and
  // leaves here too.
  if (GetLensType(v3) != 58) return "";
  std::string merged;
  if (cvn::MergeOffsetV1V2V3(v1, v2, v3, merged) == -1) return "";
  LLOG(INFO) << kContext << "merge v1v2v3 offset success, mixed offset:" << merged;
  // A result other than -1 is not enough, as the text may be one that stands in for the merge; it
  // has to be valid and of version 3 itself.
  if (IsValidOffset(merged) && GetOffsetVersion(merged) == 3) return merged;
  LLOG(WARNING) << kContext << "merged offset not v3 version, return empty";
  return "";
}

// Compares number by number, not as text: for v1.9.2 and v1.13.1 the first numbers match, then 9 <
// 13 gives -1, where a text comparison would put the 9 higher.
int CompareFirmwareVersions(const std::string& a, const std::string& b) {
  // The numbers of a version text in order; other characters separate them.
  auto numbers = [](const std::string& text) {
    std::vector<long long> out;
    // -1 means no number is open, which keeps a separator without digits before it apart from a
    // real 0.
    long long value = -1;
    for (char c : text) {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        value = (value < 0 ? 0 : value) * 10 + (c - '0');
        // Capped after each digit, so a long run of digits cannot overflow; numbers beyond the cap
        // compare as equal.
        if (value > 1000000000LL) value = 1000000000LL;
      } else if (value >= 0) {
        out.push_back(value);
        value = -1;
      }
    }
    // A number that ends the text has no separator after it to store it.
    if (value >= 0) out.push_back(value);
    return out;
  };
  const std::vector<long long> x = numbers(a), y = numbers(b);
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    // A missing number counts as -1, below a written 0, so v1.13 is below v1.13.0.
    const long long p = i < x.size() ? x[i] : -1;
    const long long q = i < y.size() ? y[i] : -1;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

}  // namespace OffsetUtil
}  // namespace olmrender
