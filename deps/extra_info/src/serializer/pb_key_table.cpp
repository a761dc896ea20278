/*
 * Ties each metadata key to a getter, which copies from the protobuf message into the map, and a
 * setter, which goes the other way. The Add functions fill the table through Builder, grouped by
 * the shape of the fields, and GetPbKeyTable builds it once and shares it. Map values are bare
 * bytes in the host's byte order, so the width and layout of a key is a contract between its
 * getter, its setter and whoever uses the map. Setters do not report a value of unexpected length;
 * they pad, cut or zero it.
 */
#include "pb_key_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "extra_info/serializer/metadata_keys.h"
#include "llog/llog.h"
#include "utf8.h"

namespace extra_info {
namespace {

using corvana::messages::ExtraMetadata;
using Getter = std::function<void(const ExtraMetadata&, MetadataMap*)>;
using Setter = std::function<void(const MetadataValue&, ExtraMetadata*)>;

// The first min(width, length) bytes of the value over a zeroed word.
template <typename W>
W LoadOverZero(const MetadataValue& value, size_t at = 0) {
  // Zeroing first makes a short value read as if padded with zero bytes. On a little-endian host
  // the two bytes 05 01 load as the uint32_t 0x00000105, which is 261; an empty value loads as 0,
  // and bytes beyond sizeof(W) are ignored.
  W word{};
  // Length() is unsigned, so without this test the subtraction below would wrap for a value that
  // ends before at.
  if (value.Length() > at) {
    std::memcpy(&word, value.Data() + at, std::min<uint64_t>(sizeof(W), value.Length() - at));
  }
  return word;
}

// A word of the value that is known to be whole.
template <typename W>
W WordAt(const MetadataValue& value, size_t at) {
  W word;
  // Copies instead of casting the pointer, since at need not be aligned for W. The caller must
  // have checked that at + sizeof(W) does not exceed Length().
  std::memcpy(&word, value.Data() + at, sizeof(W));
  return word;
}

void Store(MetadataMap* values, const char* key, const void* data, size_t length) {
  // The explicit length keeps embedded NUL bytes, which are common in binary words. Passing the
  // pointer alone would pick the constructor that stops at the first one.
  values->insert_or_assign(key, MetadataValue(std::string(static_cast<const char*>(data), length)));
}

void Store(MetadataMap* values, const char* key, const std::string& bytes) {
  values->insert_or_assign(key, MetadataValue(bytes));
}

template <typename W>
void StoreWord(MetadataMap* values, const char* key, W word) {
  // The type of word alone decides how many bytes are stored, which is why callers often cast to a
  // fixed-width type first.
  Store(values, key, &word, sizeof(word));
}

template <typename... W>
void StoreWords(MetadataMap* values, const char* key, W... words) {
  // The fold below runs left to right, so the words lie in argument order with no padding between
  // them: two uint32_t give 8 bytes, two int64_t give 16.
  std::string bytes;
  (bytes.append(reinterpret_cast<const char*>(&words), sizeof(words)), ...);
  Store(values, key, bytes);
}

// The value as text for a string field; values that are not UTF-8 are left out.
bool TextFor(const char* key, const MetadataValue& value, std::string* text) {
  std::string bytes = value.ToString();
  // On failure text is left untouched and the message field keeps its default, while the rest of
  // the serialization goes on.
  if (!IsValidUtf8(bytes)) {
    LLOG(WARNING) << "extra_info::CppPbSerializer::Serialize: value of \"" << key
                  << "\" is not valid UTF-8, not written";
    return false;
  }
  *text = std::move(bytes);
  return true;
}

// Numbers travel as 32-bit two's complement words; enum fields take any number.
template <typename T>
T From32(uint32_t word) {
  // Going through int32_t brings the sign back: 0xFFFFFFFF becomes -1 for a signed or enum T, and
  // returns to 0xFFFFFFFF for a uint32_t one.
  return static_cast<T>(static_cast<int32_t>(word));
}

// Turns pairs of generated accessors into table entries. The getters and setters it makes capture
// the key pointer and the member pointers by value, not the builder, so they outlive it. The key
// is held as a bare pointer, so its characters must live as long as the table.
class Builder {
 public:
  explicit Builder(PbKeyTable* table) : table_(table) {}

