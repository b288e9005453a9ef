/*
 * Reads a TrueType face from a byte buffer, checks its tables and writes a smaller copy that keeps
 * only the glyphs a document uses. ReadDirectory gives each directory entry a table object, owned
 * by ListOfTables and reached through typed pointer fields. LoadTables then parses them, header
 * first, and VerifyChecksums checks their sums. PrepareFont runs those three steps in that order,
 * and it must run before any glyph work. Characters gathered by AddCharacterToKeepList go to
 * RebuildGlyphs, which rewrites glyf, loca and hmtx inside the source buffer. PackFont then saves
 * every table into a new buffer in file order and writes the directory and the checksum
 * adjustment.
 */
#include "report/pdf/repTrueTypeFont.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <type_traits>

#include "platform/rt/Unicode.h"

namespace {

// Rounds up to a multiple of 4, the alignment the packed font keeps for every table: 5 becomes 8,
// and 8 stays 8.
std::uint32_t RoundUp4(std::uint32_t N) { return (N + 3u) & ~3u; }

// The C library wants valid pointers even for no bytes, and an empty table, an empty vector or
// a subset without outlines has none: these skip zero counts.
void CopyBytes(void* Dest, const void* Src, std::size_t N) {
  if (N > 0) std::memcpy(Dest, Src, N);
}
void MoveBytes(void* Dest, const void* Src, std::size_t N) {
  if (N > 0) std::memmove(Dest, Src, N);
}
void ZeroBytes(void* Dest, std::size_t N) {
  if (N > 0) std::memset(Dest, 0, N);
}

// Bytes of an optional table that lie past its end read as 0.
void CopyPadded(std::uint8_t* Dest, std::size_t DestSize, const std::uint8_t* Src, std::size_t SrcSize) {
  // The destination is zeroed first, so any part the source cannot fill reads as 0. A 78-byte OS/2
  // table copied into 96 bytes leaves its last 18 bytes zero.
  ZeroBytes(Dest, DestSize);
  CopyBytes(Dest, Src, std::min(DestSize, SrcSize));
}

// Orders by rt::CompareText, so two names it compares as equal count as one key of the set.
struct CaseInsensitiveLess {
  bool operator()(const std::string& A, const std::string& B) const {
    return rt::CompareText(A, B) < 0;
  }
};

// Family names that are never checksum-checked. The set is shared by the whole process, and every
// access holds Lock.
struct ExemptNames {
  std::mutex Lock;
  std::set<std::string, CaseInsensitiveLess> Names{"EanGniv?", "Roboto Cn"};
};

// A function-local static is built on first use, and the language builds it once even when several
// threads arrive together.
ExemptNames& Exempt() {
  static ExemptNames E;
  return E;
}

} // namespace

// Written as Length > Size - Offset so the bounds test cannot overflow. With Size 100, Offset 90
// and Length 20, 20 > 10 throws. Data is a plain pointer, so the const method still hands out
// writable bytes.
std::uint8_t* TTFBuffer::At(std::uint64_t Offset, std::uint64_t Length) const {
  if (Offset > Size || Length > Size - Offset) TrueTypeFormatError();
  return Data + Offset;
}

// Every structural fault in a face ends in this one exception and its fixed message.
void TrueTypeFormatError() { throw rt::Exception("TrueType font format error"); }

// Adds up 32-bit words with unsigned wraparound. A tail of 1 to 3 bytes is padded with zeros into
// one last word: for length 6, bytes 4 and 5 are followed by two zero bytes. This is also why zero
// padding written after a table never changes its sum.
std::uint32_t TTF_Helpers::TableChecksum(const std::uint8_t* P, std::size_t Length) {
  std::uint32_t Sum = 0;
  std::size_t I = 0;
  for (; I + 4 <= Length; I += 4) Sum += GetUInt32(P + I);
  if (I < Length) {
    std::uint8_t Last[4] = {};
    std::memcpy(Last, P + I, Length - I);
    Sum += GetUInt32(Last);
  }
  return Sum;
}

// Names added here make VerifyChecksums skip any face whose family name matches, in any
// TrueTypeFont created after the call.
void AddTrueTypeFontName(const std::string& Name) {
  std::lock_guard<std::mutex> G(Exempt().Lock);
  Exempt().Names.insert(Name);
}

bool FindTrueTypeFontName(const std::string& Name) {
  std::lock_guard<std::mutex> G(Exempt().Lock);
  return Exempt().Names.count(Name) > 0;
}

// ---------------------------------------------------------------------------------------------
// Tables

TrueTypeTable::TrueTypeTable(const std::uint8_t* entry_ptr) {
  // A directory entry is 16 bytes: the tag, then the checksum, offset and length as 32-bit values.
  std::memcpy(entry.tag, entry_ptr, 4);
  entry.checkSum = GetUInt32(entry_ptr + 4);
  entry.offset = GetUInt32(entry_ptr + 8);
  entry.length = GetUInt32(entry_ptr + 12);
}

// Tables without a class of their own need no parsing; Save copies their bytes as they are.
void TrueTypeTable::Load(const TTFBuffer&) {}

// Returns the table's bytes, but only after checking that the directory gives the table at least
// Size bytes, so the caller can read that fixed-size header.
std::uint8_t* TrueTypeTable::Fixed(const TTFBuffer& font, std::uint32_t Size) const {
  std::uint8_t* P = Bytes(font);
  if (entry.length < Size) TrueTypeFormatError();
  return P;
}

// Copies the table to offset in to and fills with zeros up to a 4-byte boundary. Length 10 takes
// 12 bytes, and the next table starts at offset + 12. The checksum stays valid because the zero
// padding adds nothing to it.
std::uint32_t TrueTypeTable::Save(const TTFBuffer& from, TTFBuffer& to, std::uint32_t offset) {
  const std::uint32_t Rounded = RoundUp4(entry.length);
  const std::uint8_t* Src = Bytes(from);
  std::uint8_t* Dst = to.At(offset, Rounded);
  // memmove also copes with a source and destination that overlap.
  MoveBytes(Dst, Src, entry.length);
  ZeroBytes(Dst + entry.length, Rounded - entry.length);
  // The new offset is what StoreDescriptor later writes into the packed directory.
  entry.offset = offset;
  return offset + Rounded;
}

// Writes the entry in the same 16-byte layout the constructor reads, and returns the position just
// past it so descriptors can be written one after another.
std::uint8_t* TrueTypeTable::StoreDescriptor(std::uint8_t* descriptor_ptr) const {
  std::memcpy(descriptor_ptr, entry.tag, 4);
  PutUInt32(descriptor_ptr + 4, entry.checkSum);
  PutUInt32(descriptor_ptr + 8, entry.offset);
  PutUInt32(descriptor_ptr + 12, entry.length);
  return descriptor_ptr + 16;
}

// ---- cmap

