/*
 * Keeps the pictures of prepared report pages as encoded bytes appended to a chain of segment
 * streams, held in memory or in temporary files, and gives them back by a 1-based image index.
 * Each entry records its segment and start offset; its end is the next entry's offset in the same
 * segment, or else the segment's size. Pictures are saved to and loaded from XML as hex. On load,
 * a pixel budget can empty an oversized picture while keeping its slot.
 */
#include "report/engine/repPictureCache.h"

#include <cstdio>

#include "platform/gfx/Picture.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"

// Every picture the budget lets through is therefore small enough for the image decoder to accept.
static_assert(MaxReportPicturePixels <= gfx::kMaxImagePixels, "a picture a report keeps can be decoded");

void TrepImagePixelBudget::Reset(rt::TStrings* TellTo) {
  FTellTo = TellTo;
  FPixels = 0;
  FLeftOut = 0;
}

// True keeps the picture, and data whose size cannot be read is kept. A picture over the limit is
// counted and refused. Only the first refusal since Reset writes a message, to the list given to
// Reset when there is one, else to Errors.
bool TrepImagePixelBudget::Take(const std::uint8_t* Data, std::size_t Size, rt::TStrings* Errors) {
  int W = 0, H = 0;
  if (!gfx::ImageSize(Data, Size, W, H)) return true;
  // The width is widened before multiplying, so 70000 x 70000 gives 4.9e9 instead of overflowing
  // int.
  const std::int64_t Pixels = static_cast<std::int64_t>(W) * H;
  if (Pixels > MaxReportPicturePixels) {
    if (FTellTo != nullptr) Errors = FTellTo;
    if (FLeftOut == 0 && Errors != nullptr)
      Errors->Add("Pictures left out: a picture of " + std::to_string(W) + " x " + std::to_string(H) +
                  " pixels has more than the " + std::to_string(MaxReportPicturePixels) + " one picture may have");
    ++FLeftOut;
    return false;
  }
  FPixels += Pixels;
  return true;
}

TrepPictureCache::TrepPictureCache() : FDecoded(std::make_shared<gfx::TDecodedPixelsKeeper>(MaxKeptPicturePixels)) {}

TrepPictureCache::~TrepPictureCache() { Clear(); }

// Both settings are ignored once a segment exists, so entries already written never move between
// memory and disk.
void TrepPictureCache::SetUseFileCache(bool Value) {
  if (FSegments.empty()) FUseFileCache = Value;
}

void TrepPictureCache::SetTempDir(const std::string& Value) {
  if (FSegments.empty()) FTempDir = Value;
}

void TrepPictureCache::Clear() {
  for (std::size_t I = 0; I < FSegments.size(); ++I) {
    // The stream is released before its file is removed.
    FSegments[I].reset();
    if (FUseFileCache && I < FTempFiles.size()) std::remove(FTempFiles[I].c_str());
  }
  FSegments.clear();
  FTempFiles.clear();
  FItems.clear();
  FDecoded->Clear();
}

void TrepPictureCache::AddSegment() {
  if (FUseFileCache) {
    const std::string Name = TempFileNameIn(FTempDir);
    FTempFiles.push_back(Name);
    FSegments.push_back(std::make_unique<rt::TFileStream>(Name, rt::fmOpenReadWrite));
  } else {
    FSegments.push_back(std::make_unique<rt::TMemoryStream>());
  }
}

rt::TStream& TrepPictureCache::NewEntry() {
  // A segment takes no new entries only after it reaches SegmentSize, so the last picture may
  // carry it past that size.
  if (FSegments.empty() || FSegments.back()->Size() >= SegmentSize) AddSegment();
  rt::TStream& S = *FSegments.back();
  const std::int64_t End = S.Size();
  FItems.push_back(TEntry{static_cast<int>(FSegments.size()) - 1, End});
  S.Seek(End, rt::soBeginning);
  return S;
}

void TrepPictureCache::Range(int Index, int& Segment, std::int64_t& Start, std::int64_t& End) {
  const TEntry& E = FItems[static_cast<std::size_t>(Index - 1)];
  Segment = E.Segment;
  Start = E.Offset;
  if (static_cast<std::size_t>(Index) < FItems.size() && FItems[static_cast<std::size_t>(Index)].Segment == E.Segment)
    End = FItems[static_cast<std::size_t>(Index)].Offset;
  else
    End = FSegments[static_cast<std::size_t>(E.Segment)]->Size();
}