  void RegisterKey(const char* key, Getter getter, Setter setter) {
    // Registering a key a second time replaces the first pair.
    table_->insert_or_assign(key, PbKeyEntry{std::move(getter), std::move(setter)});
  }

  // A string (checked as UTF-8) or bytes field, stored when non-empty.
  void Text(const char* key, const std::string& (ExtraMetadata::*get)() const,
            std::string* (ExtraMetadata::*mut)(), bool utf8) {
    // An empty field is not stored, so after reading, a missing key can mean either an unset field
    // or an empty one.
    RegisterKey(
        key,
        [key, get](const ExtraMetadata& m, MetadataMap* v) {
          const std::string& field = (m.*get)();
          if (!field.empty()) Store(v, key, field);
        },
        [key, mut, utf8](const MetadataValue& value, ExtraMetadata* m) {
          // A bytes field takes any content, so the value is copied without the UTF-8 check.
          if (!utf8) {
            *(m->*mut)() = value.ToString();
            return;
          }
          std::string text;
          if (TextFor(key, value, &text)) *(m->*mut)() = std::move(text);
        });
  }

  // A 32-bit field, always stored (or only when non-zero).
  template <typename T>
  void Word32(const char* key, T (ExtraMetadata::*get)() const, void (ExtraMetadata::*set)(T),
              bool onlyNonZero = false) {
    // Unless onlyNonZero is set, the getter stores a zero too, so the key appears after every
    // successful parse, even if the field was never set. The setter accepts any length and writes
    // 0 for an empty value.
    RegisterKey(
        key,
        [key, get, onlyNonZero](const ExtraMetadata& m, MetadataMap* v) {
          // A negative number becomes its 32-bit pattern here, -1 being stored as four FF bytes,
          // and From32 undoes this in the setter.
          const auto word = static_cast<uint32_t>((m.*get)());
          if (!onlyNonZero || word != 0) StoreWord(v, key, word);
        },
        [set](const MetadataValue& value, ExtraMetadata* m) {
          (m->*set)(From32<T>(LoadOverZero<uint32_t>(value)));
        });
  }

  template <typename T>
  void Word64(const char* key, T (ExtraMetadata::*get)() const, void (ExtraMetadata::*set)(T)) {
    // Works like Word32 with eight bytes, and zeros are always stored. A shorter value is widened
    // with zeros and not by sign: on a little-endian host, four FF bytes load as 4294967295, not
    // -1.
    RegisterKey(
        key,
        [key, get](const ExtraMetadata& m, MetadataMap* v) {
          StoreWord(v, key, static_cast<uint64_t>((m.*get)()));
        },
        [set](const MetadataValue& value, ExtraMetadata* m) {
          (m->*set)(static_cast<T>(LoadOverZero<uint64_t>(value)));
        });
  }

  void Bool(const char* key, bool (ExtraMetadata::*get)() const,
            void (ExtraMetadata::*set)(bool)) {
    // Stored as one byte, 0 or 1. The setter looks at the first byte alone, so any non-zero byte
    // there means true, while a little-endian 32-bit 256 would read as false.
    RegisterKey(
        key,
        [key, get](const ExtraMetadata& m, MetadataMap* v) {
          StoreWord(v, key, static_cast<uint8_t>((m.*get)() ? 1 : 0));
        },
        [set](const MetadataValue& value, ExtraMetadata* m) {
          (m->*set)(LoadOverZero<uint8_t>(value) != 0);
        });
  }