void CmapTableClass::LoadCmapTable(const TTFBuffer& font) {
  // The cmap header is a version and a record count, followed by one 8-byte record per encoding.
  const std::uint8_t* P = Fixed(font, 4);
  const std::uint32_t Len = entry.length;
  const std::uint32_t Count = GetUInt16(P + 2);
  // All the records must fit: 3 records need 4 + 24 = 28 bytes. Count is at most 65535, so the sum
  // cannot overflow.
  if (4 + 8 * Count > Len) TrueTypeFormatError();
  for (std::uint32_t R = 0; R < Count; ++R) {
    const std::uint8_t* Rec = P + 4 + 8 * R;
    // Only platform 3, encoding 1 records are used. If several qualify, each one is parsed again
    // and the last one wins.
    if (GetUInt16(Rec) != 3 || GetUInt16(Rec + 2) != 1) continue;
    const std::uint32_t Off = GetUInt32(Rec + 4);
    // The subtable must start inside the table and leave 4 bytes for its format and length fields.
    if (Off > Len || Len - Off < 4) TrueTypeFormatError();
    const std::uint8_t* Sub = P + Off;
    // Format 4 is parsed. Formats 0, 2 and 6 throw, and any other format skips to the next record.
    switch (GetUInt16(Sub)) {
      case 0: throw rt::Exception("TO DO: ByteEncoding cmap format not implemented");
      case 2: throw rt::Exception("TO DO: HighByteMapping cmap format not implemented");
      case 6: throw rt::Exception("TO DO: TrimmedTable cmap format not implemented");
      case 4: break;
      default: continue;
    }
    // A subtable that claims to run past the table is read up to the table's end.
    const std::uint32_t SubLen = std::min<std::uint32_t>(GetUInt16(Sub + 2), Len - Off);
    // 14 bytes hold the fixed part of the format 4 header, which includes the doubled segment
    // count at offset 6.
    if (SubLen < 14) TrueTypeFormatError();
    // The stored count is doubled, so 20 means 10 segments.
    const std::uint32_t Segs = GetUInt16(Sub + 6) / 2;
    // After the 14-byte header come endCount, a 2-byte pad, then startCount, idDelta and
    // idRangeOffset, each 2*Segs bytes. 10 segments need 16 + 80 = 96 bytes.
    if (16 + 8 * Segs > SubLen) TrueTypeFormatError();
    segment_count = static_cast<int>(Segs);
    endCount.assign(Segs, 0);
    startCount.assign(Segs, 0);
    idDelta.assign(Segs, 0);
    idRangeOffset.assign(Segs, 0);
    for (std::uint32_t I = 0; I < Segs; ++I) {
      // endCount starts right after the header. The other three arrays are shifted by 2 more bytes
      // because of the pad.
      endCount[I] = GetUInt16(Sub + 14 + 2 * I);
      startCount[I] = GetUInt16(Sub + 16 + 2 * Segs + 2 * I);
      idDelta[I] = GetInt16(Sub + 16 + 4 * Segs + 2 * I);
      idRangeOffset[I] = GetUInt16(Sub + 16 + 6 * Segs + 2 * I);
    }
    // Whatever is left of the subtable is read as the glyph id array that idRangeOffset points
    // into.
    const std::uint32_t Glyphs = (SubLen - 16 - 8 * Segs) / 2;
    GlyphIndexArray.assign(Glyphs, 0);
    for (std::uint32_t I = 0; I < Glyphs; ++I)
      GlyphIndexArray[I] = GetUInt16(Sub + 16 + 8 * Segs + 2 * I);
  }
}

std::uint16_t CmapTableClass::GetGlyphIndex(std::uint16_t ch) const {
  // A linear scan finds the first segment whose end is at or above ch. Format 4 keeps its segments
  // in ascending order of end.
  int Seg = 0;
  while (Seg < segment_count && endCount[static_cast<std::size_t>(Seg)] < ch) ++Seg;
  // No segment reaches ch, or ch falls in the gap before the segment found, so the character has
  // no glyph and 0 is returned.
  if (Seg == segment_count) return 0;
  const auto I = static_cast<std::size_t>(Seg);
  if (ch < startCount[I]) return 0;
  // The delta is added modulo 65536: 0x41 with a delta of -29 gives glyph 36.
  if (idRangeOffset[I] == 0) return static_cast<std::uint16_t>(ch + idDelta[I]);
  // idRangeOffset is a byte distance measured from its own slot. Halving it and taking away the
  // slots left in that array (segment_count - Seg) turns it into an index into GlyphIndexArray.
  // With 4 segments, Seg 1, idRangeOffset 8 and ch - start = 2, the index is 4 + 2 - 3 = 3.
  const auto Index = static_cast<std::uint16_t>(idRangeOffset[I] / 2 + (ch - startCount[I]) -
                                                (segment_count - Seg));
  if (Index >= GlyphIndexArray.size()) return 0;
  const std::uint16_t G = GlyphIndexArray[Index];
  // A stored 0 means no glyph and is not shifted by the delta.
  return G != 0 ? static_cast<std::uint16_t>(G + idDelta[I]) : 0;
}

// ---- head

void FontHeaderClass::Load(const TTFBuffer& font) {
  // The head table must have all 54 bytes of its fixed layout.
  std::uint8_t* P = Fixed(font, 54);
  FontHeader& H = font_header;
  H.version = GetUInt32(P);
  H.revision = GetUInt32(P + 4);
  H.checkSumAdjustment = GetUInt32(P + 8);
  H.magicNumber = GetUInt32(P + 12);
  H.flags = GetUInt16(P + 16);
  H.unitsPerEm = GetUInt16(P + 18);
  // Dates are 64-bit values stored as two 32-bit halves, high half first.
  H.CreatedDateTime = static_cast<std::int64_t>(std::uint64_t(GetUInt32(P + 20)) << 32 | GetUInt32(P + 24));
  H.ModifiedDateTime = static_cast<std::int64_t>(std::uint64_t(GetUInt32(P + 28)) << 32 | GetUInt32(P + 32));
  H.xMin = GetInt16(P + 36);
  H.yMin = GetInt16(P + 38);
  H.xMax = GetInt16(P + 40);
  H.yMax = GetInt16(P + 42);
  H.macStyle = GetUInt16(P + 44);
  H.lowestRecPPEM = GetUInt16(P + 46);
  H.fontDirectionHint = GetInt16(P + 48);
  H.indexToLocFormat = GetInt16(P + 50);
  H.glyphDataFormat = GetInt16(P + 52);
  // Clears checkSumAdjustment in the source bytes. The packed copy made from those bytes then
  // holds 0 there, and SetCheckSumAdjustment needs that while it sums the whole file.
  PutUInt32(P + 8, 0);
}

// Writes every parsed field back over the header, with CheckSum in the adjustment slot. PackFont
// calls it on the packed buffer after the tables are saved and summed, so it writes the final
// value.
void FontHeaderClass::SaveFontHeader(TTFBuffer& font, std::uint32_t CheckSum) {
  std::uint8_t* P = Fixed(font, 54);
  const FontHeader& H = font_header;
  PutUInt32(P, H.version);
  PutUInt32(P + 4, H.revision);
  PutUInt32(P + 8, CheckSum);
  PutUInt32(P + 12, H.magicNumber);
  PutUInt16(P + 16, H.flags);
  PutUInt16(P + 18, H.unitsPerEm);
  PutUInt32(P + 20, static_cast<std::uint32_t>(static_cast<std::uint64_t>(H.CreatedDateTime) >> 32));
  PutUInt32(P + 24, static_cast<std::uint32_t>(H.CreatedDateTime));
  PutUInt32(P + 28, static_cast<std::uint32_t>(static_cast<std::uint64_t>(H.ModifiedDateTime) >> 32));
  PutUInt32(P + 32, static_cast<std::uint32_t>(H.ModifiedDateTime));
  PutUInt16(P + 36, static_cast<std::uint16_t>(H.xMin));
  PutUInt16(P + 38, static_cast<std::uint16_t>(H.yMin));
  PutUInt16(P + 40, static_cast<std::uint16_t>(H.xMax));
  PutUInt16(P + 42, static_cast<std::uint16_t>(H.yMax));
  PutUInt16(P + 44, H.macStyle);
  PutUInt16(P + 46, H.lowestRecPPEM);
  PutUInt16(P + 48, static_cast<std::uint16_t>(H.fontDirectionHint));
  PutUInt16(P + 50, static_cast<std::uint16_t>(H.indexToLocFormat));
  PutUInt16(P + 52, static_cast<std::uint16_t>(H.glyphDataFormat));
}

