/*
 * Keeps a fixed table of MP4 box types, each with the parents it is listed under and a kind, and
 * answers lookups by four-character type. The first lookup builds a map from the packed type to
 * its row, and later ones only search it. A type without a row gets one shared unknown row instead
 * of a null. The row range exposes the table itself, so a type listed more than once shows all its
 * rows there, while a lookup gives just the first. All results refer to static constant data, so
 * callers have nothing to free.
 */
#include "av_toolbox/atomdefinition.h"

#include <iterator>
#include <map>

namespace cvn {

namespace {

// Short local names for the special parents, to keep the rows below on one line each. They stand
// where a row would otherwise name a parent box type.
constexpr const char* kFileLevel = AtomDefinition::kFileLevel;
constexpr const char* kAnyLevel = AtomDefinition::kAnyLevel;
constexpr const char* kSampleDescription = AtomDefinition::kSampleDescription;

// Each row is the type, its parents and its kind. Types are exactly four characters, so short ones
// carry a trailing space, as in "url " or "xml "; dropping it changes the key and the lookup
// misses. Row order matters where a type repeats (alac, sbgp, name and "rtp "), because the map
// keeps the first row. For alac that is the sample entry, kDataWithBoxes; with the inner alac row
// placed first, Lookup would answer kLeaf for both.
constexpr AtomDefinition kDefinitions[] = {
    // Containers.
    {"moov", {kFileLevel}, AtomDefinition::kContainer},
    {"moof", {kFileLevel}, AtomDefinition::kContainer},
    {"traf", {"moof"}, AtomDefinition::kContainer},
    {"mfra", {kFileLevel}, AtomDefinition::kContainer},
    {"trak", {"moov"}, AtomDefinition::kContainer},
    {"tref", {"trak"}, AtomDefinition::kContainer},
    {"mdia", {"trak"}, AtomDefinition::kContainer},
    {"tapt", {"trak"}, AtomDefinition::kContainer},
    {"minf", {"mdia"}, AtomDefinition::kContainer},
    {"dinf", {"minf", "meta"}, AtomDefinition::kContainer},
    {"stbl", {"minf"}, AtomDefinition::kContainer},
    {"edts", {"trak"}, AtomDefinition::kContainer},
    {"udta", {"moov", "trak", "moof", "traf"}, AtomDefinition::kContainer},
    {"mvex", {"moov"}, AtomDefinition::kContainer},
    {"ipro", {"moov", "trak", "meta"}, AtomDefinition::kContainer},
    {"sinf", {"ipro", kSampleDescription}, AtomDefinition::kContainer},
    {"hnti", {"udta"}, AtomDefinition::kContainer},
    {"hinf", {"udta"}, AtomDefinition::kContainer},
    {"ilst", {"meta"}, AtomDefinition::kContainer},
    {"----", {"ilst"}, AtomDefinition::kContainer},
    // Data that may also hold boxes, read as a whole.
    {"stsd", {"stbl"}, AtomDefinition::kDataWithBoxes},
    {"meta", {kFileLevel, "moov", "trak", "udta"}, AtomDefinition::kDataWithBoxes},
    {"schi", {"sinf"}, AtomDefinition::kDataWithBoxes},
    {"drms", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"drmi", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"alac", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    // The decoder's configuration inside the sample entry of the same name.
    {"alac", {"alac"}, AtomDefinition::kLeaf},
    {"mp4a", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"mp4s", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"mp4v", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"avc1", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"avcp", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"text", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"jpeg", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"tx3g", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"srtp", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"enca", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"encv", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"enct", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"encs", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"samr", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"sawb", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"sawp", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"s263", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"sevc", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"sqcp", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"ssmv", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    {"tmcd", {kSampleDescription}, AtomDefinition::kDataWithBoxes},
    // Leaves.
    {"ftyp", {kFileLevel}, AtomDefinition::kLeaf},
    {"mdat", {kFileLevel}, AtomDefinition::kLeaf},
    {"pdin", {kFileLevel}, AtomDefinition::kLeaf},
    {"mfhd", {"moof"}, AtomDefinition::kLeaf},
    {"tfhd", {"traf"}, AtomDefinition::kLeaf},
    {"trun", {"traf"}, AtomDefinition::kLeaf},
    {"tfra", {"mfra"}, AtomDefinition::kLeaf},
    {"mfro", {"mfra"}, AtomDefinition::kLeaf},
    {"free", {kAnyLevel}, AtomDefinition::kLeaf},
    {"skip", {kAnyLevel}, AtomDefinition::kLeaf},
    {"uuid", {kAnyLevel}, AtomDefinition::kLeaf},
    {"mvhd", {"moov"}, AtomDefinition::kLeaf},
    {"iods", {"moov"}, AtomDefinition::kLeaf},
    {"drm ", {"moov"}, AtomDefinition::kLeaf},
    {"tkhd", {"trak"}, AtomDefinition::kLeaf},
    {"clef", {"tapt"}, AtomDefinition::kLeaf},
    {"prof", {"tapt"}, AtomDefinition::kLeaf},
    {"enof", {"tapt"}, AtomDefinition::kLeaf},
    {"mdhd", {"mdia"}, AtomDefinition::kLeaf},
    {"hdlr", {"mdia", "meta", "minf"}, AtomDefinition::kLeaf},
    {"vmhd", {"minf"}, AtomDefinition::kLeaf},
    {"smhd", {"minf"}, AtomDefinition::kLeaf},
    {"hmhd", {"minf"}, AtomDefinition::kLeaf},
    {"nmhd", {"minf"}, AtomDefinition::kLeaf},
    {"gmhd", {"minf"}, AtomDefinition::kLeaf},
    {"dref", {"dinf"}, AtomDefinition::kLeaf},
    {"url ", {"dref"}, AtomDefinition::kLeaf},
    {"urn ", {"dref"}, AtomDefinition::kLeaf},
    {"stts", {"stbl"}, AtomDefinition::kLeaf},
    {"ctts", {"stbl"}, AtomDefinition::kLeaf},
    {"cslg", {"stbl"}, AtomDefinition::kLeaf},
    {"stsz", {"stbl"}, AtomDefinition::kLeaf},
    {"stz2", {"stbl"}, AtomDefinition::kLeaf},
    {"stsc", {"stbl"}, AtomDefinition::kLeaf},
    {"stco", {"stbl"}, AtomDefinition::kLeaf},
    {"co64", {"stbl"}, AtomDefinition::kLeaf},
    {"stss", {"stbl"}, AtomDefinition::kLeaf},
    {"stsh", {"stbl"}, AtomDefinition::kLeaf},
    {"stdp", {"stbl"}, AtomDefinition::kLeaf},
    {"padb", {"stbl"}, AtomDefinition::kLeaf},
    {"sdtp", {"stbl", "traf"}, AtomDefinition::kLeaf},
    {"sbgp", {"stbl"}, AtomDefinition::kLeaf},
    {"sbgp", {"traf"}, AtomDefinition::kLeaf},
    {"stps", {"stbl"}, AtomDefinition::kLeaf},
    {"elst", {"edts"}, AtomDefinition::kLeaf},
    {"mehd", {"mvex"}, AtomDefinition::kLeaf},
    {"trex", {"mvex"}, AtomDefinition::kLeaf},
    {"subs", {"stbl", "traf"}, AtomDefinition::kLeaf},
    {"xml ", {"meta"}, AtomDefinition::kLeaf},
    {"bxml", {"meta"}, AtomDefinition::kLeaf},
    {"iloc", {"meta"}, AtomDefinition::kLeaf},
    {"pitm", {"meta"}, AtomDefinition::kLeaf},
    {"iinf", {"meta"}, AtomDefinition::kLeaf},
    {"infe", {"iinf"}, AtomDefinition::kLeaf},
    {"frma", {"sinf"}, AtomDefinition::kLeaf},
    {"imif", {"ipro"}, AtomDefinition::kLeaf},
    {"schm", {"sinf"}, AtomDefinition::kLeaf},
    {"skcr", {"schi"}, AtomDefinition::kLeaf},
    {"user", {"schi"}, AtomDefinition::kLeaf},
    {"key ", {"schi"}, AtomDefinition::kLeaf},
    {"iviv", {"schi"}, AtomDefinition::kLeaf},
    {"righ", {"schi"}, AtomDefinition::kLeaf},
    {"name", {"schi"}, AtomDefinition::kLeaf},
    {"name", {"udta"}, AtomDefinition::kLeaf},
    {"name", {"----"}, AtomDefinition::kLeaf},
    {"priv", {"schi"}, AtomDefinition::kLeaf},
    {"iKMS", {"schi"}, AtomDefinition::kLeaf},
    {"iSFM", {"schi"}, AtomDefinition::kLeaf},
    {"iSLT", {"schi"}, AtomDefinition::kLeaf},
    {"IKEY", {"tref"}, AtomDefinition::kLeaf},
    {"hint", {"tref"}, AtomDefinition::kLeaf},
    {"dpnd", {"tref"}, AtomDefinition::kLeaf},
    {"ipir", {"tref"}, AtomDefinition::kLeaf},
    {"mpod", {"tref"}, AtomDefinition::kLeaf},
    {"sync", {"tref"}, AtomDefinition::kLeaf},
    {"chap", {"tref"}, AtomDefinition::kLeaf},
    {"ipmc", {"moov"}, AtomDefinition::kLeaf},
    {"tims", {"rtp "}, AtomDefinition::kLeaf},
    {"tsro", {"rtp "}, AtomDefinition::kLeaf},
    {"snro", {"rtp "}, AtomDefinition::kLeaf},
    {"srpp", {"srtp"}, AtomDefinition::kLeaf},
    {"rtp ", {"hnti"}, AtomDefinition::kLeaf},
    {"rtp ", {kSampleDescription}, AtomDefinition::kLeaf},
    {"sdp ", {"hnti"}, AtomDefinition::kLeaf},
    {"trpy", {"hinf"}, AtomDefinition::kLeaf},
    {"nump", {"hinf"}, AtomDefinition::kLeaf},
    {"tpyl", {"hinf"}, AtomDefinition::kLeaf},
    {"totl", {"hinf"}, AtomDefinition::kLeaf},
    {"npck", {"hinf"}, AtomDefinition::kLeaf},
    {"maxr", {"hinf"}, AtomDefinition::kLeaf},
    {"dmed", {"hinf"}, AtomDefinition::kLeaf},
    {"dimm", {"hinf"}, AtomDefinition::kLeaf},
    {"drep", {"hinf"}, AtomDefinition::kLeaf},
    {"tmin", {"hinf"}, AtomDefinition::kLeaf},
    {"tmax", {"hinf"}, AtomDefinition::kLeaf},
    {"pmax", {"hinf"}, AtomDefinition::kLeaf},
    {"dmax", {"hinf"}, AtomDefinition::kLeaf},
    {"payt", {"hinf"}, AtomDefinition::kLeaf},
    {"tpay", {"hinf"}, AtomDefinition::kLeaf},
    {"avcC", {"avc1"}, AtomDefinition::kLeaf},
    {"damr", {"samr", "sawb"}, AtomDefinition::kLeaf},
    {"d263", {"s263"}, AtomDefinition::kLeaf},
    {"dawp", {"sawp"}, AtomDefinition::kLeaf},
    {"devc", {"sevc"}, AtomDefinition::kLeaf},
    {"dqcp", {"sqcp"}, AtomDefinition::kLeaf},
    {"dsmv", {"ssmv"}, AtomDefinition::kLeaf},
    {"bitr", {"d263"}, AtomDefinition::kLeaf},
    {"btrt", {kSampleDescription}, AtomDefinition::kLeaf},
    {"m4ds", {"avc1"}, AtomDefinition::kLeaf},
    {"ftab", {"tx3g"}, AtomDefinition::kLeaf},
    {"cprt", {"udta"}, AtomDefinition::kLeaf},
    {"titl", {"udta"}, AtomDefinition::kLeaf},
    {"auth", {"udta"}, AtomDefinition::kLeaf},
    {"perf", {"udta"}, AtomDefinition::kLeaf},
    {"gnre", {"udta"}, AtomDefinition::kLeaf},
    {"dscp", {"udta"}, AtomDefinition::kLeaf},
    {"albm", {"udta"}, AtomDefinition::kLeaf},
    {"yrrc", {"udta"}, AtomDefinition::kLeaf},
    {"rtng", {"udta"}, AtomDefinition::kLeaf},
    {"clsf", {"udta"}, AtomDefinition::kLeaf},
    {"kywd", {"udta"}, AtomDefinition::kLeaf},
    {"loci", {"udta"}, AtomDefinition::kLeaf},
    {"ID32", {"meta"}, AtomDefinition::kLeaf},
    {"mean", {"----"}, AtomDefinition::kLeaf},
    {"esds", {"mp4a", "mp4v", "mp4s"}, AtomDefinition::kLeaf},
};

// The answer for types not in the table. It stays outside kDefinitions, so neither the map nor the
// row range contains it, and its static storage keeps the reference from Lookup valid.
constexpr AtomDefinition kUnknownDefinition = {"", {}, AtomDefinition::kUnknown};

// Packs the four characters into one integer, first character highest, so that types compare by
// content and not by pointer. "moov" (6D 6F 6F 76) becomes 0x6D6F6F76. Exactly four bytes are read
// and no terminator is looked for: type must not be null and must have four readable bytes, but
// may point straight into box data.
uint32_t Key(const char* type) {
  // The cast to uint8_t comes before the widening because char may be signed: a byte of 0xA9 would
  // otherwise widen to 0xFFFFFFA9 and its upper bits would spill over the characters packed above
  // it.
  return (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) |
         (uint32_t(uint8_t(type[2])) << 8) | uint32_t(uint8_t(type[3]));
}

// Index of kDefinitions by packed type. It stores pointers to the rows, not copies, so a lookup
// returns the very row that the row range walks over.
const std::map<uint32_t, const AtomDefinition*>& Table() {
  // Built once, on the first call; the language makes concurrent first calls wait for that one
  // initialisation. The map is allocated and never deleted, so lookups still work while other
  // static objects are being destroyed at exit.
  static const auto* table = [] {
    auto* map = new std::map<uint32_t, const AtomDefinition*>;
    // emplace leaves an existing key alone, so the first row of a repeated type wins. "name" has
    // rows under schi, udta and "----"; only the schi row enters the map. Assigning with
    // operator[] would make the last row win and turn the alac sample entry into a leaf.
    for (const AtomDefinition& row : kDefinitions) map->emplace(Key(row.type), &row);
    return map;
  }();
  return *table;
}

}  // namespace

// Finds a row by type alone, in logarithmic time. The parent is neither asked for nor checked, so
// a hit does not mean the box is allowed where it was met, and the parents in the result may be
// those of another row of the same type. The four-byte precondition of Key applies to the
// argument.
const AtomDefinition& AtomDefinition::Lookup(const char* type) {
  const auto& table = Table();
  const auto it = table.find(Key(type));
  // Never fails: a miss is told by the kUnknown kind of the returned row. The reference stays
  // valid for the whole run of the program.
  return it == table.end() ? kUnknownDefinition : *it->second;
}

// Start of the rows in table order, repeated types included. This is the way to reach the rows
// that Lookup cannot return, such as "rtp " as a sample entry.
const AtomDefinition* AtomDefinition::RowsBegin() { return std::begin(kDefinitions); }
// One past the last row, for use as the end of a loop and not to be dereferenced.
const AtomDefinition* AtomDefinition::RowsEnd() { return std::end(kDefinitions); }

}  // namespace cvn