 private:
  // Not owned, and used only while keys are being registered.
  PbKeyTable* table_;
};

// The last argument has to agree with the field's type in the message: true for string fields,
// which must hold UTF-8, and false for bytes fields, here gyro, gps and orientation.
void AddTexts(Builder* b) {
  using M = ExtraMetadata;
  b->Text(kKeySerialNumber, &M::serial_number, &M::mutable_serial_number, true);
  b->Text(kKeyCameraType, &M::camera_type, &M::mutable_camera_type, true);
  b->Text(kKeyFwVersion, &M::fw_version, &M::mutable_fw_version, true);
  b->Text(kKeyFileType, &M::file_type, &M::mutable_file_type, true);
  b->Text(kKeyOffset, &M::offset, &M::mutable_offset, true);
  b->Text(kKeyOriginalOffset, &M::original_offset, &M::mutable_original_offset, true);
  b->Text(kKeyIp, &M::ip, &M::mutable_ip, true);
  b->Text(kKeyGyro, &M::gyro, &M::mutable_gyro, false);
  b->Text(kKeyGps, &M::gps, &M::mutable_gps, false);
  b->Text(kKeyOrientation, &M::orientation, &M::mutable_orientation, false);
  b->Text(kKeyHdrIdentifier, &M::hdr_identifier, &M::mutable_hdr_identifier, true);
  b->Text(kKeyGammaMode, &M::gamma_mode, &M::mutable_gamma_mode, true);
  b->Text(kKeyMorphStatusId, &M::morph_status_id, &M::mutable_morph_status_id, true);
  b->Text(kKeyOriginalOffset3d, &M::original_offset_3d, &M::mutable_original_offset_3d, true);
  b->Text(kKeyOffsetV2, &M::offset_v2, &M::mutable_offset_v2, true);
  b->Text(kKeyOffsetV3, &M::offset_v3, &M::mutable_offset_v3, true);
  b->Text(kKeyOriginalOffsetV2, &M::original_offset_v2, &M::mutable_original_offset_v2, true);
  b->Text(kKeyOriginalOffsetV3, &M::original_offset_v3, &M::mutable_original_offset_v3, true);
}

// The helper chosen for a key fixes how many bytes its value has in the map: four for Word32,
// eight for Word64, one for Bool. Moving a key to another helper changes what its readers find.
void AddNumbers(Builder* b) {
  using M = ExtraMetadata;
  b->Word32(kKeyTotalTime, &M::total_time, &M::set_total_time);
  b->Word32(kKeyHdrState, &M::hdr_state, &M::set_hdr_state);
  b->Word32(kKeyTriggerSource, &M::trigger_source, &M::set_trigger_source);
  b->Word32(kKeyFrameRate, &M::frame_rate, &M::set_frame_rate);
  b->Word32(kKeyMorphStatusMode, &M::morph_status_mode, &M::set_morph_status_mode);
  b->Word32(kKeyTotalFrames, &M::total_frames, &M::set_total_frames);
  b->Word32(kKeyBatteryType, &M::battery_type, &M::set_battery_type);
  b->Word32(kKeyCamPosture, &M::cam_posture, &M::set_cam_posture);
  b->Word32(kKeyFovType, &M::fov_type, &M::set_fov_type);
  b->Word32(kKeyGyroFilterType, &M::gyro_filter_type, &M::set_gyro_filter_type);
  b->Word32(kKeyGyroType, &M::gyro_type, &M::set_gyro_type);
  b->Word32(kKeyMediaDataRotateAngel, &M::media_data_rotate_angel,
            &M::set_media_data_rotate_angel);
  b->Word32(kKeyFocusSensor, &M::focussensor, &M::set_focussensor);
  b->Word32(kKeyExpectOutputType, &M::expectoutputtype, &M::set_expectoutputtype);
  b->Word32(kKeyAudioMode, &M::audio_mode, &M::set_audio_mode);
  b->Word32(kKeyRawCaptureType, &M::raw_capture_type, &M::set_raw_capture_type);
  b->Word32(kKeyPtsType, &M::pts_type, &M::set_pts_type);
  b->Word32(kKeyOffsetStates, &M::offset_states, &M::set_offset_states);
  // This is the one word stored only when non-zero, so a missing key here stands for an interval
  // of 0.
  b->Word32(kKeyTimelapseInterval, &M::timelapse_interval, &M::set_timelapse_interval, true);

  b->Word64(kKeyCreationTime, &M::creation_time, &M::set_creation_time);
  b->Word64(kKeyExportTime, &M::export_time, &M::set_export_time);
  b->Word64(kKeyFileSize, &M::file_size, &M::set_file_size);
  b->Word64(kKeyFirstFrameTimestamp, &M::first_frame_timestamp, &M::set_first_frame_timestamp);
  b->Word64(kKeyFirstGpsTimestamp, &M::first_gps_timestamp, &M::set_first_gps_timestamp);

  b->Bool(kKeyIsSelfie, &M::is_selfie, &M::set_is_selfie);
  b->Bool(kKeyIsGlidelockOnline, &M::is_glidelock_online, &M::set_is_glidelock_online);
  b->Bool(kKeyIsDewarp, &M::is_dewarp, &M::set_is_dewarp);
  b->Bool(kKeyIsRawGyro, &M::is_raw_gyro, &M::set_is_raw_gyro);
}

// Registers the keys that live in the nested user options. Getters store nothing when that message
// is absent. Once a setter has created it, the plain number and flag keys are all stored on
// reading: after writing a filter alone, the map also gets rm_purple, gyro_calibrate_mode and
// logo_type, each as 0.
void AddUserOptions(Builder* b) {
  using Options = corvana::messages::ExtraMetadata_ExtraUserOptions;
  // Counterpart of Builder::Text for accessors of the nested message. b is used only while
  // registering; the inner lambdas capture just the key and the accessor they need.
  auto text = [b](const char* key, const std::string& (Options::*get)() const,
                  std::string* (Options::*mut)()) {
    b->RegisterKey(
        key,
        [key, get](const ExtraMetadata& m, MetadataMap* v) {
          // Testing for presence first keeps an absent message apart from one whose text is empty,
          // though neither stores the key.
          if (m.has_user_options() && !(m.user_options().*get)().empty()) {
            Store(v, key, (m.user_options().*get)());
          }
        },
        [key, mut](const MetadataValue& value, ExtraMetadata* m) {
          // The options exist once any of their keys is set, even when the
          // text itself cannot be written.
          auto* options = m->mutable_user_options();
          std::string t;
          if (TextFor(key, value, &t)) *(options->*mut)() = std::move(t);
        });
  };
  text(kKeyFilter, &Options::filter, &Options::mutable_filter);
  text(kKeyBefilter, &Options::befilter, &Options::mutable_befilter);
  text(kKeyAdjustFilters, &Options::adjustfilters, &Options::mutable_adjustfilters);
  text(kKeyLutFilter, &Options::lut_filter, &Options::mutable_lut_filter);

  b->RegisterKey(
      kKeyRmPurple,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (m.has_user_options()) {
          StoreWord(v, kKeyRmPurple, static_cast<uint8_t>(m.user_options().rm_purple() ? 1 : 0));
        }
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        // mutable_user_options creates the nested message if needed, so even a false value makes
        // it present.
        m->mutable_user_options()->set_rm_purple(LoadOverZero<uint8_t>(value) != 0);
      });
  b->RegisterKey(
      kKeyGyroCalibrateMode,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (m.has_user_options()) {
          // There is no cast here, so the accessor's own return type sets the stored width.
          StoreWord(v, kKeyGyroCalibrateMode, m.user_options().gyro_calibrate_mode());
        }
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        m->mutable_user_options()->set_gyro_calibrate_mode(LoadOverZero<uint32_t>(value));
      });
  b->RegisterKey(
      kKeyLogoType,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (m.has_user_options()) {
          StoreWord(v, kKeyLogoType, static_cast<uint32_t>(m.user_options().logo_type()));
        }
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        // The number is passed on without a range check, so a value unknown to the enum is still
        // handed to the setter.
        m->mutable_user_options()->set_logo_type(
            From32<Options::LogoType>(LoadOverZero<uint32_t>(value)));
      });

  b->RegisterKey(
      kKeyEuler,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (!m.has_user_options()) return;
        const Options& options = m.user_options();
        // Both conditions are needed: bytes without the enable flag are not stored, nor is the
        // flag without bytes.
        if (options.euler().empty() || !options.euler_enable()) return;
        // The map gets exactly 24 bytes whatever the field holds. A field of 16 bytes comes back
        // with 8 zero bytes behind it, and one of 30 is cut to its first 24.
        std::string record(24, '\0');
        std::memcpy(&record[0], options.euler().data(), std::min<size_t>(24, options.euler().size()));
        Store(v, kKeyEuler, record);
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        // The value is written at its full length, as padding and cutting happen only on reading.
        // An empty value still sets the flag, but the getter then stores nothing.
        Options* options = m->mutable_user_options();
        *options->mutable_euler() = value.ToString();
        options->set_euler_enable(true);
      });

  b->RegisterKey(
      kKeyOffsetConvertStates,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (!m.has_user_options() || m.user_options().offset_convert_states_size() == 0) return;
        std::string bytes;
        for (int state : m.user_options().offset_convert_states()) {
          // Each state is widened or narrowed to a 32-bit word, so the position of element i is 4
          // * i, as the setter expects.
          const auto word = static_cast<uint32_t>(state);
          bytes.append(reinterpret_cast<const char*>(&word), 4);
        }
        Store(v, kKeyOffsetConvertStates, bytes);
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        // Bytes after the last whole word are ignored: a value of 10 bytes gives 2 states. With
        // fewer than 4 bytes the setter returns before touching the message, so, unlike the other
        // setters in this function, it does not create the options.
        const uint64_t count = value.Length() / 4;
        if (count == 0) return;
        Options* options = m->mutable_user_options();
        // Elements are appended in order. CppPbSerializer::Serialize starts from a fresh message,
        // so the list holds just the states of this value.
        for (uint64_t i = 0; i < count; ++i) {
          options->add_offset_convert_states(
              From32<Options::OffsetConvertState>(WordAt<uint32_t>(value, 4 * i)));
        }
      });
}