// ---- glyf

void GlyphTableClass::Load(const TTFBuffer& font) { glyph_table_ptr = Bytes(font); }

// Returns the glyph ids of a composite glyph's components, in file order, and returns an empty
// list for an empty or simple glyph.
std::vector<std::uint16_t> GlyphTableClass::CheckGlyph(std::uint32_t glyph_offset,
                                                       std::uint32_t glyph_size) const {
  std::vector<std::uint16_t> Components;
  // A size of 0 is an empty glyph, such as a space, and needs no bounds check.
  if (glyph_size == 0) return Components;
  if (!glyph_table_ptr || glyph_offset > entry.length || glyph_size > entry.length - glyph_offset ||
      glyph_size < 10)
    TrueTypeFormatError();
  const std::uint8_t* G = glyph_table_ptr + glyph_offset;
  // numberOfContours of 0 or more marks a simple glyph; only a negative count is composite.
  if (GetInt16(G) >= 0) return Components;
  // Components start after the 10-byte glyph header: the contour count and the bounding box.
  std::uint32_t Pos = 10;
  std::uint16_t Flags;
  do {
    // Each component has at least its flags and glyph index. With flags 0x0021 (word arguments and
    // more components), one component takes 4 + 4 bytes, and the next one starts at offset 18.
    if (Pos + 4 > glyph_size) TrueTypeFormatError();
    Flags = GetUInt16(G + Pos);
    Components.push_back(GetUInt16(G + Pos + 2));
    Pos += 4;
    // The two arguments take 2 bytes each as words and 1 byte each otherwise. At most one of the
    // transform sizes below applies.
    Pos += (Flags & 0x0001) ? 4 : 2;  // ARG_1_AND_2_ARE_WORDS
    if (Flags & 0x0008)               // WE_HAVE_A_SCALE
      Pos += 2;
    else if (Flags & 0x0040)          // WE_HAVE_AN_X_AND_Y_SCALE
      Pos += 4;
    else if (Flags & 0x0080)          // WE_HAVE_A_TWO_BY_TWO
      Pos += 8;
  } while (Flags & 0x0020);           // MORE_COMPONENTS
  return Components;
}

// ---- GSUB

void GlyphSubstitutionClass::Load(const TTFBuffer& font) {
  // Only the version and the three list offsets are read; on output the table is copied byte for
  // byte.
  const std::uint8_t* P = Fixed(font, 10);
  header.Version = GetUInt32(P);
  header.ScriptList = GetUInt16(P + 4);
  header.FeatureList = GetUInt16(P + 6);
  header.LookupList = GetUInt16(P + 8);
}

// ---- hhea

void HorizontalHeaderClass::Load(const TTFBuffer& font) {
  // The hhea table is 36 bytes of fixed fields.
  const std::uint8_t* P = Fixed(font, 36);
  HorizontalHeader& H = horizontal_header;
  H.version = GetUInt32(P);
  std::int16_t* Signed[] = {&H.Ascender, &H.Descender, &H.LineGap};
  // Ascender, Descender and LineGap sit at offsets 4, 6 and 8.
  for (int I = 0; I < 3; ++I) *Signed[I] = GetInt16(P + 4 + 2 * I);
  H.advanceWidthMax = GetUInt16(P + 10);
  std::int16_t* Rest[] = {&H.minLeftSideBearing, &H.minRightSideBearing, &H.xMaxExtent,
                          &H.caretSlopeRise,     &H.caretSlopeRun,       &H.reserved1,
                          &H.reserved2,          &H.reserved3,           &H.reserved4,
                          &H.reserved5,          &H.metricDataFormat};
  // The eleven signed fields fill offsets 12 to 32, which leaves numberOfHMetrics at 34.
  for (int I = 0; I < 11; ++I) *Rest[I] = GetInt16(P + 12 + 2 * I);
  H.numberOfHMetrics = GetUInt16(P + 34);
}

// Copies the original bytes, then writes the parsed fields over the first 36 of them. The stored
// checksum is kept, so it holds only while those fields still have their loaded values.
std::uint32_t HorizontalHeaderClass::Save(const TTFBuffer& from, TTFBuffer& to, std::uint32_t offset) {
  const std::uint32_t Length = entry.length;
  // At least 36 bytes are reserved, because the fields are always written in full.
  std::uint8_t* Dst = to.At(offset, std::max<std::uint32_t>(Length, 36));
  MoveBytes(Dst, Bytes(from), Length);
  const HorizontalHeader& H = horizontal_header;
  PutUInt32(Dst, H.version);
  const std::int16_t Signed[] = {H.Ascender, H.Descender, H.LineGap};
  for (int I = 0; I < 3; ++I) PutUInt16(Dst + 4 + 2 * I, static_cast<std::uint16_t>(Signed[I]));
  PutUInt16(Dst + 10, H.advanceWidthMax);
  const std::int16_t Rest[] = {H.minLeftSideBearing, H.minRightSideBearing, H.xMaxExtent,
                               H.caretSlopeRise,     H.caretSlopeRun,       H.reserved1,
                               H.reserved2,          H.reserved3,           H.reserved4,
                               H.reserved5,          H.metricDataFormat};
  for (int I = 0; I < 11; ++I) PutUInt16(Dst + 12 + 2 * I, static_cast<std::uint16_t>(Rest[I]));
  PutUInt16(Dst + 34, H.numberOfHMetrics);
  entry.offset = offset;
  // The length is not rounded up, so PackFont's alignment check throws if a table's length is not
  // a multiple of 4.
  return offset + Length;
}

// ---- hmtx

void HorizontalMetrixClass::Load(const TTFBuffer& font) {
  // NumberOfMetrics must be set before this call, which LoadTables does from hhea. 300 metrics
  // need 1200 bytes. The left-side bearings that may follow them are not read.
  const std::uint8_t* P = Fixed(font, 4u * NumberOfMetrics);
  MetrixTable.resize(NumberOfMetrics);
  for (std::uint32_t I = 0; I < NumberOfMetrics; ++I) {
    MetrixTable[I].advanceWidth = GetUInt16(P + 4 * I);
    MetrixTable[I].lsb = GetInt16(P + 4 * I + 2);
  }
}

// A glyph past the last long entry gets the last entry, since such glyphs share its advance. With
// no entries a zeroed metric comes back.
longHorMetric HorizontalMetrixClass::GetItem(std::uint32_t index) const {
  if (MetrixTable.empty()) return {};
  return index < MetrixTable.size() ? MetrixTable[index] : MetrixTable.back();
}

// ---- loca

void IndexToLocationClass::LoadIndexToLocation(const TTFBuffer& font,
                                               const FontHeaderClass& font_header) {
  // head must be loaded first, because its indexToLocFormat decides the layout. The entry count
  // comes from the table length: 202 bytes in format 0 give 101 entries, which is 100 glyphs.
  const std::uint8_t* P = Bytes(font);
  switch (font_header.font_header.indexToLocFormat) {
    case 0:
      // Format 0 keeps each offset halved in 16 bits.
      ShortIndexToLocation.resize(entry.length / 2);
      for (std::size_t I = 0; I < ShortIndexToLocation.size(); ++I)
        ShortIndexToLocation[I] = GetUInt16(P + 2 * I);
      break;
    case 1:
      // Format 1 keeps full 32-bit offsets.
      LongIndexToLocation.resize(entry.length / 4);
      for (std::size_t I = 0; I < LongIndexToLocation.size(); ++I)
        LongIndexToLocation[I] = GetUInt32(P + 4 * I);
      break;
    default: throw rt::Exception("Unsupported Index to Location format");
  }
}

