// The extra audio clips an export source may carry under its main audio:
// background music and sound effects, each placed on the output timeline.
// The audio stage tells the two kinds apart by dynamic type.
#pragma once

#include <memory>
#include <string>

namespace wek {

struct ExportAudioClip {
  virtual ~ExportAudioClip() = default;
  virtual std::string ToString() const;

  std::string url;
  double position = -1.0;  // output time (ms) the clip starts at; negative: at once
  double start = 0.0;      // source start in the file (ms)
  double end = 0.0;        // source end in the file (ms); not above 0: the file's end
  double volume = -1.0;    // negative: no volume filter
  double fadeIn = 0.0;     // ms
  double fadeOut = 0.0;    // ms
  double total = 0.0;      // the file's length (ms): the source end of a loop's repeats

 protected:
  std::string FieldsText() const;
};

struct AudioEffectClip : ExportAudioClip {
  std::string ToString() const override;
  double weight_ = 0.0;  // the clip's share in the mix; the main audio gets the rest
};

struct ExportBGMClip : ExportAudioClip {
  std::string ToString() const override;
  bool loop = false;
};

using ExportAudioClipPtr = std::shared_ptr<ExportAudioClip>;

}  // namespace wek