// A nested message of two 32-bit fields, stored as 8 bytes when present.
template <typename Msg, typename A, typename B>
void AddPair(Builder* b, const char* key, bool (ExtraMetadata::*has)() const,
             const Msg& (ExtraMetadata::*get)() const, Msg* (ExtraMetadata::*mut)(),
             A (Msg::*first)() const, B (Msg::*second)() const, void (Msg::*setFirst)(A),
             void (Msg::*setSecond)(B)) {
  // The captures are by value because the lambdas run long after AddPair has returned. They hold
  // member pointers and the key, not references to the parameters.
  b->RegisterKey(
      key,
      [=](const ExtraMetadata& m, MetadataMap* v) {
        // Presence decides, not content, so a pair of two zeros is stored as eight zero bytes.
        if (!(m.*has)()) return;
        const Msg& pair = (m.*get)();
        StoreWords(v, key, static_cast<uint32_t>((pair.*first)()),
                   static_cast<uint32_t>((pair.*second)()));
      },
      [=](const MetadataValue& value, ExtraMetadata* m) {
        Msg* pair = (m->*mut)();
        // A value is taken whole or not at all: 6 bytes give 0 for both fields, not a valid first
        // one. The message has been created by then, so reading it back yields eight zero bytes.
        const bool whole = value.Length() >= 8;
        (pair->*setFirst)(From32<A>(whole ? WordAt<uint32_t>(value, 0) : 0));
        (pair->*setSecond)(From32<B>(whole ? WordAt<uint32_t>(value, 4) : 0));
      });
}