// Returns the size of glyph i2l_idx and puts its start, relative to glyf, in location. A glyph's
// size is the gap to the next entry.
std::uint32_t IndexToLocationClass::GetGlyph(std::uint32_t i2l_idx, const FontHeaderClass& font_header,
                                             std::uint32_t& location) const {
  location = 0;
  std::uint32_t Start, Next;
  switch (font_header.font_header.indexToLocFormat) {
    case 0:
      // The last entry has no successor, so that index and any index past it give size 0 with
      // location 0.
      if (i2l_idx + 1 >= ShortIndexToLocation.size()) return 0;
      // Short entries are doubled back: stored values 10 and 25 give location 20 and size 30.
      Start = 2u * ShortIndexToLocation[i2l_idx];
      Next = 2u * ShortIndexToLocation[i2l_idx + 1];
      break;
    case 1:
      if (i2l_idx + 1 >= LongIndexToLocation.size()) return 0;
      Start = LongIndexToLocation[i2l_idx];
      Next = LongIndexToLocation[i2l_idx + 1];
      break;
    default: return 0;
  }
  location = Start;
  // Equal offsets, or decreasing ones, mean an empty glyph. Its location is still reported.
  return Next > Start ? Next - Start : 0;
}

// ---- kern

KerningSubtableClass::KerningSubtableClass(const std::uint8_t* P, std::uint32_t Available) {
  // Available is the number of bytes from the subtable start to the end of the table, so reads
  // stay inside the table.
  common_header.Version = GetUInt16(P);
  common_header.Length = GetUInt16(P + 2);
  common_header.Coverage = GetUInt16(P + 4);
  // Only version-1 subtables carry pairs; they are read in the layout of format 0.
  if (common_header.Version != 1 || (common_header.Coverage >> 8) != 0 || Available < 14) return;
  // The format 0 header follows the 6-byte common header; the pairs start at offset 14.
  format_zero.nPairs = GetUInt16(P + 6);
  format_zero.searchRange = GetUInt16(P + 8);
  format_zero.entrySelector = GetUInt16(P + 10);
  format_zero.rangeShift = GetUInt16(P + 12);
  // Takes the pair count, limited to the pairs that fit. Available 50 allows (50 - 14) / 6 = 6
  // pairs.
  const std::uint32_t Pairs = std::min<std::uint32_t>(format_zero.nPairs, (Available - 14) / 6);
  for (std::uint32_t I = 0; I < Pairs; ++I) {
    const std::uint8_t* Pair = P + 14 + 6 * I;
    // The key is the left glyph shifted 16 bits and ORed with the right one. When a key repeats,
    // the later pair replaces the earlier one.
    zero_pairs[std::uint32_t(GetUInt16(Pair)) << 16 | GetUInt16(Pair + 2)] = GetInt16(Pair + 4);
  }
}

// Walks the subtables using each one's own Length. A table shorter than its 4-byte header gives no
// subtables, and every lookup then returns 0.
void KerningTableClass::Load(const TTFBuffer& font) {
  const std::uint8_t* P = Bytes(font);
  const std::uint32_t Len = entry.length;
  if (Len < 4) return;
  kerning_table_header.Version = GetUInt16(P);
  kerning_table_header.nTables = GetUInt16(P + 2);
  std::uint32_t Pos = 4;
  // The walk also stops when fewer than 6 bytes are left, so a Length that jumps past the end ends
  // it.
  for (int T = 0; T < kerning_table_header.nTables && Pos + 6 <= Len; ++T) {
    auto Sub = std::make_unique<KerningSubtableClass>(P + Pos, Len - Pos);
    const std::uint32_t Step = Sub->common_header.Length;
    kerning_subtables_collection.push_back(std::move(Sub));
    if (Step < 6) break;  // a subtable that does not say how long it is ends the walk
    Pos += Step;
  }
}

// Only the first subtable is searched. An absent pair, or a face without kerning subtables, gives
// 0.
std::int16_t KerningTableClass::get_Item(std::uint32_t idx) const {
  if (kerning_subtables_collection.empty()) return 0;
  const auto& Pairs = kerning_subtables_collection.front()->zero_pairs;
  auto It = Pairs.find(idx);
  return It == Pairs.end() ? 0 : It->second;
}

// ---- name

void NameTableClass::Load(const TTFBuffer& font) {
  // The name header is 6 bytes, followed by 12-byte name records.
  const std::uint8_t* P = Fixed(font, 6);
  name_header.TableVersion = GetUInt16(P);
  name_header.Count = GetUInt16(P + 2);
  name_header.stringOffset = GetUInt16(P + 4);
  // All the records must fit in the table. The string area is checked later, one string at a time.
  if (6 + 12u * name_header.Count > entry.length) TrueTypeFormatError();
  namerecord_ptr = P + 6;
  // stringOffset is not checked here. IsHasFontName tests each string against table_end before
  // reading it.
  string_storage_ptr = P + name_header.stringOffset;
  table_end = P + entry.length;
}

// Searches for a record with nameID on platform 0, or on platform FPlatform with encoding 1. The
// string is decoded as 16-bit units and converted to UTF-8. It returns true at the first match
// when wanted is empty or equal to the string by rt::SameText. On false, text holds the last
// string decoded, if any.
bool NameTableClass::IsHasFontName(std::uint16_t nameID, const std::string& wanted,
                                   std::string& text) const {
  text.clear();
  for (std::uint32_t R = 0; R < name_header.Count; ++R) {
    const std::uint8_t* Rec = namerecord_ptr + 12 * R;
    const std::uint16_t Platform = GetUInt16(Rec), Encoding = GetUInt16(Rec + 2);
    if (GetUInt16(Rec + 6) != nameID) continue;
    // Records from other platforms or encodings are skipped, because their strings are not 16-bit
    // units.
    if (!((Platform == FPlatform && Encoding == 1) || Platform == 0)) continue;
    const std::uint16_t Length = GetUInt16(Rec + 8), Offset = GetUInt16(Rec + 10);
    const std::uint8_t* S = string_storage_ptr + Offset;
    // The string is read only if its offset and length fall inside the table.
    if (S > table_end || Length > table_end - S) continue;  // a string outside the table
    // An odd byte length drops its last byte.
    std::u16string Units(Length / 2, u'\0');
    for (std::size_t I = 0; I < Units.size(); ++I) Units[I] = static_cast<char16_t>(GetUInt16(S + 2 * I));
    text = rt::Utf16ToUtf8(Units);
    if (wanted.empty() || rt::SameText(text, wanted)) return true;
  }
  return false;
}

// Returns the first string with this nameID, or an empty string when none is found.
std::string NameTableClass::get_Item(std::uint16_t nameID) const {
  std::string Text;
  IsHasFontName(nameID, std::string(), Text);
  return Text;
}

// ---- post

void PostScriptClass::Load(const TTFBuffer& font) {
  // Only the 32-byte post header is read. Any glyph name data after it is ignored.
  const std::uint8_t* P = Fixed(font, 32);
  PostScript& S = post_script;
  S.Version = GetUInt32(P);
  S.ItalicAngle = GetUInt32(P + 4);
  S.underlinePosition = GetInt16(P + 8);
  S.underlineThickness = GetInt16(P + 10);
  S.isFixedPitch = GetUInt32(P + 12);
  S.minMemType42 = GetUInt32(P + 16);
  S.maxMemType42 = GetUInt32(P + 20);
  S.minMemType1 = GetUInt32(P + 24);
  S.maxMemType1 = GetUInt32(P + 28);
}

