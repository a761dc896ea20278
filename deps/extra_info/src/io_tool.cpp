#include "extra_info/io_tool.h"

#include <limits>

#include "extra_info/reader/v2_reader.h"
#include "extra_info/reader/v3_reader.h"
#include "extra_info/result_code.h"
#include "extra_info/writer/v2_writer.h"
#include "extra_info/writer/v3_writer.h"
#include "llog/llog.h"
#include "trailer_layout.h"

namespace extra_info {
namespace {

int CountFrames(const ExtraInfoHeader& header, uint8_t type) {
  int count = 0;
  for (const FrameInfo& frame : header.frames) count += frame.type == type ? 1 : 0;
  return count;
}

}  // namespace

IOTool::IOTool(IOSource* source) : source_(source) {}

IOTool::~IOTool() { Close(); }

void IOTool::Close() {
  header_.reset();
  writer_.reset();
  reader_.reset();
}

int IOTool::Open() {
  int version;
  if (V3Reader::Probe(source_) == 0) {
    version = Version3;
  } else if (V2Reader::Probe(source_) == 0) {
    version = Version2;
  } else {
    return kResultNoExtraInfo;
  }
  header_ = std::make_unique<ExtraInfoHeader>();
  header_->version = version;
  SetupReader(version);
  SetupWriter(version);
  const int r = reader_->Parse();
  if (r != 0) Close();
  return r;
}

int IOTool::CreateExtraInfo(int version) {
  uint64_t size = 0;
  // Without the true end of the source the block would land on the media data.
  if (int r = source_->GetSize(&size)) return r;
  header_ = std::make_unique<ExtraInfoHeader>();
  header_->version = version;
  header_->offset = static_cast<int64_t>(size);
  SetupWriter(version);
  if (int r = writer_->Init()) {
    Close();
    return r;
  }
  SetupReader(version);
  return 0;
}

int IOTool::Version() const { return header_ ? header_->version : 0; }

int64_t IOTool::Offset() const { return header_ ? header_->offset : 0; }

uint32_t IOTool::TotalSize() const {
  return header_ ? static_cast<uint32_t>(header_->size) : 0;
}

int IOTool::GetFrameInfo(uint8_t type, FrameInfo& info) const {
  if (!header_) return kResultFrameError;
  const FrameInfo* found = nullptr;
  for (const FrameInfo& frame : header_->frames) {
    if (frame.type == type) found = &frame;
  }
  if (found == nullptr) return kResultFrameError;
  info = *found;
  return 0;
}

int IOTool::GetFrameInfos(uint8_t type, std::vector<FrameInfo>* infos) const {
  if (!header_) return 0;
  for (const FrameInfo& frame : header_->frames) {
    if (frame.type == type) infos->push_back(frame);
  }
  return 0;
}

int IOTool::ReadFrame(uint8_t type, void* buffer, int32_t length, int32_t offset) {
  CHECK(!!reader_);
  return reader_->ReadFrame(type, buffer, length, offset);
}

int IOTool::ReadFrame(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset) {
  CHECK(!!reader_);
  return reader_->ReadFrame(frame, buffer, length, offset);
}

int IOTool::UpdateFrame(const FrameInfo& frame, const uint8_t* data, int32_t length) {
  if (!writer_) return kResultFrameError;
  return writer_->UpdateFrame(frame, data, length);
}

int IOTool::WriteFrame(FrameInfo& frame, const uint8_t* data, int32_t length) {
  if (!writer_) return kResultFrameError;
  const uint8_t type = frame.type;
  if (int r = writer_->WriteFrame(&frame, data, length)) return r;
  // The new frame is the last of its type; the older ones go, oldest first.
  for (int older = CountFrames(*header_, type) - 1; older > 0; --older) {
    if (int r = writer_->RemoveFrame(type)) return r;
  }
  GetFrameInfo(type, frame);
  return 0;
}

int IOTool::AppendFrame(uint8_t type, const uint8_t* data, int32_t length) {
  if (length == 0) return 0;
  if (!writer_) return kResultFrameError;
  FrameInfo frame;
  frame.type = type;
  frame.version = 1;
  return writer_->WriteFrame(&frame, data, length);
}

int IOTool::RemoveFrame(uint8_t type) {
  if (!writer_) return kResultFrameError;
  return writer_->RemoveFrame(type);
}

int IOTool::RemoveFrames(uint8_t type) {
  if (!writer_) return kResultFrameError;
  return writer_->RemoveFrames(type);
}

int IOTool::ReadExtraInfo(uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  if (!header_ || header_->size <= 0) return 0;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(header_->size)]);
  if (int r = source_->Read(bytes.get(), header_->size, static_cast<uint64_t>(header_->offset))) {
    return r;
  }
  *length = static_cast<uint32_t>(header_->size);
  *data = bytes.release();
  return 0;
}

int IOTool::ReadExtraInfo(std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (!header_ || header_->size <= 0) return 0;
  bytes->resize(static_cast<size_t>(header_->size));
  const int r = source_->Read(bytes->data(), header_->size, static_cast<uint64_t>(header_->offset));
  if (r != 0) bytes->clear();
  return r;
}

int IOTool::ReadExtraInfo(void* buffer, uint32_t size) {
  CHECK_EQ(TotalSize(), size);
  CHECK(buffer != nullptr);
  if (size == 0) return 0;
  return source_->Read(buffer, static_cast<int32_t>(size), static_cast<uint64_t>(Offset()));
}

int IOTool::WriteExtraInfo(const uint8_t* data, int32_t length) {
  if (length < 0 || (length > 0 && data == nullptr)) return kResultFrameError;
  int r;
  if (header_) {
    // The new block is written over the old one before anything of it is cut off.
    r = layout::ReplaceFrom(source_, static_cast<uint64_t>(header_->offset), data,
                            static_cast<size_t>(length));
    Close();
  } else {
    r = source_->Write(data, length, -1);
  }
  Open();
  return r;
}

void IOTool::SetupReader(int version) {
  CHECK(version == (int)extra_info::EExtraInfoVersion::Version2 ||
        (int)version == extra_info::EExtraInfoVersion::Version3);
  std::unique_ptr<IReader> reader;
  if (version == Version2) {
    reader = std::make_unique<V2Reader>(source_, header_.get());
  } else {
    reader = std::make_unique<V3Reader>(source_, header_.get());
  }
  reader_.swap(reader);
}

void IOTool::SetupWriter(int version) {
  CHECK(version == (int)extra_info::EExtraInfoVersion::Version2 ||
        version == (int)extra_info::EExtraInfoVersion::Version3);
  std::unique_ptr<IWriter> writer;
  if (version == Version2) {
    writer = std::make_unique<V2Writer>(source_, header_.get());
  } else {
    writer = std::make_unique<V3Writer>(source_, header_.get());
  }
  writer_.swap(writer);
}

}  // namespace extra_info