// Registers values with a fixed binary layout. The pairs, the thumbnail index and the crop window
// read as all zeros when too short, whereas the two times at the end are padded by LoadOverZero.
void AddRecords(Builder* b) {
  using M = ExtraMetadata;
  using Vector2 = corvana::messages::ExtraMetadata_Vector2;
  using GyroConfig = corvana::messages::ExtraMetadata_GyroConfigInfo;
  // The three Vector2 keys share one layout, x in bytes 0 to 3 and y in bytes 4 to 7.
  AddPair(b, kKeyDimension, &M::has_dimension, &M::dimension, &M::mutable_dimension, &Vector2::x,
          &Vector2::y, &Vector2::set_x, &Vector2::set_y);
  AddPair(b, kKeyImageTranslate, &M::has_image_translate, &M::image_translate,
          &M::mutable_image_translate, &Vector2::x, &Vector2::y, &Vector2::set_x, &Vector2::set_y);
  AddPair(b, kKeyResolutionSize, &M::has_resolution_size, &M::resolution_size,
          &M::mutable_resolution_size, &Vector2::x, &Vector2::y, &Vector2::set_x, &Vector2::set_y);
  // The argument order sets the byte order of the record: acc_range comes first, gyro_range
  // second. The getters and setters must be listed alike.
  AddPair(b, kKeyGyroCfgInfo, &M::has_gyro_cfg_info, &M::gyro_cfg_info, &M::mutable_gyro_cfg_info,
          &GyroConfig::acc_range, &GyroConfig::gyro_range, &GyroConfig::set_acc_range,
          &GyroConfig::set_gyro_range);

  b->RegisterKey(
      kKeyThumbnailGyroInfo,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (!m.has_thumbnail_gyro_index()) return;
        const auto& index = m.thumbnail_gyro_index();
        // Both numbers are widened to 64 bits, so the record has 16 bytes, with the index at 0 and
        // the timestamp at 8.
        StoreWords(v, kKeyThumbnailGyroInfo, static_cast<int64_t>(index.index()),
                   static_cast<int64_t>(index.timestamp()));
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        auto* index = m->mutable_thumbnail_gyro_index();
        const bool whole = value.Length() >= 16;
        // Takes the first four of the index's eight bytes, which on a little-endian host are the
        // low half. An index of -1 is stored as eight FF bytes, and the first four give -1 again.
        index->set_index(From32<int32_t>(whole ? WordAt<uint32_t>(value, 0) : 0));
        index->set_timestamp(whole ? WordAt<int64_t>(value, 8) : 0);
      });

  b->RegisterKey(
      kKeyWindowCropInfo,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (!m.has_window_crop_info()) return;
        const auto& crop = m.window_crop_info();
        // The setter reads six 32-bit words in this same order, so the order here and the word
        // numbers there must change together. The offsets may be negative and are stored as their
        // bit patterns.
        StoreWords(v, kKeyWindowCropInfo, crop.src_width(), crop.src_height(), crop.dst_width(),
                   crop.dst_height(), static_cast<uint32_t>(crop.crop_offset_x()),
                   static_cast<uint32_t>(crop.crop_offset_y()));
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        auto* crop = m->mutable_window_crop_info();
        // Six words of four bytes make 24. A shorter value sets every field to 0 instead of
        // filling the leading ones.
        const bool whole = value.Length() >= 24;
        // whole is tested on each call, so a short value is never read past its end.
        auto word = [&](size_t i) { return whole ? WordAt<uint32_t>(value, 4 * i) : 0u; };
        crop->set_src_width(word(0));
        crop->set_src_height(word(1));
        crop->set_dst_width(word(2));
        crop->set_dst_height(word(3));
        crop->set_crop_offset_x(From32<int32_t>(word(4)));
        crop->set_crop_offset_y(From32<int32_t>(word(5)));
      });

  // The delay time's getter brings the sweep time along; the sweep time has none.
  b->RegisterKey(
      kKeyGyroDelayTime,
      [](const ExtraMetadata& m, MetadataMap* v) {
        // The flag guards both keys: a sweep time written without a delay time is in the message,
        // but reading does not bring it back.
        if (!m.is_has_gyro_timestamp()) return;
        StoreWord(v, kKeyGyroDelayTime, m.gyro_timestamp());
        StoreWord(v, kKeySweepTime, m.rolling_shutter_time());
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        // Setting the flag keeps a delay of 0.0 apart from no delay at all, since the getter tests
        // the flag and not the number.
        m->set_is_has_gyro_timestamp(true);
        // The eight bytes are taken as the double's own representation, with no conversion from
        // text or integer. An empty value gives 0.0.
        m->set_gyro_timestamp(LoadOverZero<double>(value));
      });
  b->RegisterKey(
      kKeySweepTime, [](const ExtraMetadata&, MetadataMap*) {},
      [](const MetadataValue& value, ExtraMetadata* m) {
        // Does not touch the flag, which belongs to the delay time's setter.
        m->set_rolling_shutter_time(LoadOverZero<double>(value));
      });
}

