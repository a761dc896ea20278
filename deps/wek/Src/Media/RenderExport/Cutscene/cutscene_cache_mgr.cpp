/*
 * Moves transition frames through disk: a push encodes one picture to a freshly named file, a pop
 * reads, deletes and decodes it. Three lists under one mutex carry the state: files not yet read,
 * metadata not yet handed out and decoded frames not yet handed out. The decoder may hold frames
 * back, so metadata can outnumber files, and pairing rests on order alone. Pushing drops the
 * reader and popping closes the writer, so one codec remains after either call.
 */
#include "Media/RenderExport/Cutscene/cutscene_cache_mgr.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "Media/RenderExport/Cutscene/cutscene_reader.h"
#include "Media/RenderExport/Cutscene/cutscene_writer.h"
#include "av_toolbox/packet_util.h"
#include "awl/file_util.h"
#include "awl/path_util.h"
#include "awl/uuid.h"
#include "editor2/preview2/cutscenes/CutsceneCacheHead.h"
#include "llog/llog.h"

namespace wek {

namespace {

const char* const kDomain = "CutsceneCache";
constexpr size_t kMaxCacheFileBytes = 20971520;
constexpr size_t kHeadSize = sizeof(cvn::CutsceneCacheHead);

// Goes through memcpy because a field's offset in the buffer need not suit T's alignment. The
// caller must have checked that offset plus sizeof(T) fits.
template <typename T>
T ReadLe(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

}  // namespace

CutsceneCacheMgr2::CutsceneCacheMgr2(const std::string& root) {
  std::string dir = root.empty() ? awl::CurrentDirectory() : root;
  if (dir.compare(0, 7, "file://") == 0) dir.erase(0, 7);
  rootDir_ = dir;
  cacheDir_ = awl::JoinPath(rootDir_, "cscache2");
  if (!awl::CreateDirectories(cacheDir_)) {
    const int err = errno;
    LLOG(ERROR) << "failed create cache directory: " << cacheDir_ << ", err: " << (err ? std::strerror(err) : "null");
  }
}

CutsceneCacheMgr2::~CutsceneCacheMgr2() = default;

FErrorPtr CutsceneCacheMgr2::PushCutPrev(const cvn::MediaSamplePtr& sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!writer_) {
    writer_ = std::make_shared<CutsceneWriter>(false);
    if (!prevCaches_.empty()) LLOG(INFO) << " init writer prev cache not empty but " << prevCaches_.size();
    if (!metaCaches_.empty()) LLOG(INFO) << " init writer meta cache not empty but " << metaCaches_.size();
  }
  // The next pop then builds a new reader and clears eofSent_, so a decoder that was already
  // flushed is not fed again.
  reader_.reset();
  const std::string path = awl::JoinPath(cacheDir_, awl::GenerateUuid());
  if (FErrorPtr error = writer_->Write(sample, path)) {
    LLOG(ERROR) << "cutscene cache encode error";
    return NewFError(1, error->desc, kDomain);
  }
  // The metadata goes into both lists: the entry's copy times the packet for the decoder, the
  // other waits for the decoded frame.
  auto info = std::make_shared<CacheInfo>(CacheInfo{*sample->GetMeta(), path});
  metaCaches_.push_back(*sample->GetMeta());
  prevCaches_.push_back(info);
  if (prevCaches_.size() != metaCaches_.size())
    LLOG(ERROR) << " error prev cache mismatch " << prevCaches_.size() << " != " << metaCaches_.size() << " meta cache";
  cutPending_ = true;
  return kWekNoError;
}

// Finds the taken entry's metadata by counting from the back, since the decoder may still owe
// frames whose metadata sit at the front. With 3 files left and 5 metadata, the last 3 belong to
// those files, so index 5 - 3 - 1 = 1 is erased and index 0 keeps waiting.
void CutsceneCacheMgr2::DropTakenMeta() {
  // Metadata after the taken entry's belong to the files still listed.
  if (metaCaches_.size() <= prevCaches_.size()) return;
  auto it = metaCaches_.begin();
  std::advance(it, metaCaches_.size() - prevCaches_.size() - 1);
  metaCaches_.erase(it);
}

// Consumes one cache file; reader_ must exist. produced stays false when the decoder took the
// packet but gave no frame yet, and the metadata then stays queued for a later frame.
FErrorPtr CutsceneCacheMgr2::ReadAndDecode(const CacheInfo& entry, cvn::MediaSamplePtr& outSample, bool& produced) {
  produced = false;
  std::vector<uint8_t> bytes;
  const bool read = awl::ReadFileFrom(entry.path, kMaxCacheFileBytes, &bytes);
  awl::RemovePath(entry.path, false);
  if (!read) {
    LLOG(ERROR) << "cutscene cache read file to vector error, maybe no cache at path:" << entry.path;
    return NewFError(2, "read file to vector error", kDomain);
  }
  // A negative size reads as a huge one and is refused with the others.
  const size_t extradataSize =
      bytes.size() >= kHeadSize
          ? static_cast<size_t>(ReadLe<int32_t>(bytes, offsetof(cvn::CutsceneCacheHead, extradataSize)))
          : 0;
  // The size test comes first because it keeps the head read after it inside the buffer. The last
  // test bounds the extradata copy below to the head's array.
  if (bytes.size() <= kHeadSize ||
      ReadLe<int32_t>(bytes, offsetof(cvn::CutsceneCacheHead, fileLength)) != static_cast<int64_t>(bytes.size()) ||
      extradataSize > sizeof(cvn::CutsceneCacheHead::extradata)) {
    LLOG(ERROR) << "cutscene cache file is cut short or its head is damaged: " << entry.path << ", " << bytes.size()
                << " bytes";
    return NewFError(2, "cache file truncated", kDomain);
  }
  const cvn::MediaSampleMeta& meta = entry.meta;
  const auto ts = static_cast<int64_t>(meta.srcTimeMs);
  auto sample = std::make_shared<cvn::MediaSample>(
      cvn::NewPacketFromBuf(bytes.data() + kHeadSize, static_cast<int>(bytes.size() - kHeadSize), ts, ts, true, 0),
      std::make_shared<cvn::MediaSampleMeta>(meta));
  auto& extras = sample->GetMeta()->values;
  // The value types matter: CutsceneReader::Decode refuses a sample if one of these five keys
  // holds another type.
  extras["width"] = ReadLe<int32_t>(bytes, offsetof(cvn::CutsceneCacheHead, width));
  extras["height"] = ReadLe<int32_t>(bytes, offsetof(cvn::CutsceneCacheHead, height));
  extras["isFullRange"] = bytes[offsetof(cvn::CutsceneCacheHead, isFullRange)] != 0;
  const uint8_t* extradata = bytes.data() + offsetof(cvn::CutsceneCacheHead, extradata);
  extras["extradata"] = std::make_shared<std::vector<uint8_t>>(extradata, extradata + extradataSize);
  extras["colorSpace"] = ReadLe<int32_t>(bytes, offsetof(cvn::CutsceneCacheHead, colorSpace));
  std::vector<cvn::MediaSamplePtr> frames;
  if (FErrorPtr error = reader_->Decode(sample, frames)) return NewFError(2, error->desc, kDomain);
  if (frames.empty()) return kWekNoError;
  prevOutList_.insert(prevOutList_.end(), frames.begin(), frames.end());
  GetOutputSample(outSample);
  produced = true;
  return kWekNoError;
}

// Tries frames already decoded, then cached files until one yields a frame, then the decoder's
// flush. A broken file ends the call with its error, and the next call goes on with the following
// file.
FErrorPtr CutsceneCacheMgr2::PopCutPrev(cvn::MediaSamplePtr& outSample) {
  CHECK(outSample == nullptr) << "PopCutPrev but outSample nullptr";
  std::lock_guard<std::mutex> lock(mutex_);
  if (writer_) {
    writer_->Close();
    writer_.reset();
  }
  if (!reader_) {
    reader_ = std::make_shared<CutsceneReader>();
    eofSent_ = false;
  }
  GetOutputSample(outSample);
  if (outSample) return kWekNoError;
  while (!prevCaches_.empty()) {
    const std::shared_ptr<CacheInfo> entry = prevCaches_.front();
    prevCaches_.pop_front();
    bool produced = false;
    if (FErrorPtr error = ReadAndDecode(*entry, outSample, produced)) {
      DropTakenMeta();
      return error;
    }
    if (produced) return kWekNoError;
  }
  CHECK(prevOutList_.empty()) << " prevOutList_ not empty when eof?";
  // The flag is set before the flush, so a failed flush is not repeated by the next pop.
  if (!eofSent_) {
    eofSent_ = true;
    std::vector<cvn::MediaSamplePtr> frames;
    if (FErrorPtr error = reader_->Flush(frames)) {
      LLOG(ERROR) << "cutscene cahce send EOF error";
      return NewFError(2, error->desc, kDomain);
    }
    prevOutList_.insert(prevOutList_.end(), frames.begin(), frames.end());
  }
  GetOutputSample(outSample);
  return kWekNoError;
}

// Leaves outSample untouched when no decoded frame waits, which tells PopCutPrev to read on. One
// frame and one metadata leave together, so the order of both lists must stay the same.
void CutsceneCacheMgr2::GetOutputSample(cvn::MediaSamplePtr& outSample) {
  if (prevOutList_.empty()) return;
  CHECK(!metaCaches_.empty()) << " metaCaches_ empty";
  const cvn::MediaSamplePtr frame = prevOutList_.front();
  prevOutList_.pop_front();
  outSample = std::make_shared<cvn::MediaSample>(mapper_ ? mapper_->MapAVFrameCachePop(frame->GetFrame())
                                                         : frame->GetFrame());
  *outSample->GetMeta() = metaCaches_.front();
  metaCaches_.pop_front();
}

void CutsceneCacheMgr2::ClearErrorCacheEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!metaCaches_.empty())
    metaCaches_.clear();
  else
    LLOG(ERROR) << " ClearErrorCacheEmpty but meta cache empty";
  if (!prevCaches_.empty())
    prevCaches_.clear();
  else
    LLOG(ERROR) << " ClearErrorCacheEmpty but prev cache empty";
}

