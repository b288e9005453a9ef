// Image XObjects: JPEG data as it is, or deflated RGB samples, each with its soft mask where it
// has one.
#include <cstring>
#include <string>

#include "report/pdf/repExportPDF.h"

namespace {

std::string DeflateImage(const std::string& Data) { return DeflateData(Data, 6); }

} // namespace

// Walks the JPEG markers from the start-of-image marker and succeeds only at the first frame
// header with a nonzero width and height and 1, 3 or 4 components. A stray non-marker byte, a
// segment running past the end, or a scan or end-of-image marker before any frame header gives
// false.
bool ReadJPEGInfo(const std::string& D, TJPEGInfo& Info) {
  const auto* P = reinterpret_cast<const std::uint8_t*>(D.data());
  const std::size_t N = D.size();
  if (N < 4 || P[0] != 0xFF || P[1] != 0xD8) return false;
  std::size_t I = 2;
  while (I + 4 <= N) {
    if (P[I] != 0xFF) return false;
    const std::uint8_t M = P[I + 1];
    // Fill bytes of 0xFF before a marker are skipped one at a time.
    if (M == 0xFF) {
      ++I;
      continue;
    }
    // Standalone markers (start of image, restarts, 0x01) carry no length field, so only their two
    // bytes are passed.
    if (M == 0xD8 || (M >= 0xD0 && M <= 0xD7) || M == 0x01) {
      I += 2;
      continue;
    }
    const std::size_t Len = (static_cast<std::size_t>(P[I + 2]) << 8) | P[I + 3];
    // The length counts its own two bytes: a segment of length 16 starting at offset 2 ends where
    // the next marker starts, at offset 20.
    if (Len < 2 || I + 2 + Len > N) return false;
    // An APP14 segment tagged "Adobe" is remembered, because such CMYK data is written inverted.
    if (M == 0xEE && Len >= 7 && std::memcmp(P + I + 4, "Adobe", 5) == 0) Info.Adobe = true;
    // 0xC4, 0xC8 and 0xCC lie in the frame range but are no frame headers.
    const bool SOF = M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC;
    if (SOF) {
      if (Len < 8) return false;
      // A frame header holds the precision, height, width and component count at offsets 4 to 9
      // from its marker.
      Info.Height = (P[I + 5] << 8) | P[I + 6];
      Info.Width = (P[I + 7] << 8) | P[I + 8];
      Info.Components = P[I + 9];
      Info.Precision = P[I + 4];
      Info.Marker = M;
      return Info.Width > 0 && Info.Height > 0 &&
             (Info.Components == 1 || Info.Components == 3 || Info.Components == 4);
    }
    if (M == 0xDA || M == 0xD9) return false;
    I += 2 + Len;
  }
  return false;
}

// For JPEG data, the header's size replaces W and H. The result is -1 when the header is
// unreadable or the size is empty.
int TrepPDFExport::WriteImageXObject(const TrepPDFXObjectHash& Hash, const std::string& Data, bool Jpeg, int W, int H,
                                     const std::string& Mask) {
  TJPEGInfo Info;
  if (Jpeg) {
    if (!ReadJPEGInfo(Data, Info)) return -1;
    W = Info.Width;
    H = Info.Height;
  }
  if (W <= 0 || H <= 0) return -1;
  // A mask must cover the image exactly; a short one is no mask at all.
  const bool Masked = !Mask.empty() && Mask.size() == static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
  return WriteImageStreams(Hash, Jpeg ? Data : DeflateImage(Data), Jpeg, W, H, Info.Components, Info.Adobe,
                           Masked ? DeflateImage(Mask) : std::string());
}

int TrepPDFExport::WriteImageStreams(const TrepPDFXObjectHash& Hash, const std::string& Stream, bool Jpeg, int W,
                                     int H, int Components, bool Adobe, const std::string& PackedMask) {
  // The mask is written first so that its object number is known for the image's /SMask entry.
  int MaskId = 0;
  if (!PackedMask.empty()) {
    MaskId = FPOH.UpdateXRef();
    Line(ObjNumberText(MaskId));
    Line("<<");
    Line("/Type /XObject");
    Line("/Subtype /Image");
    Line("/Width " + std::to_string(W));
    Line("/Height " + std::to_string(H));
    Line("/ColorSpace /DeviceGray");
    Line("/BitsPerComponent 8");
    Raw("/Filter /FlateDecode");
    WriteStreamObject(PackedMask, MaskId, false, false);
  }
  const int Id = FPOH.UpdateXRef();
  const int Index = FPOH.AddXObject(Id, Hash);
  Line(ObjNumberText(Id));
  Line("<<");
  Line("/Type /XObject");
  Line("/Subtype /Image");
  if (Jpeg) {
    Line(Components == 1 ? "/ColorSpace /DeviceGray" : Components == 4 ? "/ColorSpace /DeviceCMYK" : "/ColorSpace /DeviceRGB");
    // The decode array flips each component of the inverted Adobe CMYK samples back.
    if (Components == 4 && Adobe) Line("/Decode [1 0 1 0 1 0 1 0]");
  } else {
    Line("/ColorSpace /DeviceRGB");
  }
  Line("/BitsPerComponent 8");
  Line("/Width " + std::to_string(W));
  Line("/Height " + std::to_string(H));
  if (MaskId != 0) Line("/SMask " + ObjRefText(MaskId));
  Raw(Jpeg ? "/Filter /DCTDecode" : "/Filter /FlateDecode");
  WriteStreamObject(Stream, Id, false, false);
  return Index;
}