// Registers four keys that share one nested message. Each has its own setter, so any subset can be
// written in any order, but one getter reads them all.
void AddFileGroup(Builder* b) {
  using Group = corvana::messages::ExtraMetadata_FileGroupInfo;
  // Deserialize calls the getter of every entry, and calling an empty std::function throws, so the
  // keys without a getter of their own need one that does nothing.
  auto nothing = [](const ExtraMetadata&, MetadataMap*) {};
  // The sub media type's getter stores the whole group.
  b->RegisterKey(
      kKeySubMediaType,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (!m.has_file_group_info()) return;
        const Group& group = m.file_group_info();
        // Type, index and total are stored even when 0; only the identifier is left out when
        // empty. Writing just an index of 3 therefore reads back as type 0, index 3 and total 0.
        StoreWord(v, kKeySubMediaType, static_cast<uint32_t>(group.type()));
        StoreWord(v, kKeyFileGroupInfoIndex, group.index());
        StoreWord(v, kKeyFileGroupInfoTotal, group.total());
        if (!group.identify().empty()) Store(v, kKeyFileGroupInfoIdentify, group.identify());
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        m->mutable_file_group_info()->set_type(
            From32<ExtraMetadata::SubMediaType>(LoadOverZero<uint32_t>(value)));
      });
  b->RegisterKey(kKeyFileGroupInfoIndex, nothing,
                 [](const MetadataValue& value, ExtraMetadata* m) {
                   // Creates the group if no other key has done so yet, and leaves its other
                   // fields alone.
                   m->mutable_file_group_info()->set_index(LoadOverZero<uint32_t>(value));
                 });
  b->RegisterKey(kKeyFileGroupInfoTotal, nothing,
                 [](const MetadataValue& value, ExtraMetadata* m) {
                   m->mutable_file_group_info()->set_total(LoadOverZero<uint32_t>(value));
                 });
  b->RegisterKey(kKeyFileGroupInfoIdentify, nothing,
                 [](const MetadataValue& value, ExtraMetadata* m) {
                   // The group exists once any of its keys is set.
                   Group* group = m->mutable_file_group_info();
                   std::string text;
                   if (TextFor(kKeyFileGroupInfoIdentify, value, &text)) {
                     *group->mutable_identify() = std::move(text);
                   }
                 });
}

