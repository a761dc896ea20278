#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Assets/Gfx/MeshBuilder.h"
#include "Assets/Gfx/VertexWriter.h"
#include "kestrel_death.h"

using namespace Kestrel;

namespace {

template <typename T>
std::vector<T> Written(VertexFormat::Code format, std::vector<float> v, size_t count, size_t expectBytes) {
  uint8_t buf[32];
  std::memset(buf, 0xAB, sizeof(buf));
  uint8_t* end = nullptr;
  switch (v.size()) {
    case 2: end = VertexWriter::Write(buf, format, v[0], v[1]); break;
    case 3: end = VertexWriter::Write(buf, format, v[0], v[1], v[2]); break;
    default: end = VertexWriter::Write(buf, format, v[0], v[1], v[2], v[3]); break;
  }
  EXPECT_EQ(end, buf + expectBytes);
  std::vector<T> out(count);
  std::memcpy(out.data(), buf, count * sizeof(T));
  return out;
}

}  // namespace

TEST(VertexWriter, Conversions) {
  EXPECT_EQ(Written<int16_t>(VertexFormat::Short2N, {0.5f, -2}, 2, 4), (std::vector<int16_t>{16384, -32767}));
  EXPECT_EQ(Written<int16_t>(VertexFormat::Short2, {40000, -40000}, 2, 4), (std::vector<int16_t>{32767, -32768}));
  EXPECT_EQ(Written<int16_t>(VertexFormat::Short2, {1.5f, -0.5f}, 2, 4), (std::vector<int16_t>{1, 0}));
  EXPECT_EQ(Written<uint8_t>(VertexFormat::UByte4N, {1, 0.5f, 0, 1}, 4, 4), (std::vector<uint8_t>{255, 128, 0, 255}));
  EXPECT_EQ(Written<uint8_t>(VertexFormat::UByte4N, {1, 0.5f, 0.2f}, 4, 4), (std::vector<uint8_t>{255, 128, 51, 0}));
  EXPECT_EQ(Written<int8_t>(VertexFormat::Byte4N, {-1, -0.5f, 2, 0}, 4, 4), (std::vector<int8_t>{-127, -64, 127, 0}));
  EXPECT_EQ(Written<int8_t>(VertexFormat::Byte4, {-300, -1.7f, 1.7f, 300}, 4, 4), (std::vector<int8_t>{-128, -1, 1, 127}));
  EXPECT_EQ(Written<uint8_t>(VertexFormat::UByte4, {-3, 1.9f, 254.9f, 999}, 4, 4), (std::vector<uint8_t>{0, 1, 254, 255}));
  EXPECT_EQ(Written<int16_t>(VertexFormat::Short4N, {-0.5f, 1, 3, 0}, 4, 8), (std::vector<int16_t>{-16384, 32767, 32767, 0}));
  EXPECT_EQ(Written<uint32_t>(VertexFormat::Int10_2N, {1, 1, 1, 1}, 1, 4), (std::vector<uint32_t>{0xFFFFFFFFu}));
  EXPECT_EQ(Written<uint32_t>(VertexFormat::Int10_2N, {0, 0, 0, 1}, 1, 4), (std::vector<uint32_t>{0xC0000000u}));
  EXPECT_EQ(Written<uint32_t>(VertexFormat::Int10_2N, {-1, 0.5f, 0, 0}, 1, 4), (std::vector<uint32_t>{512u << 10}));
  EXPECT_EQ(Written<float>(VertexFormat::Float3, {1, 2, 3}, 3, 12), (std::vector<float>{1, 2, 3}));

  uint8_t buf[16];
  EXPECT_EQ(VertexWriter::Write(buf, VertexFormat::Float3, 1, 2), nullptr);
  EXPECT_EQ(VertexWriter::Write(buf, VertexFormat::Short2, 1, 2, 3, 4), nullptr);
  EXPECT_EQ(VertexWriter::Write(buf, VertexFormat::Short2N, 7), buf + 4);
}

TEST(MeshBuilder, Layout) {
  MeshBuilder mb;
  mb.NumVertices = 3;
  mb.NumIndices = 3;
  mb.Layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  mb.PrimitiveGroups.Add(PrimitiveGroup(0, 3));
  mb.Begin();
  EXPECT_EQ(mb.EndPointer() - mb.VertexPointer(), 66);
  EXPECT_EQ(mb.IndexPointer() - mb.VertexPointer(), 60);
  auto built = mb.Build();
  EXPECT_EQ(built.Data.Size(), 66);
  EXPECT_EQ(built.Setup.VertexDataOffset, 0);
  EXPECT_EQ(built.Setup.IndexDataOffset, 60);
  EXPECT_EQ(built.Setup.NumVertices, 3);
  EXPECT_EQ(built.Setup.NumPrimitiveGroups(), 1);
  EXPECT_EQ(mb.VertexPointer(), nullptr);

  mb.Begin();
  auto again = mb.Build();
  EXPECT_EQ(again.Data.Size(), 66);
  EXPECT_EQ(again.Setup.IndexDataOffset, built.Setup.IndexDataOffset);
  EXPECT_EQ(again.Setup.Layout.ByteSize(), 20);

  // An odd vertex block is padded to four bytes; no indices, no index offset.
  MeshBuilder odd;
  odd.NumVertices = 3;
  odd.Layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::Color0, VertexFormat::UByte4N);
  odd.Layout.Add(VertexAttr::TexCoord0, VertexFormat::Short2N);
  const int32_t before = MeshSetup::FromData().IndexDataOffset;
  auto o = odd.Begin().Build();
  EXPECT_EQ(o.Data.Size(), 60);
  EXPECT_EQ(o.Setup.IndexDataOffset, before);
}

TEST(MeshBuilderDeath, Misuse) {
  MeshBuilder mb;
  EXPECT_KESTREL_DEATH(mb.Build(), "this->inBegin");
  EXPECT_KESTREL_DEATH(mb.Begin(), "this->NumVertices > 0");
  mb.NumVertices = 1;
  EXPECT_KESTREL_DEATH(mb.Begin(), "!this->Layout.Empty\\(\\)");
  mb.Layout.Add(VertexAttr::Position, VertexFormat::Float3);
  mb.Begin();
  EXPECT_KESTREL_DEATH(mb.Begin(), "!this->inBegin");
  mb.Build();
}