// Writes only the 32-byte header with version 3.0, the post version that carries no glyph names.
// Any names in the source are therefore left out.
std::uint32_t PostScriptClass::Save(const TTFBuffer&, TTFBuffer& to, std::uint32_t offset) {
  std::uint8_t* D = to.At(offset, 32);
  const PostScript& S = post_script;
  PutUInt32(D, 0x00030000);
  PutUInt32(D + 4, S.ItalicAngle);
  PutUInt16(D + 8, static_cast<std::uint16_t>(S.underlinePosition));
  PutUInt16(D + 10, static_cast<std::uint16_t>(S.underlineThickness));
  PutUInt32(D + 12, S.isFixedPitch);
  PutUInt32(D + 16, S.minMemType42);
  PutUInt32(D + 20, S.maxMemType42);
  PutUInt32(D + 24, S.minMemType1);
  PutUInt32(D + 28, S.maxMemType1);
  entry.offset = offset;
  // The table's size and contents have changed, so the length and checksum are set to match what
  // was just written.
  entry.length = 32;
  entry.checkSum = TableChecksum(D, 32);
  return offset + 32;
}

// ---- maxp

namespace {
// maxp holds fourteen 16-bit counts after its version. MaxpCount reaches them by stepping from
// numGlyphs, so they must stay consecutive uint16 members of MaximumProfile in file order.
constexpr int MaxpCounts = 14;
std::uint16_t* MaxpCount(MaximumProfile& M, int I) { return &M.numGlyphs + I; }
} // namespace

// Only 6 bytes are required, the version and numGlyphs. A shorter table reads its remaining counts
// as 0 through CopyPadded. Raw holds 4 + 14 * 2 = 32 bytes.
void MaximumProfileClass::Load(const TTFBuffer& font) {
  const std::uint8_t* P = Fixed(font, 6);
  std::uint8_t Raw[32];
  CopyPadded(Raw, sizeof Raw, P, entry.length);
  max_profile.version = GetUInt32(Raw);
  for (int I = 0; I < MaxpCounts; ++I) *MaxpCount(max_profile, I) = GetUInt16(Raw + 4 + 2 * I);
}

// Copies the original bytes, then writes back as many parsed bytes as the table has. A 6-byte
// table gets only its version and numGlyphs written back.
std::uint32_t MaximumProfileClass::Save(const TTFBuffer& from, TTFBuffer& to, std::uint32_t offset) {
  const std::uint32_t Length = entry.length;
  std::uint8_t* Dst = to.At(offset, Length);
  MoveBytes(Dst, Bytes(from), Length);
  std::uint8_t Raw[32];
  PutUInt32(Raw, max_profile.version);
  for (int I = 0; I < MaxpCounts; ++I) PutUInt16(Raw + 4 + 2 * I, *MaxpCount(max_profile, I));
  CopyBytes(Dst, Raw, std::min<std::uint32_t>(Length, 32));
  entry.offset = offset;
  return offset + Length;
}

// ---- OS/2

void OS2WindowsMetricsClass::Load(const TTFBuffer& font) {
  // Only the version field is required. The raw bytes are kept for Save, and a shorter, older
  // version reads its missing fields as 0 from the 96-byte zero-padded copy.
  const std::uint8_t* P = Fixed(font, 2);
  FBytes.assign(P, P + entry.length);
  std::uint8_t R[96];
  CopyPadded(R, sizeof R, P, entry.length);
  auto M = std::make_unique<OS2WindowsMetrics>();
  M->version = GetUInt16(R);
  M->xAvgCharWidth = GetInt16(R + 2);
  M->usWeightClass = GetUInt16(R + 4);
  M->usWidthClass = GetUInt16(R + 6);
  M->fsType = GetUInt16(R + 8);
  std::int16_t* Metrics[] = {&M->ySubscriptXSize,     &M->ySubscriptYSize,   &M->ySubscriptXOffset,
                             &M->ySubscriptYOffset,   &M->ySuperscriptXSize, &M->ySuperscriptYSize,
                             &M->ySuperscriptXOffset, &M->ySuperscriptYOffset, &M->yStrikeoutSize,
                             &M->yStrikeoutPosition,  &M->sFamilyClass};
  for (int I = 0; I < 11; ++I) *Metrics[I] = GetInt16(R + 10 + 2 * I);
  std::memcpy(M->panose, R + 32, 10);
  M->ulUnicodeRange1 = GetUInt32(R + 42);
  M->ulUnicodeRange2 = GetUInt32(R + 46);
  M->ulUnicodeRange3 = GetUInt32(R + 50);
  M->ulUnicodeRange4 = GetUInt32(R + 54);
  std::memcpy(M->achVendID, R + 58, 4);
  M->fsSelection = GetUInt16(R + 62);
  M->usFirstCharIndex = GetUInt16(R + 64);
  M->usLastCharIndex = GetUInt16(R + 66);
  M->sTypoAscender = GetInt16(R + 68);
  M->sTypoDescender = GetInt16(R + 70);
  M->sTypoLineGap = GetInt16(R + 72);
  M->usWinAscent = GetUInt16(R + 74);
  M->usWinDescent = GetUInt16(R + 76);
  M->ulCodePageRange1 = GetUInt32(R + 78);
  M->ulCodePageRange2 = GetUInt32(R + 82);
  M->sxHeight = GetInt16(R + 86);
  M->sCapHeight = GetInt16(R + 88);
  M->usDefaultChar = GetUInt16(R + 90);
  M->usBreakChar = GetUInt16(R + 92);
  M->usMaxContext = GetUInt16(R + 94);
  win_metrix = std::move(M);
}

// Writes the raw bytes kept by Load, padded to 4 bytes, so changes made to win_metrix never reach
// the output.
std::uint32_t OS2WindowsMetricsClass::Save(const TTFBuffer&, TTFBuffer& to, std::uint32_t offset) {
  const auto Length = static_cast<std::uint32_t>(FBytes.size());
  const std::uint32_t Rounded = RoundUp4(Length);
  std::uint8_t* Dst = to.At(offset, Rounded);
  CopyPadded(Dst, Rounded, FBytes.data(), Length);
  entry.offset = offset;
  return offset + Rounded;
}

// ---- prep

void PreProgramClass::Load(const TTFBuffer& font) {
  // The whole program is copied into a zeroed buffer of the rounded length.
  const std::uint8_t* P = Bytes(font);
  // The bytes past the program are padding; they are kept as 0 whatever the file holds there.
  pre_program.assign(RoundUp4(entry.length), 0);
  CopyBytes(pre_program.data(), P, entry.length);
}

// Writes the rounded buffer. entry.length keeps the program's own length, and the padding leaves
// the checksum unchanged.
std::uint32_t PreProgramClass::Save(const TTFBuffer&, TTFBuffer& to, std::uint32_t offset) {
  const auto Size = static_cast<std::uint32_t>(pre_program.size());
  CopyBytes(to.At(offset, Size), pre_program.data(), Size);
  entry.offset = offset;
  return offset + Size;
}

// ---------------------------------------------------------------------------------------------
// The face

TrueTypeFont::TrueTypeFont(TTFBuffer bgn, std::uint32_t font, ChecksumFaultAction action)
    : beginfile_ptr(bgn), selector_ptr(font), checksum_action(action) {}

// Parsing and checking run in this order. Checksums are verified last because the exemption test
// needs the loaded name table.
void TrueTypeFont::PrepareFont(const std::vector<std::string>& skip_list) {
  ReadDirectory(skip_list);
  LoadTables();
  VerifyChecksums();
}

