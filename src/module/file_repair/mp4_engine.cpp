/*
 * Passes the repair interface's calls on to one library engine kept for the object's whole life,
 * so what is read after Repair comes from the engine that ran it.
 */
#include "file_repair/mp4_engine.h"

#include "mp4.h"

namespace repair {

Mp4Engine::Mp4Engine() : engine_(std::make_unique<cvn::mp4repair::Mp4>()) {}

// Defined here because the unique_ptr needs the complete Mp4 type to delete it.
Mp4Engine::~Mp4Engine() = default;

int Mp4Engine::Repair(const std::string& damaged, const std::string& reference, const std::string& output) {
  return engine_->Repair(damaged, reference, output);
}

int Mp4Engine::GetProgress() { return engine_->GetProgress(); }

void Mp4Engine::Cancel() { engine_->Cancel(); }

void Mp4Engine::KeepPictureCount(int64_t pictures) { engine_->KeepPictureCount(pictures); }

LensPictures Mp4Engine::CountedPictures() const {
  const cvn::mp4repair::PictureTimeLine time_line = engine_->CountedPictures();
  return {time_line.pictures, time_line.fixed};
}

std::string Mp4Engine::OutputProblem() const { return engine_->output_problem(); }

}  // namespace repair
