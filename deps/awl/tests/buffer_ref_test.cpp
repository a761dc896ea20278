#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "awl/buffer_ref.h"

namespace {

using awl::ReadOnlyBufferRef;
using awl::WritableBufferRef;

const uint8_t kBytes[] = {1, 2, 3, 4, 5};

// A malloc'd block whose deleter counts its calls.
struct Wrapped {
  uint8_t* data;
  int calls = 0;
  Wrapped() : data(static_cast<uint8_t*>(std::malloc(5))) { std::memcpy(data, kBytes, 5); }
  awl::InternalBuffer::Deleter Deleter() {
    return [this](uint8_t* p) {
      EXPECT_EQ(p, data);
      ++calls;
      std::free(p);
    };
  }
};

bool SameBytes(const awl::BufferRef& b, const uint8_t* bytes, int size) {
  return b.Size() == size && std::memcmp(b.Data(), bytes, static_cast<size_t>(size)) == 0;
}

TEST(BufferRef, DefaultBuffersAreEmpty) {
  ReadOnlyBufferRef r;
  WritableBufferRef w;
  for (const awl::BufferRef* b : {static_cast<awl::BufferRef*>(&r), static_cast<awl::BufferRef*>(&w)}) {
    EXPECT_EQ(b->Data(), nullptr);
    EXPECT_EQ(b->Size(), 0);
    EXPECT_TRUE(b->Empty());
  }
  EXPECT_FALSE(r.IsWritable());
  EXPECT_TRUE(w.IsWritable());
}

TEST(BufferRef, WritableMovedIntoReadOnlyKeepsTheBytes) {
  WritableBufferRef w(kBytes, 5);
  const uint8_t* before = w.Data();
  ReadOnlyBufferRef r(std::move(w));
  EXPECT_EQ(r.Data(), before);
  EXPECT_EQ(w.Data(), nullptr);
  EXPECT_EQ(w.Size(), 0);

  WritableBufferRef w2(kBytes, 5);
  before = w2.Data();
  r = std::move(w2);
  EXPECT_EQ(r.Data(), before);
  EXPECT_EQ(w2.Data(), nullptr);
}

TEST(BufferRef, ReadOnlyCopiesShareAndWritableSourcesAreCopied) {
  ReadOnlyBufferRef r(kBytes, 5);
  ReadOnlyBufferRef shared(static_cast<const awl::BufferRef&>(r));
  EXPECT_EQ(shared.Data(), r.Data());
  ReadOnlyBufferRef copied = r;
  EXPECT_EQ(copied.Data(), r.Data());

  WritableBufferRef w(kBytes, 5);
  ReadOnlyBufferRef fromWritable(static_cast<const awl::BufferRef&>(w));
  EXPECT_NE(fromWritable.Data(), w.Data());
  EXPECT_TRUE(SameBytes(fromWritable, kBytes, 5));
  EXPECT_TRUE(SameBytes(w, kBytes, 5));
}

TEST(BufferRef, ReadOnlyMovedIntoWritableIsCopiedAndReleased) {
  Wrapped block;
  {
    ReadOnlyBufferRef r(block.data, 5, block.Deleter());
    WritableBufferRef w(std::move(r));
    EXPECT_NE(w.Data(), block.data);
    EXPECT_TRUE(SameBytes(w, kBytes, 5));
    EXPECT_EQ(r.Data(), nullptr);
    // r was the last holder: the wrapped block is gone already.
    EXPECT_EQ(block.calls, 1);
  }
  EXPECT_EQ(block.calls, 1);
}

TEST(BufferRef, MoveIntoWritableFromSharedReadOnlyKeepsOtherHolders) {
  ReadOnlyBufferRef r(kBytes, 5);
  ReadOnlyBufferRef other = r;
  WritableBufferRef w;
  w = std::move(r);
  EXPECT_TRUE(SameBytes(w, kBytes, 5));
  EXPECT_TRUE(SameBytes(other, kBytes, 5));
  EXPECT_NE(w.Data(), other.Data());
}

TEST(BufferRef, WrappedDeleterRunsOnceWithTheLastReadOnlyCopy) {
  Wrapped block;
  {
    ReadOnlyBufferRef a(block.data, 5, block.Deleter());
    {
      ReadOnlyBufferRef b = a;
      ReadOnlyBufferRef c(static_cast<const awl::BufferRef&>(b));
    }
    EXPECT_EQ(block.calls, 0);
    EXPECT_EQ(a.Data(), block.data);
  }
  EXPECT_EQ(block.calls, 1);
}

TEST(BufferRef, WritableWrapperReleasesOnClearAndSetSizeZero) {
  Wrapped cleared;
  WritableBufferRef w(cleared.data, 5, cleared.Deleter());
  w.Clear();
  EXPECT_EQ(cleared.calls, 1);
  EXPECT_EQ(w.Size(), 0);
  EXPECT_EQ(w.Data(), nullptr);

  Wrapped sized;
  WritableBufferRef s(sized.data, 5, sized.Deleter());
  EXPECT_TRUE(s.SetSize(0));
  EXPECT_EQ(sized.calls, 1);
  EXPECT_EQ(s.Size(), 0);
}

TEST(BufferRef, WritableWrapperDestructionRunsDeleterOnce) {
  Wrapped block;
  {
    WritableBufferRef w(block.data, 5, block.Deleter());
    WritableBufferRef moved(std::move(w));
    EXPECT_EQ(moved.Data(), block.data);
  }
  EXPECT_EQ(block.calls, 1);
}

TEST(BufferRef, SetSizeKeepsOrReplaces) {
  WritableBufferRef w(kBytes, 5);
  const uint8_t* before = w.Data();
  EXPECT_TRUE(w.SetSize(5));
  EXPECT_EQ(w.Data(), before);
  EXPECT_TRUE(SameBytes(w, kBytes, 5));
  EXPECT_TRUE(w.SetSize(9));
  EXPECT_EQ(w.Size(), 9);
  EXPECT_FALSE(w.SetSize(-1));
  EXPECT_EQ(w.Size(), 9);
}

TEST(BufferRef, SetDataWritesIntoSameSizedWrapper) {
  Wrapped block;
  WritableBufferRef w(block.data, 5, block.Deleter());
  const uint8_t other[] = {9, 8, 7, 6, 5};
  EXPECT_TRUE(w.SetData(other, 5));
  EXPECT_EQ(w.Data(), block.data);
  EXPECT_EQ(std::memcmp(block.data, other, 5), 0);
  EXPECT_EQ(block.calls, 0);

  // Another size releases the wrapped block and copies into own bytes.
  EXPECT_TRUE(w.SetData(other, 3));
  EXPECT_EQ(block.calls, 1);
  EXPECT_TRUE(SameBytes(w, other, 3));
  EXPECT_FALSE(w.SetData(nullptr, 3));
  EXPECT_TRUE(SameBytes(w, other, 3));
}

TEST(BufferRef, AppendData) {
  WritableBufferRef w;
  EXPECT_TRUE(w.AppendData(nullptr, 4));
  EXPECT_TRUE(w.AppendData(kBytes, 0));
  EXPECT_EQ(w.Data(), nullptr);

  EXPECT_TRUE(w.AppendData(kBytes, 2));
  EXPECT_TRUE(SameBytes(w, kBytes, 2));
  ReadOnlyBufferRef tail(kBytes + 2, 3);
  EXPECT_TRUE(w.AppendData(tail));
  EXPECT_TRUE(SameBytes(w, kBytes, 5));
  // Appending a buffer to itself doubles it.
  EXPECT_TRUE(w.AppendData(w));
  const uint8_t twice[] = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5};
  EXPECT_TRUE(SameBytes(w, twice, 10));
}