// The typed pointers point to objects that ListOfTables owns, and the list is about to be cleared,
// so they are reset together with it.
void TrueTypeFont::ReadDirectory(const std::vector<std::string>& skip_list) {
  ListOfTables.clear();
  cmap_table = nullptr;
  font_header = nullptr;
  glyph_table = nullptr;
  gsub_table = nullptr;
  horizontal_header = nullptr;
  horizontal_metrix_table = nullptr;
  index_to_location = nullptr;
  kerning_table = nullptr;
  name_table = nullptr;
  postscript = nullptr;
  profile = nullptr;
  windows_metrix = nullptr;
  preprogram_table = nullptr;

  // selector_ptr is the offset of this face's 12-byte directory header.
  const std::uint8_t* P = beginfile_ptr.At(selector_ptr, 12);
  dir.sfntversion = GetUInt32(P);
  dir.numTables = GetUInt16(P + 4);
  dir.searchRange = GetUInt16(P + 6);
  dir.entrySelector = GetUInt16(P + 8);
  dir.rangeShift = GetUInt16(P + 10);
  // The 16-byte entries follow the header. This At throws when numTables claims more entries than
  // the buffer holds.
  const std::uint8_t* Entries = beginfile_ptr.At(std::uint64_t(selector_ptr) + 12, 16u * dir.numTables);
  for (int I = 0; I < dir.numTables; ++I) {
    TrueTypeTable Generic(Entries + 16 * I);
    const std::string Tag = Generic.entry.Tag();
    // A skipped tag gets no object, so it is neither parsed nor written to the packed font.
    if (std::find(skip_list.begin(), skip_list.end(), Tag) != skip_list.end()) continue;
    // Checks that the table lies inside the buffer, and throws before any object for it is made.
    beginfile_ptr.At(Generic.entry.offset, Generic.entry.length);  // the table lies in the file
    std::unique_ptr<TrueTypeTable> T;
    // Builds the typed class from the generic entry, keeps a non-owning pointer in the matching
    // field and gives ownership to T. If a tag repeats, the field points to the last copy, and
    // every copy stays in the list.
    auto Make = [&](auto*& Field) {
      using Class = std::remove_pointer_t<std::remove_reference_t<decltype(Field)>>;
      auto Table = std::make_unique<Class>(Generic);
      Field = Table.get();
      T = std::move(Table);
    };
    if (Tag == "OS/2") Make(windows_metrix);
    else if (Tag == "GSUB") Make(gsub_table);
    else if (Tag == "loca") Make(index_to_location);
    else if (Tag == "hhea") Make(horizontal_header);
    else if (Tag == "head") Make(font_header);
    else if (Tag == "name") Make(name_table);
    else if (Tag == "glyf") Make(glyph_table);
    else if (Tag == "kern") Make(kerning_table);
    else if (Tag == "cmap") Make(cmap_table);
    else if (Tag == "prep") Make(preprogram_table);
    else if (Tag == "maxp") Make(profile);
    else if (Tag == "post") Make(postscript);
    else if (Tag == "hmtx") Make(horizontal_metrix_table);
    else T = std::make_unique<TrueTypeTable>(Generic);
    // The list keeps directory order. PackFont re-sorts by offset, and WriteDirectory sorts by
    // tag.
    ListOfTables.push_back(std::move(T));
  }
  // numTables now counts only the tables that were kept.
  dir.numTables = static_cast<std::uint16_t>(ListOfTables.size());
}

// hhea is optional: without it, hmtx gets no metrics.
void TrueTypeFont::LoadTables() {
  // Glyph widths are divided by the em size, so a face without a usable header is refused.
  if (!font_header) TrueTypeFormatError();
  // The header and the horizontal header go first: "loca" and "hmtx" depend on them, whatever
  // the order of the directory.
  font_header->Load(beginfile_ptr);
  // A zero em size would make every width calculation divide by zero.
  if (font_header->font_header.unitsPerEm == 0) TrueTypeFormatError();
  if (horizontal_header) horizontal_header->Load(beginfile_ptr);
  for (auto& T : ListOfTables) {
    // These two tables were already parsed above.
    if (T.get() == font_header || T.get() == horizontal_header) continue;
    if (T.get() == index_to_location) {
      index_to_location->LoadIndexToLocation(beginfile_ptr, *font_header);
    } else if (T.get() == horizontal_metrix_table) {
      // hmtx has no length of its own; the number of metrics comes from hhea.
      horizontal_metrix_table->NumberOfMetrics =
          horizontal_header ? horizontal_header->horizontal_header.numberOfHMetrics : 0;
      horizontal_metrix_table->Load(beginfile_ptr);
    } else {
      T->Load(beginfile_ptr);
    }
  }
}

// Runs after LoadTables, because the exemption depends on the family name from the name table.
void TrueTypeFont::VerifyChecksums() {
  if (checksum_action == ChecksumFaultAction_IgnoreChecksum) return;
  // A family added through AddTrueTypeFontName skips every check, whatever the action.
  if (FindTrueTypeFontName(GetFamilyName())) return;
  for (const auto& T : ListOfTables) {
    // Each table is summed as it lies in the source buffer.
    const std::uint32_t Sum = TableChecksum(beginfile_ptr.At(T->entry.offset, T->entry.length), T->entry.length);
    if (Sum == T->entry.checkSum) continue;
    // Writers differ on whether the header's sum takes its file checksum adjustment as 0, and
    // the adjustment is rewritten when the header is read: its sum proves nothing.
    if (T->GetTAGLINE() == "head") continue;
    const std::string Message = "Table ID \"" + T->GetTAGLINE() + "\" checksum error." +
                                std::to_string(Sum) + " " + std::to_string(T->entry.checkSum);
    if (checksum_action == ChecksumFaultAction_ThrowException) throw rt::Exception(Message);
    // A server has no one to answer a message box: the warning goes to the log and the font
    // is used as it is.
    std::cerr << "Font table checksum error: " << Message << std::endl;
  }
}

// Stores each value once, using a linear search. The values are characters, or glyph ids when
// RebuildGlyphs is called with uniscribe.
void TrueTypeFont::AddCharacterToKeepList(std::uint16_t ch) {
  if (std::find(ListOfUsedGlyphs.begin(), ListOfUsedGlyphs.end(), ch) == ListOfUsedGlyphs.end())
    ListOfUsedGlyphs.push_back(ch);
}

// Indices and GlyphWidths grow together, so position i in one matches position i in the other.
// Kept is what the callers test to avoid adding a glyph twice.
void TrueTypeFont::KeepGlyph(std::uint16_t Glyph, int Width, std::vector<bool>& Kept) {
  Indices.push_back(Glyph);
  GlyphWidths.push_back(Width);
  Kept[Glyph] = true;
}