void TrepPictureCache::AddPicture(TrepPictureView* Picture) {
  if (Picture == nullptr) return;
  const gfx::TGraphic* G = Picture->Picture().Graphic();
  if (G == nullptr) {
    // 0 marks a view with no picture; a stored picture gets Count() + 1, its own 1-based index.
    Picture->ImageIndex = 0;
    return;
  }
  Picture->ImageIndex = Count() + 1;
  G->SaveToStream(NewEntry());
}

void TrepPictureCache::AddPicture(const gfx::TGraphic* aGraphic, int& ImageIndex) {
  // ImageIndex is left as it was when nothing is stored.
  if (aGraphic == nullptr || (aGraphic->Width() == 0 && aGraphic->Height() == 0)) return;
  ImageIndex = Count() + 1;
  aGraphic->SaveToStream(NewEntry());
}

std::string TrepPictureCache::PictureData(int ImageIndex) {
  if (ImageIndex < 1 || ImageIndex > Count()) return {};
  int Seg = 0;
  std::int64_t Start = 0, End = 0;
  Range(ImageIndex, Seg, Start, End);
  std::string Data(static_cast<std::size_t>(End > Start ? End - Start : 0), '\0');
  rt::TStream& S = *FSegments[static_cast<std::size_t>(Seg)];
  S.Seek(Start, rt::soBeginning);
  if (!Data.empty()) S.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  return Data;
}

void TrepPictureCache::GetPicture(TrepPictureView* Picture) {
  if (Picture == nullptr) return;
  if (Picture->ImageIndex < 1 || Picture->ImageIndex > Count()) {
    Picture->Picture().Clear();
    return;
  }
  // The picture's bytes alone, so that a reader that reads to the end stops at its picture.
  rt::TStringStream M(PictureData(Picture->ImageIndex));
  gfx::TDeferredDecodingScope Deferred(FDecoded);
  Picture->LoadPictureFromStream(M, true);
}

void TrepPictureCache::GetPicture(gfx::TGraphic* aGraphic, int ImageIndex) {
  if (aGraphic == nullptr || ImageIndex < 1 || ImageIndex > Count()) return;
  rt::TStringStream M(PictureData(ImageIndex));
  gfx::TDeferredDecodingScope Deferred(FDecoded);
  aGraphic->LoadFromStream(M);
}

void TrepPictureCache::SaveToXML(TrepXMLItem* Item) {
  if (Item == nullptr) return;
  Item->Clear();
  for (int I = 1; I <= Count(); ++I) {
    rt::TStringStream M(PictureData(I));
    const std::string Hex = StreamToHex(M);
    Item->Add("item")->SetText(u"stream=\"" + rt::Utf8ToUtf16(Hex) + u"\"");
  }
}

void TrepPictureCache::LoadFromXML(TrepXMLItem* Item, rt::TStrings* Errors, TrepImagePixelBudget* Budget) {
  // Clearing first makes the first XML item image 1.
  Clear();
  if (Item == nullptr) return;
  for (int I = 0; I < Item->Count(); ++I) {
    const std::string Hex = rt::Utf16ToUtf8(Item->Items(I)->Prop("stream"));
    rt::TMemoryStream Bytes;
    try {
      HexToStream(Hex, Bytes);
    } catch (const rt::EConvertError&) {
      Bytes.SetSize(0);
      if (Errors != nullptr) Errors->Add("Picture " + std::to_string(I + 1) + " of the prepared pages is damaged");
    }
    if (Budget != nullptr && Bytes.Size() > 0 &&
        !Budget->Take(static_cast<const std::uint8_t*>(Bytes.Memory()), static_cast<std::size_t>(Bytes.Size()), Errors))
      Bytes.SetSize(0);
    rt::TStream& S = NewEntry();
    Bytes.Seek(0, rt::soBeginning);
    if (Bytes.Size() > 0) S.CopyFrom(Bytes, Bytes.Size());
  }
}