// Registers repeated fields kept as arrays of 4-byte elements. The element count is not stored; it
// follows from the value's length.
void AddLists(Builder* b) {
  using M = ExtraMetadata;
  b->RegisterKey(
      kKeyGpsSources,
      [](const ExtraMetadata& m, MetadataMap* v) {
        // An empty list leaves the key out of the map and does not store an empty value.
        if (m.gps_sources_size() == 0) return;
        std::string bytes;
        for (int source : m.gps_sources()) {
          const auto word = static_cast<uint32_t>(source);
          bytes.append(reinterpret_cast<const char*>(&word), 4);
        }
        Store(v, kKeyGpsSources, bytes);
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        // The division rounds down, so 11 bytes give 2 sources, and a value under 4 bytes adds
        // none.
        for (uint64_t i = 0; i < value.Length() / 4; ++i) {
          m->add_gps_sources(From32<M::GpsSource>(WordAt<uint32_t>(value, 4 * i)));
        }
      });
  b->RegisterKey(
      kKeyPhotoRot,
      [](const ExtraMetadata& m, MetadataMap* v) {
        if (m.photo_rot_size() == 0) return;
        std::string bytes;
        // The 4 bytes are the float's own representation, so angles pass through without rounding.
        for (float angle : m.photo_rot()) bytes.append(reinterpret_cast<const char*>(&angle), 4);
        Store(v, kKeyPhotoRot, bytes);
      },
      [](const MetadataValue& value, ExtraMetadata* m) {
        for (uint64_t i = 0; i < value.Length() / 4; ++i) {
          m->add_photo_rot(WordAt<float>(value, 4 * i));
        }
      });
}

// The order of the calls would matter only if two of them registered the same key, since the later
// one would win.
void InitKeyTable(PbKeyTable* table) {
  Builder builder(table);
  AddTexts(&builder);
  AddNumbers(&builder);
  AddUserOptions(&builder);
  AddRecords(&builder);
  AddFileGroup(&builder);
  AddLists(&builder);
}

}  // namespace

// Returns one table for the whole process. It is filled on the first call and not changed
// afterwards, so the reference and pointers into it stay valid until static objects are destroyed.
const PbKeyTable& GetPbKeyTable() {
  static PbKeyTable table;
  static std::once_flag once;
  // Callers arriving at the same time wait here until the table is complete.
  std::call_once(once, [] {
    // Building aside means that an exception leaves the shared table empty, and call_once then
    // runs the initialization again on the next call.
    PbKeyTable built;
    InitKeyTable(&built);
    table = std::move(built);
  });
  return table;
}

}  // namespace extra_info