// Adds the components of a composite glyph to Indices, each with its width. Without collate every
// component is added, even ones added before.
void TrueTypeFont::KeepComponents(std::uint16_t Glyph, bool decompose, bool collate, int Depth,
                                  std::vector<bool>& Kept) {
  if (!glyph_table || !index_to_location) return;
  std::uint32_t Location;
  const std::uint32_t Size = index_to_location->GetGlyph(Glyph, *font_header, Location);
  if (Size == 0) return;
  const int Upem = font_header->font_header.unitsPerEm;
  for (std::uint16_t C : glyph_table->CheckGlyph(Location, Size)) {
    // When collating, components are skipped if they are already kept, or all of them when
    // decompose is false.
    if (collate && (!decompose || Kept[C])) continue;
    // A component may itself be built from components; those must stay too or the subset
    // loses parts of the glyph. Only followed while every glyph is kept once, which bounds it.
    if (collate && Depth < 16) {
      KeepComponents(C, decompose, collate, Depth + 1, Kept);
      if (Kept[C]) continue;
    }
    // A component past the long metrics gets the OS/2 average width rather than the shared last
    // advance; with neither table its width is 0.
    const int Advance = horizontal_metrix_table && C < horizontal_metrix_table->NumberOfMetrics
                            ? horizontal_metrix_table->GetItem(C).advanceWidth
                        : windows_metrix ? windows_metrix->win_metrix->xAvgCharWidth
                                         : 0;
    // Widths are scaled to 1000 units per em: advance 1229 at 2048 units per em gives 600, with
    // integer division.
    KeepGlyph(C, Advance * 1000 / Upem, Kept);
  }
}

// Fills Indices and GlyphWidths from used_glyphs, in their order. Each value is a character mapped
// through cmap, or a glyph id when uniscribe is true.
void TrueTypeFont::BuildGlyphIndexList(const std::vector<std::uint16_t>& used_glyphs, bool uniscribe,
                                       bool decompose, bool collate, bool use_kerning) {
  Indices.clear();
  GlyphWidths.clear();
  if (!font_header) TrueTypeFormatError();
  const int Upem = font_header->font_header.unitsPerEm;
  // One flag for every possible 16-bit glyph id, so ids taken from the font never fall outside it.
  std::vector<bool> Kept(65536, false);
  // A character with no cmap entry, or a face without cmap, maps to glyph 0.
  auto GlyphOf = [&](std::uint16_t V) -> std::uint16_t {
    if (uniscribe) return V;
    return cmap_table ? cmap_table->GetGlyphIndex(V) : 0;
  };
  auto AdvanceOf = [&](std::uint16_t G) -> int {
    return horizontal_metrix_table ? horizontal_metrix_table->GetItem(G).advanceWidth : 0;
  };
  const int AverageWidth = windows_metrix ? windows_metrix->win_metrix->xAvgCharWidth : 0;

  for (std::size_t K = 0; K < used_glyphs.size(); ++K) {
    const std::uint16_t V = used_glyphs[K];
    const std::uint16_t G = GlyphOf(V);
    std::uint32_t Location = 0;
    const std::uint32_t Size =
        index_to_location ? index_to_location->GetGlyph(G, *font_header, Location) : 0;
    int Kerning = 0;
    if (use_kerning && K + 1 < used_glyphs.size() && kerning_table) {
      const std::uint16_t N = GlyphOf(used_glyphs[K + 1]);
      // Looks up the key with the following glyph in the high half and scales the result like a
      // width: -100 at 2048 units per em gives -48, because the division truncates toward zero.
      Kerning = kerning_table->get_Item(std::uint32_t(N) << 16 | G) * 1000 / Upem;
    }
    // A glyph with outline data keeps its components first, then itself, unless collating has
    // already kept it.
    if (Size > 0) {
      KeepComponents(G, decompose, collate, 0, Kept);
      if (!(collate && Kept[G])) KeepGlyph(G, AdvanceOf(G) * 1000 / Upem - Kerning, Kept);
    } else if (!Kept[G]) {
      // The value is checked as it was passed in, before mapping, so with uniscribe it is a glyph
      // id.
      const int Advance = V == 0x667 ? 0 : Location != 0 ? AdvanceOf(G) : AverageWidth;
      KeepGlyph(G, Advance * 1000 / Upem - Kerning, Kept);
    }
  }
}

// Cuts glyf down to the kept glyphs and rewrites loca and hmtx in the source buffer. It also
// leaves Indices and GlyphWidths as built here.
void TrueTypeFont::RebuildGlyphs(bool uniscribe) {
  if (!glyph_table) throw rt::Exception("Glyph table not found");
  if (!index_to_location) TrueTypeFormatError();
  // Sorted so that the index list is built in ascending order.
  std::sort(ListOfUsedGlyphs.begin(), ListOfUsedGlyphs.end());
  // Decomposing, collating and kerning are all on, so every kept glyph is listed once with its
  // components.
  BuildGlyphIndexList(ListOfUsedGlyphs, uniscribe, true, true, true);
  std::vector<std::uint16_t> Kept = Indices;
  std::sort(Kept.begin(), Kept.end());

  IndexToLocationClass& Loca = *index_to_location;
  const int Format = font_header->font_header.indexToLocFormat;
  // Count is the number of loca entries, one more than the number of glyphs.
  const std::size_t Count =
      Format == 0 ? Loca.ShortIndexToLocation.size() : Loca.LongIndexToLocation.size();
  // Format 0 stores half the offset. Its glyphs must start on even offsets for the halving to be
  // exact.
  auto SetEntry = [&](std::size_t K, std::uint32_t V) {
    switch (Format) {
      case 0: Loca.ShortIndexToLocation[K] = static_cast<std::uint16_t>(V / 2); break;
      case 1: Loca.LongIndexToLocation[K] = V; break;
      default: throw rt::Exception("Unknown IndexToLoc value");
    }
  };

  // The places of the kept glyphs are taken before the table is rewritten.
  struct Place {
    std::uint16_t Glyph;
    std::uint32_t Location, Size;
  };
  std::vector<Place> Places;
  std::uint64_t Total = 0;
  // Every old location is read before any loca entry is overwritten. Glyphs come in ascending
  // order, which the rewrite below depends on.
  for (std::uint16_t G : Kept) {
    Place P{G, 0, 0};
    P.Size = Loca.GetGlyph(G, *font_header, P.Location);
    // Glyph data that reaches past glyf would make the copy below read outside the table.
    if (P.Location > glyph_table->entry.length || P.Size > glyph_table->entry.length - P.Location)
      TrueTypeFormatError();
    Places.push_back(P);
    Total += P.Size;
  }
  // Kept glyphs whose data overlap (a font's offsets may say anything) add up to more than the
  // table holds; the subset is written over the old table, so such a font is refused.
  if (Total > glyph_table->entry.length) TrueTypeFormatError();

  std::vector<std::uint8_t> NewGlyphs;
  std::uint32_t V = 0;
  std::size_t K = 0;
  // Each kept glyph sets the entries up to its own index to the running end, then adds its bytes.
  // With glyphs 0 (40 bytes) and 3 (60 bytes) and 6 entries: entry 0 is 0, entries 1 to 3 are 40
  // and entries 4 and 5 are 100. Glyphs 1, 2 and 4 become empty and glyph 3 spans 40 to 100.
  for (const Place& P : Places) {
    for (; K <= P.Glyph && K < Count; ++K) SetEntry(K, V);
    NewGlyphs.insert(NewGlyphs.end(), glyph_table->glyph_table_ptr + P.Location,
                     glyph_table->glyph_table_ptr + P.Location + P.Size);
    V += P.Size;
  }
  // The remaining entries, including the final end entry, get the new total length.
  for (; K < Count; ++K) SetEntry(K, V);

  // The new glyph data goes over the start of the old table; glyph data from dropped glyphs past
  // the new length stays in the buffer. Save copies only the new length, so those bytes are not
  // written out. No glyph kept means nothing is copied.
  std::uint8_t* GlyfBytes = beginfile_ptr.At(glyph_table->entry.offset, glyph_table->entry.length);
  CopyBytes(GlyfBytes, NewGlyphs.data(), NewGlyphs.size());
  glyph_table->entry.length = V;

  // loca keeps its length and entry count, and only the values change.
  std::uint8_t* LocaBytes = beginfile_ptr.At(Loca.entry.offset, Loca.entry.length);
  for (std::size_t I = 0; I < Count; ++I) {
    if (Format == 0)
      PutUInt16(LocaBytes + 2 * I, Loca.ShortIndexToLocation[I]);
    else
      PutUInt32(LocaBytes + 4 * I, Loca.LongIndexToLocation[I]);
  }
  // Both tables have new contents, so their sums are worked out again for the directory PackFont
  // writes.
  glyph_table->entry.checkSum = TableChecksum(GlyfBytes, V);
  Loca.entry.checkSum = TableChecksum(LocaBytes, Loca.entry.length);

  // The metrics of the glyphs left out are of no use either: zeroed, they pack to nearly
  // nothing (a CJK face has tens of thousands). The last long entry stays: glyphs after it
  // take its advance.
  if (horizontal_metrix_table) {
    HorizontalMetrixClass& H = *horizontal_metrix_table;
    // Count + 1 flags cover every glyph loca describes. Ids past them count as left out.
    std::vector<bool> Keep(Count + 1, false);
    for (std::uint16_t G : Kept)
      if (G < Keep.size()) Keep[G] = true;
    // Only the bytes in the buffer are zeroed. MetrixTable keeps its loaded values, so GetItem
    // still returns the original widths.
    auto Left = [&](std::size_t G) { return G >= Keep.size() || !Keep[G]; };
    std::uint8_t* Metrics = beginfile_ptr.At(H.entry.offset, H.entry.length);
    // No more long entries are used than the table length can hold.
    const std::size_t Long = std::min<std::size_t>(H.NumberOfMetrics, H.entry.length / 4);
    // G + 1 < Long spares the last long entry.
    for (std::size_t G = 0; G + 1 < Long; ++G)
      if (Left(G)) ZeroBytes(Metrics + 4 * G, 4);
    // The left-side bearings that follow are 2 bytes per glyph and continue the glyph numbering.
    // With 100 long metrics and 500 bytes, glyphs 100 to 149 sit at bytes 400 to 499.
    for (std::size_t G = Long, P = 4 * Long; P + 2 <= H.entry.length; ++G, P += 2)
      if (Left(G)) ZeroBytes(Metrics + P, 2);
    // The zeroed table needs a new sum for the packed directory.
    H.entry.checkSum = TableChecksum(Metrics, H.entry.length);
  }
}