TEST(BufferRef, AppendRefusesTotalsPastTheIntRange) {
  WritableBufferRef w(kBytes, 5);
  EXPECT_FALSE(w.AppendData(kBytes, static_cast<size_t>(INT32_MAX)));
  EXPECT_TRUE(SameBytes(w, kBytes, 5));
}

TEST(BufferRef, CopyAssignCopies) {
  ReadOnlyBufferRef r(kBytes, 5);
  WritableBufferRef w;
  w = r;
  EXPECT_NE(w.Data(), r.Data());
  EXPECT_TRUE(SameBytes(w, kBytes, 5));

  WritableBufferRef other(kBytes, 3);
  w = other;
  EXPECT_TRUE(SameBytes(w, kBytes, 3));
  EXPECT_NE(w.Data(), other.Data());
  WritableBufferRef explicitCopy(other);
  EXPECT_TRUE(SameBytes(explicitCopy, kBytes, 3));
}

TEST(BufferRef, SelfMoveLeavesWritableWithoutStorage) {
  WritableBufferRef w(kBytes, 5);
  WritableBufferRef& alias = w;
  w = std::move(alias);
  EXPECT_EQ(w.Data(), nullptr);
  EXPECT_EQ(w.Size(), 0);
}

TEST(BufferRef, SizedWritableIsWritableInPlace) {
  WritableBufferRef w(4);
  ASSERT_EQ(w.Size(), 4);
  std::memcpy(w.MutableData(), kBytes, 4);
  EXPECT_TRUE(SameBytes(w, kBytes, 4));
  WritableBufferRef none(0);
  EXPECT_EQ(none.Data(), nullptr);
  EXPECT_TRUE(none.Empty());
}

}  // namespace