// Looks at metadata, not files: a frame still inside the decoder counts as cached although its
// file is gone.
bool CutsceneCacheMgr2::IsCacheEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return metaCaches_.empty();
}

size_t CutsceneCacheMgr2::GetCacheCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return metaCaches_.size();
}

double CutsceneCacheMgr2::GetLastMediaTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(!metaCaches_.empty()) << " metaCaches_ empty";
  return metaCaches_.back().mediaTimeMs;
}

// The predicate covers a notify that came before the wait: with cutPending_ false the call returns
// at once.
void CutsceneCacheMgr2::WaitCutFinish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (cutPending_) LLOG(INFO) << " export2 wait cut finish";
  cutFinishCond_.wait(lock, [this] { return !cutPending_; });
}

void CutsceneCacheMgr2::NotifyCutFinish() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Notifying before the flag is cleared works because the lock is held: a woken waiter cannot
  // test cutPending_ until this method returns.
  cutFinishCond_.notify_all();
  LLOG(INFO) << " NotifyCutFinish ";
  cutPending_ = false;
}

void CutsceneCacheMgr2::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both lists must have been drained by pops or cleared by ClearErrorCacheEmpty first.
  CHECK(prevCaches_.empty()) << " reset error prevCaches_ size " << prevCaches_.size();
  CHECK(metaCaches_.empty()) << " reset error metaCaches_ size " << metaCaches_.size();
  eofSent_ = false;
}

// Drops the codecs but keeps the lists, so files still listed can be popped later through a new
// reader.
void CutsceneCacheMgr2::ReleaseCodecs() {
  std::lock_guard<std::mutex> lock(mutex_);
  reader_.reset();
  if (writer_) {
    writer_->Close();
    writer_.reset();
  }
  eofSent_ = false;
}

}  // namespace wek
