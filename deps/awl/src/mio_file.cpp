/*
 * Passes each call on to a MioFileImpl made in the constructor, which holds the descriptor, the
 * mapping and the error state.
 */
#include "awl/mio_file.h"

#include "mio_file_impl.h"

namespace awl {

MioFile::MioFile(const std::string& path, int mode, uint64_t offset, uint64_t length)
    : impl_(std::make_unique<MioFileImpl>(path, mode, offset, length)) {}

// Defined here because unique_ptr needs the complete MioFileImpl type to delete it.
MioFile::~MioFile() = default;

Error MioFile::Open(int64_t size, int create) { return impl_->Open(size, create); }

Error MioFile::Map() { return impl_->Map(); }

uint8_t* MioFile::Data() { return impl_->data(); }

Error MioFile::Sync() { return impl_->Sync(); }

Error MioFile::Unmap() { return impl_->Unmap(); }

Error MioFile::Close() { return impl_->Close(); }

bool MioFile::IsOpen() const { return impl_->IsOpen(); }

bool MioFile::IsMapped() const { return impl_->IsMapped(); }

int64_t MioFile::FileSize() const { return impl_->fileSize(); }

}  // namespace awl
