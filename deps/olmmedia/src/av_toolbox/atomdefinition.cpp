#include "av_toolbox/atomdefinition.h"

#include <map>

namespace cvn {

namespace {

constexpr AtomDefinition kDefinitions[] = {
    // Containers.
    {"moov", AtomDefinition::kContainer}, {"moof", AtomDefinition::kContainer},
    {"traf", AtomDefinition::kContainer}, {"mfra", AtomDefinition::kContainer},
    {"trak", AtomDefinition::kContainer}, {"tref", AtomDefinition::kContainer},
    {"mdia", AtomDefinition::kContainer}, {"tapt", AtomDefinition::kContainer},
    {"minf", AtomDefinition::kContainer}, {"dinf", AtomDefinition::kContainer},
    {"stbl", AtomDefinition::kContainer}, {"edts", AtomDefinition::kContainer},
    {"udta", AtomDefinition::kContainer}, {"mvex", AtomDefinition::kContainer},
    {"ipro", AtomDefinition::kContainer}, {"sinf", AtomDefinition::kContainer},
    {"hnti", AtomDefinition::kContainer}, {"hinf", AtomDefinition::kContainer},
    {"ilst", AtomDefinition::kContainer}, {"----", AtomDefinition::kContainer},
    // Boxes with data that may also hold boxes.
    {"stsd", AtomDefinition::kDataWithBoxes}, {"meta", AtomDefinition::kDataWithBoxes},
    {"schi", AtomDefinition::kDataWithBoxes}, {"drms", AtomDefinition::kDataWithBoxes},
    {"drmi", AtomDefinition::kDataWithBoxes}, {"alac", AtomDefinition::kDataWithBoxes},
    {"mp4a", AtomDefinition::kDataWithBoxes}, {"mp4s", AtomDefinition::kDataWithBoxes},
    {"mp4v", AtomDefinition::kDataWithBoxes}, {"avc1", AtomDefinition::kDataWithBoxes},
    {"avcp", AtomDefinition::kDataWithBoxes}, {"text", AtomDefinition::kDataWithBoxes},
    {"jpeg", AtomDefinition::kDataWithBoxes}, {"tx3g", AtomDefinition::kDataWithBoxes},
    {"srtp", AtomDefinition::kDataWithBoxes}, {"enca", AtomDefinition::kDataWithBoxes},
    {"encv", AtomDefinition::kDataWithBoxes}, {"enct", AtomDefinition::kDataWithBoxes},
    {"encs", AtomDefinition::kDataWithBoxes}, {"samr", AtomDefinition::kDataWithBoxes},
    {"sawb", AtomDefinition::kDataWithBoxes}, {"sawp", AtomDefinition::kDataWithBoxes},
    {"s263", AtomDefinition::kDataWithBoxes}, {"sevc", AtomDefinition::kDataWithBoxes},
    {"sqcp", AtomDefinition::kDataWithBoxes}, {"ssmv", AtomDefinition::kDataWithBoxes},
    {"tmcd", AtomDefinition::kDataWithBoxes},
    // Leaves.
    {"ftyp", AtomDefinition::kLeaf}, {"mdat", AtomDefinition::kLeaf},
    {"pdin", AtomDefinition::kLeaf}, {"mfhd", AtomDefinition::kLeaf},
    {"tfhd", AtomDefinition::kLeaf}, {"trun", AtomDefinition::kLeaf},
    {"tfra", AtomDefinition::kLeaf}, {"mfro", AtomDefinition::kLeaf},
    {"free", AtomDefinition::kLeaf}, {"skip", AtomDefinition::kLeaf},
    {"uuid", AtomDefinition::kLeaf}, {"mvhd", AtomDefinition::kLeaf},
    {"iods", AtomDefinition::kLeaf}, {"drm ", AtomDefinition::kLeaf},
    {"tkhd", AtomDefinition::kLeaf}, {"clef", AtomDefinition::kLeaf},
    {"prof", AtomDefinition::kLeaf}, {"enof", AtomDefinition::kLeaf},
    {"mdhd", AtomDefinition::kLeaf}, {"hdlr", AtomDefinition::kLeaf},
    {"vmhd", AtomDefinition::kLeaf}, {"smhd", AtomDefinition::kLeaf},
    {"hmhd", AtomDefinition::kLeaf}, {"nmhd", AtomDefinition::kLeaf},
    {"gmhd", AtomDefinition::kLeaf}, {"dref", AtomDefinition::kLeaf},
    {"url ", AtomDefinition::kLeaf}, {"urn ", AtomDefinition::kLeaf},
    {"stts", AtomDefinition::kLeaf}, {"ctts", AtomDefinition::kLeaf},
    {"cslg", AtomDefinition::kLeaf}, {"stsz", AtomDefinition::kLeaf},
    {"stz2", AtomDefinition::kLeaf}, {"stsc", AtomDefinition::kLeaf},
    {"stco", AtomDefinition::kLeaf}, {"co64", AtomDefinition::kLeaf},
    {"stss", AtomDefinition::kLeaf}, {"stsh", AtomDefinition::kLeaf},
    {"stdp", AtomDefinition::kLeaf}, {"padb", AtomDefinition::kLeaf},
    {"sdtp", AtomDefinition::kLeaf}, {"sbgp", AtomDefinition::kLeaf},
    {"stps", AtomDefinition::kLeaf}, {"elst", AtomDefinition::kLeaf},
    {"mehd", AtomDefinition::kLeaf}, {"trex", AtomDefinition::kLeaf},
    {"subs", AtomDefinition::kLeaf}, {"xml ", AtomDefinition::kLeaf},
    {"bxml", AtomDefinition::kLeaf}, {"iloc", AtomDefinition::kLeaf},
    {"pitm", AtomDefinition::kLeaf}, {"iinf", AtomDefinition::kLeaf},
    {"infe", AtomDefinition::kLeaf}, {"frma", AtomDefinition::kLeaf},
    {"imif", AtomDefinition::kLeaf}, {"schm", AtomDefinition::kLeaf},
    {"skcr", AtomDefinition::kLeaf}, {"user", AtomDefinition::kLeaf},
    {"key ", AtomDefinition::kLeaf}, {"iviv", AtomDefinition::kLeaf},
    {"righ", AtomDefinition::kLeaf}, {"name", AtomDefinition::kLeaf},
    {"priv", AtomDefinition::kLeaf}, {"iKMS", AtomDefinition::kLeaf},
    {"iSFM", AtomDefinition::kLeaf}, {"iSLT", AtomDefinition::kLeaf},
    {"IKEY", AtomDefinition::kLeaf}, {"hint", AtomDefinition::kLeaf},
    {"dpnd", AtomDefinition::kLeaf}, {"ipir", AtomDefinition::kLeaf},
    {"mpod", AtomDefinition::kLeaf}, {"sync", AtomDefinition::kLeaf},
    {"chap", AtomDefinition::kLeaf}, {"ipmc", AtomDefinition::kLeaf},
    {"tims", AtomDefinition::kLeaf}, {"tsro", AtomDefinition::kLeaf},
    {"snro", AtomDefinition::kLeaf}, {"srpp", AtomDefinition::kLeaf},
    {"rtp ", AtomDefinition::kLeaf}, {"sdp ", AtomDefinition::kLeaf},
    {"trpy", AtomDefinition::kLeaf}, {"nump", AtomDefinition::kLeaf},
    {"tpyl", AtomDefinition::kLeaf}, {"totl", AtomDefinition::kLeaf},
    {"npck", AtomDefinition::kLeaf}, {"maxr", AtomDefinition::kLeaf},
    {"dmed", AtomDefinition::kLeaf}, {"dimm", AtomDefinition::kLeaf},
    {"drep", AtomDefinition::kLeaf}, {"tmin", AtomDefinition::kLeaf},
    {"tmax", AtomDefinition::kLeaf}, {"pmax", AtomDefinition::kLeaf},
    {"dmax", AtomDefinition::kLeaf}, {"payt", AtomDefinition::kLeaf},
    {"tpay", AtomDefinition::kLeaf}, {"avcC", AtomDefinition::kLeaf},
    {"damr", AtomDefinition::kLeaf}, {"d263", AtomDefinition::kLeaf},
    {"dawp", AtomDefinition::kLeaf}, {"devc", AtomDefinition::kLeaf},
    {"dqcp", AtomDefinition::kLeaf}, {"dsmv", AtomDefinition::kLeaf},
    {"bitr", AtomDefinition::kLeaf}, {"btrt", AtomDefinition::kLeaf},
    {"m4ds", AtomDefinition::kLeaf}, {"ftab", AtomDefinition::kLeaf},
    {"cprt", AtomDefinition::kLeaf}, {"titl", AtomDefinition::kLeaf},
    {"auth", AtomDefinition::kLeaf}, {"perf", AtomDefinition::kLeaf},
    {"gnre", AtomDefinition::kLeaf}, {"dscp", AtomDefinition::kLeaf},
    {"albm", AtomDefinition::kLeaf}, {"yrrc", AtomDefinition::kLeaf},
    {"rtng", AtomDefinition::kLeaf}, {"clsf", AtomDefinition::kLeaf},
    {"kywd", AtomDefinition::kLeaf}, {"loci", AtomDefinition::kLeaf},
    {"ID32", AtomDefinition::kLeaf}, {"mean", AtomDefinition::kLeaf},
    {"esds", AtomDefinition::kLeaf},
};

constexpr AtomDefinition kUnknownDefinition = {"", AtomDefinition::kUnknown};

uint32_t Key(const char* type) {
  return (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) |
         (uint32_t(uint8_t(type[2])) << 8) | uint32_t(uint8_t(type[3]));
}

const std::map<uint32_t, const AtomDefinition*>& Table() {
  static const auto* table = [] {
    auto* map = new std::map<uint32_t, const AtomDefinition*>;
    for (const AtomDefinition& row : kDefinitions) map->emplace(Key(row.type), &row);
    return map;
  }();
  return *table;
}

}  // namespace

const AtomDefinition& AtomDefinition::Lookup(const char* type) {
  const auto& table = Table();
  const auto it = table.find(Key(type));
  return it == table.end() ? kUnknownDefinition : *it->second;
}

}  // namespace cvn
