// Metadata key texts shared by every user of the metadata container.
#pragma once

namespace extra_info {

// Texts and bytes
inline constexpr char kKeySerialNumber[] = "serial_number";
// Text values carry no terminator, so "abc" has Length() 3; use ToString() or Length() bytes, and
// don't treat Data() as a C string.
inline constexpr char kKeyCameraType[] = "camera_type";
inline constexpr char kKeyFwVersion[] = "fw_version";
inline constexpr char kKeyFileType[] = "file_type";
inline constexpr char kKeyOffset[] = "offset";
inline constexpr char kKeyOriginalOffset[] = "original_offset";
inline constexpr char kKeyIp[] = "ip";
// Binary content needs the std::string constructor of MetadataValue, which knows its length; the
// const char* one has no length to go by, so a zero byte inside would be taken for the end.
inline constexpr char kKeyGyro[] = "gyro";
inline constexpr char kKeyGps[] = "gps";
inline constexpr char kKeyOrientation[] = "orientation";
inline constexpr char kKeyHdrIdentifier[] = "hdr_identifier";
inline constexpr char kKeyGammaMode[] = "gamma_mode";
inline constexpr char kKeyMorphStatusId[] = "morph_status_id";
inline constexpr char kKeyOriginalOffset3d[] = "original_offset_3d";
inline constexpr char kKeyOffsetV2[] = "offset_v2";
inline constexpr char kKeyOffsetV3[] = "offset_v3";
inline constexpr char kKeyOriginalOffsetV2[] = "original_offset_v2";
inline constexpr char kKeyOriginalOffsetV3[] = "original_offset_v3";

// 32-bit numbers
inline constexpr char kKeyTotalTime[] = "total_time";
// MetadataValue stores sizeof(T) bytes of what it is given: an int32_t makes a 4-byte value, an
// int64_t an 8-byte one. Set these keys from a 32-bit type, as the key alone tells a reader the
// width.
inline constexpr char kKeyHdrState[] = "hdr_state";
inline constexpr char kKeyTriggerSource[] = "trigger_source";
// Kept as a 32-bit number: passing 29.97 directly would store the eight bytes of a double.
inline constexpr char kKeyFrameRate[] = "frame_rate";
inline constexpr char kKeyMorphStatusMode[] = "morph_status_mode";
inline constexpr char kKeyTotalFrames[] = "total_frames";
inline constexpr char kKeyBatteryType[] = "battery_type";
inline constexpr char kKeyCamPosture[] = "cam_posture";
inline constexpr char kKeyFovType[] = "fov_type";
inline constexpr char kKeyGyroFilterType[] = "gyro_filter_type";
inline constexpr char kKeyGyroType[] = "gyro_type";
inline constexpr char kKeyMediaDataRotateAngel[] = "media_data_rotate_angel";
// Keys compare byte by byte, so the mixed case here and in the next key matters: "focus_sensor"
// would be a separate map entry.
inline constexpr char kKeyFocusSensor[] = "focusSensor";
inline constexpr char kKeyExpectOutputType[] = "expectOutputType";
inline constexpr char kKeyAudioMode[] = "audio_mode";
inline constexpr char kKeyRawCaptureType[] = "raw_capture_type";
inline constexpr char kKeyPtsType[] = "pts_type";
inline constexpr char kKeyOffsetStates[] = "offset_states";
inline constexpr char kKeyTimelapseInterval[] = "timelapse_interval";

// 64-bit numbers
inline constexpr char kKeyCreationTime[] = "creation_time";
// A plain literal such as 0 is an int and would store four bytes here; cast to int64_t to get
// eight.
inline constexpr char kKeyExportTime[] = "export_time";
inline constexpr char kKeyFileSize[] = "file_size";
inline constexpr char kKeyFirstFrameTimestamp[] = "first_frame_timestamp";
inline constexpr char kKeyFirstGpsTimestamp[] = "first_gps_timestamp";

// Booleans
inline constexpr char kKeyIsSelfie[] = "is_selfie";
// Pass a real bool: true is stored as sizeof(bool) bytes, while the literal 1 is stored as an int.
inline constexpr char kKeyIsGlidelockOnline[] = "is_glidelock_online";
inline constexpr char kKeyIsDewarp[] = "is_dewarp";
inline constexpr char kKeyIsRawGyro[] = "is_raw_gyro";

// User options
inline constexpr char kKeyFilter[] = "filter";
inline constexpr char kKeyBefilter[] = "befilter";
inline constexpr char kKeyAdjustFilters[] = "adjust_filters";
inline constexpr char kKeyLutFilter[] = "lut_filter";
inline constexpr char kKeyRmPurple[] = "rm_purple";
inline constexpr char kKeyGyroCalibrateMode[] = "gyro_calibrate_mode";
inline constexpr char kKeyLogoType[] = "logo_type";
inline constexpr char kKeyEuler[] = "euler";
inline constexpr char kKeyEulerEnable[] = "euler_enable";
inline constexpr char kKeyOffsetConvertStates[] = "offset_convert_states";

// Records
inline constexpr char kKeyDimension[] = "dimension";
// A struct is stored as its memory image, so field order and padding become part of the value.
inline constexpr char kKeyImageTranslate[] = "image_translate";
inline constexpr char kKeyResolutionSize[] = "resolution_size";
inline constexpr char kKeyGyroCfgInfo[] = "gyro_cfg_info";
inline constexpr char kKeyThumbnailGyroInfo[] = "thumbnail_gyro_info";
inline constexpr char kKeyWindowCropInfo[] = "window_crop_info";
inline constexpr char kKeyGyroDelayTime[] = "gyro_delay_time";
inline constexpr char kKeySweepTime[] = "sweep_time";

// File group
inline constexpr char kKeySubMediaType[] = "sub_media_type";
inline constexpr char kKeyFileGroupInfoIndex[] = "file_group_info_index";
inline constexpr char kKeyFileGroupInfoTotal[] = "file_group_info_total";
inline constexpr char kKeyFileGroupInfoIdentify[] = "file_group_info_identify";

// Lists
inline constexpr char kKeyGpsSources[] = "gps_sources";
// A std::vector is not trivially copyable, so MetadataValue rejects it at compile time; a fixed
// array such as double[3] is accepted and gives 24 bytes.
inline constexpr char kKeyPhotoRot[] = "photo_rot";

}  // namespace extra_info
