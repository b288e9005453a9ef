#pragma once
// Pictures of prepared pages, stored once: a picture object on a prepared page keeps only a
// 1-based index (ImageIndex, 0 for none) into this cache. The graphics are kept back to back in
// a few large segments, in memory or in temporary files, each as the graphic's own file format.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rt/Classes.h"

namespace gfx {
class TGraphic;
class TDecodedPixelsKeeper;
}
class TrepPictureView;
class TrepXMLItem;

// The pixels one picture of a report file (a template or a prepared report) may declare: a large
// camera's photograph fits. A picture that declares more is left out, its bytes dropped, before
// anything is decoded. Nothing caps the pictures of a file together: they are held as their
// files' bytes (bounded by the file's own limits) and decoded a page at a time, what is kept
// decoded bounded by MaxKeptPicturePixels and the pixel budget.
inline constexpr std::int64_t MaxReportPicturePixels = 100'000'000;

// Checks each picture of one report file against MaxReportPicturePixels by the size its header
// declares, before it is decoded.
class TrepImagePixelBudget {
public:
  // Starts counting afresh; refusals are told to TellTo when given, else to the caller's list.
  void Reset(rt::TStrings* TellTo = nullptr);
  // True when the picture of these bytes may be kept (its pixels are counted then). False when
  // it declares more than MaxReportPicturePixels: the caller leaves it out, and the first refusal
  // since Reset adds one line to the errors (a file of many such pictures is told once).
  // Bytes whose header tells no size count nothing (the picture reader refuses them anyway).
  bool Take(const std::uint8_t* Data, std::size_t Size, rt::TStrings* Errors);
  // What the pictures taken since Reset declare together, a repeated picture each time.
  std::int64_t Pixels() const { return FPixels; }
  // Pictures left out since Reset.
  int LeftOut() const { return FLeftOut; }

private:
  std::int64_t FPixels = 0;
  int FLeftOut = 0;
  rt::TStrings* FTellTo = nullptr;
};

// The pixels of decoded pictures one report keeps for its next drawings (32 MB of them): the
// pictures of a page of a few photographs. Pictures are held as their files' bytes and decoded
// when a page draws them; past this, the least recently drawn are let go and decoded again when
// drawn again.
inline constexpr std::int64_t MaxKeptPicturePixels = 8'000'000;

class TrepPictureCache : public rt::TObject {
public:
  // A new segment starts once the last one holds this many bytes.
  static constexpr std::int64_t SegmentSize = 1789569706;

  TrepPictureCache();
  ~TrepPictureCache() override;
  TrepPictureCache(const TrepPictureCache&) = delete;
  TrepPictureCache& operator=(const TrepPictureCache&) = delete;

  // Both settings take effect only while the cache holds no segment.
  bool UseFileCache() const { return FUseFileCache; }
  void SetUseFileCache(bool Value);
  const std::string& TempDir() const { return FTempDir; }
  void SetTempDir(const std::string& Value);

  int Count() const { return static_cast<int>(FItems.size()); }
  // Frees every segment and deletes the segment files.
  void Clear();
  // A picture object with a graphic gets the next index and its graphic is stored; one without
  // gets index 0.
  void AddPicture(TrepPictureView* Picture);
  // Nothing for no graphic or an empty one (ImageIndex stays as it is).
  void AddPicture(const gfx::TGraphic* aGraphic, int& ImageIndex);
  // Loads the picture of the object's ImageIndex into it; an index outside 1 .. Count empties
  // the object's picture. A PNG or JPEG keeps its bytes and is decoded when first drawn, its
  // pixels then kept among the cache's decoded ones (DecodedPixels).
  void GetPicture(TrepPictureView* Picture);
  // Nothing for an index outside 1 .. Count. EInvalidGraphic when the data does not suit the
  // graphic's class.
  void GetPicture(gfx::TGraphic* aGraphic, int ImageIndex);
  // The stored bytes of a picture; empty for an index outside 1 .. Count.
  std::string PictureData(int ImageIndex);
  // The decoded pixels kept for the pictures' next drawings (at most MaxKeptPicturePixels).
  const std::shared_ptr<gfx::TDecodedPixelsKeeper>& DecodedPixels() const { return FDecoded; }

  // One child "item" per picture with the attribute stream (the data as upper-case hex).
  void SaveToXML(TrepXMLItem* Item);
  // Clear, then one picture per child. A child whose stream is not hexadecimal keeps its place
  // as a picture without data (so later indexes stay right) and adds a line to Errors when
  // given.
  // Pictures that do not fit Budget (when given) are kept as pictures without data too.
  void LoadFromXML(TrepXMLItem* Item, rt::TStrings* Errors = nullptr, TrepImagePixelBudget* Budget = nullptr);

private:
  struct TEntry {
    int Segment;
    std::int64_t Offset;
  };
  void AddSegment();
  // A new entry at the end of the last segment; the segment is positioned there.
  rt::TStream& NewEntry();
  // The data range of an entry.
  void Range(int Index, int& Segment, std::int64_t& Start, std::int64_t& End);

  std::shared_ptr<gfx::TDecodedPixelsKeeper> FDecoded;
  std::vector<TEntry> FItems;
  std::vector<std::unique_ptr<rt::TStream>> FSegments;
  std::vector<std::string> FTempFiles;
  std::string FTempDir;
  bool FUseFileCache = false;
};