// Returns the subset face as a new vector. When it fits, it also copies it over the start of the
// source buffer. PrepareFont must have run, and the characters to keep must already be listed.
std::vector<std::uint8_t> TrueTypeFont::PackFont(bool uniscribe) {
  if (!font_header) TrueTypeFormatError();
  std::vector<TrueTypeTable*> Order;
  for (auto& T : ListOfTables) Order.push_back(T.get());
  // Tables are saved in their original file order. The stable sort keeps directory order when two
  // offsets are equal.
  std::stable_sort(Order.begin(), Order.end(), [](const TrueTypeTable* A, const TrueTypeTable* B) {
    return A->entry.offset < B->entry.offset;
  });

  // Must come before any Save: it shrinks glyf and sets the new checksums that the saved tables
  // and the directory use.
  RebuildGlyphs(uniscribe);

  // The subset is laid out in a buffer of its own and then copied over the start of the font
  // data, so no table is overwritten before it has been moved.
  std::uint64_t Room = 12 + 16u * ListOfTables.size();
  // Each table is given its rounded length plus 32 bytes. That covers post, which writes 32 bytes
  // whatever its old length, and hhea, which reserves at least 36.
  for (const auto* T : Order) Room += RoundUp4(T->entry.length) + 32;
  std::vector<std::uint8_t> Packed(static_cast<std::size_t>(Room), 0);
  TTFBuffer To{Packed.data(), Packed.size()};

  // Tables start right after the header and the entries, and that size is always a multiple of 4.
  std::uint32_t P = 12 + 16u * static_cast<std::uint32_t>(ListOfTables.size());
  for (TrueTypeTable* T : Order) {
    // Each Save returns the end of what it wrote and updates its own entry.offset.
    P = T->Save(beginfile_ptr, To, P);
    // Every table must end on a 4-byte boundary. Subclasses that return an unrounded length fail
    // here when that length is not a multiple of 4.
    if (P % 4 != 0) throw rt::Exception("Align error");
  }
  // Written after all the saves, so the directory holds the new offsets.
  WriteDirectory(To);
  // Must run last, because the adjustment is taken over every byte written, the directory
  // included.
  SetCheckSumAdjustment(To, P);
  // Trims the spare room reserved above.
  Packed.resize(P);
  // The source buffer then starts with the packed face, and the table entries hold its offsets. A
  // packed face larger than the source buffer is only returned.
  if (P <= beginfile_ptr.Size) CopyBytes(beginfile_ptr.Data, Packed.data(), P);
  return Packed;
}

// Writes the header and one entry per kept table. The search fields are copied unchanged from the
// source directory.
void TrueTypeFont::WriteDirectory(TTFBuffer& to) const {
  std::uint8_t* P = to.At(0, 12 + 16u * ListOfTables.size());
  PutUInt32(P, dir.sfntversion);
  // The count written is the number of kept tables, so skipped tables never appear.
  PutUInt16(P + 4, static_cast<std::uint16_t>(ListOfTables.size()));
  PutUInt16(P + 6, dir.searchRange);
  PutUInt16(P + 8, dir.entrySelector);
  PutUInt16(P + 10, dir.rangeShift);
  std::vector<const TrueTypeTable*> Sorted;
  for (const auto& T : ListOfTables) Sorted.push_back(T.get());
  // Entries are ordered by the raw bytes of their tags, the ascending order the directory format
  // requires.
  std::sort(Sorted.begin(), Sorted.end(), [](const TrueTypeTable* A, const TrueTypeTable* B) {
    return std::memcmp(A->entry.tag, B->entry.tag, 4) < 0;
  });
  P += 12;
  for (const auto* T : Sorted) P = T->StoreDescriptor(P);
}

// Sums the whole packed file while the adjustment field still holds 0, as Load left it, and stores
// 0xB1B0AFBA minus that sum. 0xB1B0AFBA is the fixed constant of the sfnt format.
void TrueTypeFont::SetCheckSumAdjustment(TTFBuffer& to, std::uint32_t Size) {
  const std::uint32_t Sum = TableChecksum(to.At(0, Size), Size);
  // The table's checksum in the directory is left as it is. The whole-file adjustment does not
  // count in it.
  font_header->SaveFontHeader(to, 0xB1B0AFBAu - Sum);
}

// Gives the glyph id at position idx of the list built by BuildGlyphIndexList. An index outside
// the list throws.
std::uint16_t TrueTypeFont::get_Glyph(int idx) const {
  if (idx < 0 || static_cast<std::size_t>(idx) >= Indices.size())
    throw rt::EListError("List index out of bounds (" + std::to_string(idx) + ")");
  return Indices[static_cast<std::size_t>(idx)];
}

// Takes the width from the first place this glyph appears, found by a linear search; a glyph that
// was never listed gives 0.
int TrueTypeFont::get_GlyphWidth(std::uint16_t glph) const {
  auto It = std::find(Indices.begin(), Indices.end(), glph);
  return It == Indices.end() ? 0 : GlyphWidths[static_cast<std::size_t>(It - Indices.begin())];
}

// nameID 1 holds the family name. Without a name table the name is empty, and an empty name
// matches no exempt entry in VerifyChecksums unless one was added.
std::string TrueTypeFont::GetFamilyName() const { return name_table ? name_table->get_Item(1) : std::string(); }
