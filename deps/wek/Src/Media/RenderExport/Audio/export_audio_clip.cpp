/*
 * Renders the clips as brace-wrapped text. FieldsText opens the brace and writes the shared fields
 * but leaves the brace open, so that the ToString of a derived type can add its own weight or loop
 * before closing it.
 */
#include "Media/RenderExport/Audio/export_audio_clip.h"

#include <sstream>

namespace wek {

std::string ExportAudioClip::FieldsText() const {
  std::ostringstream text;
  text << "\n{\nurl:" << url << "\npos:" << position << " " << "\nstart:" << start << " "
       << "\nend:" << end << "\ntotal:" << total << "\nvol " << volume << "\nfadin " << fadeIn
       << "\nfadout " << fadeOut;
  return text.str();
}

std::string ExportAudioClip::ToString() const { return FieldsText() + "\n}"; }

std::string AudioEffectClip::ToString() const {
  std::ostringstream text;
  text << FieldsText() << "\nweight_ " << weight_ << "\n}";
  return text.str();
}

std::string ExportBGMClip::ToString() const {
  std::ostringstream text;
  text << FieldsText() << "\nloop " << (loop ? 1 : 0) << "\n}";
  return text.str();
}

}  // namespace wek
