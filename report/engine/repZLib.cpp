/*
 * Wraps zlib behind the runtime's stream classes so that report data can be compressed and
 * unpacked. TZCompressionStream keeps a 64 KiB output buffer. Each Write feeds the bytes to
 * deflate, and each buffer that fills is written to the destination at the position the stream
 * remembers. Finish drains deflate and frees its state. Inflation comes in three forms:
 * InflateBuffer grows one buffer toward a cap, InflateStream works a piece at a time and checks
 * the cap before each write, and InflatePrefix stops quietly at whatever it gets. Negative zlib
 * codes become exceptions through CCheck and DCheck, carrying ZLibMessage's text.
 */
#include "report/engine/repZLib.h"

#include <algorithm>

namespace {

// The zlib the program was written for; zlib accepts any build of the same major version and
// refuses one whose stream record differs.
const char* const ZLibVersion = "1.2.1";

// Text for the exceptions raised by CCheck and DCheck. A code that is not listed falls to the
// default, so -7 becomes "zlib error -7".
std::string ZLibMessage(int Code) {
  switch (Code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "zlib error " + std::to_string(Code);
  }
}

// zlib reports failures as negative codes, so only those raise. Positive results such as
// Z_STREAM_END pass through, which lets callers test them in a loop condition as Finish does.
int CCheck(int Code) {
  if (Code < 0) throw EZCompressionError(ZLibMessage(Code));
  return Code;
}

int DCheck(int Code) {
  if (Code < 0) throw EZDecompressionError(ZLibMessage(Code));
  return Code;
}

// zcDefault, and any value that is not listed, maps to Z_DEFAULT_COMPRESSION, which lets zlib
// choose its own default level.
int ZLevel(TZCompressionLevel Level) {
  switch (Level) {
    case zcNone: return 0;
    case zcFastest: return 1;
    case zcMax: return 9;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

// Shared by the stream operations a compressing stream cannot perform: Read, SetSize, Size, and
// every Seek except asking for the current position.
[[noreturn]] void InvalidOperation() { throw EZCompressionError("Invalid ZStream operation!"); }

} // namespace

// Records where the destination stood at creation. Compressed bytes are written from there on, and
// FStreamPos moves forward after each buffer is written.
TCustomZStream::TCustomZStream(rt::TStream& Stream)
    : FStream(Stream), FStreamPos(Stream.Position()), FBuffer(BufferSize) {}

// ---------------------------------------------------------------------------------------------
// TZCompressionStream

TZCompressionStream::TZCompressionStream(rt::TStream& Dest, TZCompressionLevel CompressionLevel)
    : TCustomZStream(Dest) {
  // deflate writes into FBuffer until it is full. Write and Finish then empty it to FStream and
  // point next_out at its start again.
  FZStream.next_out = FBuffer.data();
  FZStream.avail_out = BufferSize;
  CCheck(deflateInit_(&FZStream, ZLevel(CompressionLevel), ZLibVersion, static_cast<int>(sizeof(z_stream))));
}

// Finish sets FFinished first thing, so an explicit Finish followed by destruction ends the zlib
// stream only once.
TZCompressionStream::~TZCompressionStream() {
  if (FFinished) return;
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; callers that need to know call Finish themselves.
  }
}

// Another user of the destination stream may have moved it between writes. Sync puts it back where
// the last compressed buffer ended.
void TZCompressionStream::Sync() {
  if (FStream.Position() != FStreamPos) FStream.SetPosition(FStreamPos);
}

std::int64_t TZCompressionStream::Read(void*, std::int64_t) { InvalidOperation(); }

std::int64_t TZCompressionStream::Write(const void* Buffer, std::int64_t Count) {
  if (FFinished) InvalidOperation();
  // next_in is set once for the whole call. deflate advances it itself, and the loop below only
  // refills avail_in.
  FZStream.next_in = static_cast<Bytef*>(const_cast<void*>(Buffer));
  Sync();
  std::int64_t Left = Count;
  while (Left > 0 || FZStream.avail_in > 0) {
    if (FZStream.avail_in == 0) {
      // avail_in is a 32-bit count, so a large Count is fed in pieces of at most 1 GiB. For
      // example, a 3 GiB write takes three pieces.
      const uInt Chunk = static_cast<uInt>(std::min<std::int64_t>(Left, 1 << 30));
      FZStream.avail_in = Chunk;
      Left -= Chunk;
    }
    // With Z_NO_FLUSH, deflate may hold input back internally. Output appears only when its
    // internal state decides, so a small write may produce no output at all.
    CCheck(deflate(&FZStream, Z_NO_FLUSH));
    if (FZStream.avail_out == 0) {
      // Only a completely full buffer is written here. A partly filled buffer waits for later
      // writes or for Finish.
      FStream.WriteBuffer(FBuffer.data(), BufferSize);
      FZStream.next_out = FBuffer.data();
      FZStream.avail_out = BufferSize;
      // The new end of the compressed data is where the next Sync will put the destination stream
      // back.
      FStreamPos = FStream.Position();
      Progress();
    }
  }
  return Count;
}

std::int64_t TZCompressionStream::Seek(std::int64_t Offset, rt::TSeekOrigin Origin) {
  // Answers the question "where am I" with the number of uncompressed bytes accepted so far, so
  // code that reads Position still works.
  if (Offset == 0 && Origin == rt::soCurrent) return static_cast<std::int64_t>(FZStream.total_in);
  InvalidOperation();
}

void TZCompressionStream::SetSize(std::int64_t) { InvalidOperation(); }

std::int64_t TZCompressionStream::Size() { InvalidOperation(); }

// Marks the stream finished before any work. If deflate fails, the stream still will not try again
// in the destructor, and the catch releases zlib's state before re-raising.
void TZCompressionStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  try {
    FZStream.next_in = nullptr;
    FZStream.avail_in = 0;
    Sync();
    // deflate with Z_FINISH returns Z_OK while its output buffer fills up, and Z_STREAM_END once
    // everything is out. Each full round is written before deflate is called again.
    while (CCheck(deflate(&FZStream, Z_FINISH)) != Z_STREAM_END) {
      FStream.WriteBuffer(FBuffer.data(), static_cast<std::int64_t>(BufferSize - FZStream.avail_out));
      FZStream.next_out = FBuffer.data();
      FZStream.avail_out = BufferSize;
    }
    // Writes the last, partly filled buffer, if it holds anything.
    if (FZStream.avail_out < BufferSize)
      FStream.WriteBuffer(FBuffer.data(), static_cast<std::int64_t>(BufferSize - FZStream.avail_out));
  } catch (...) {
    deflateEnd(&FZStream);
    throw;
  }
  deflateEnd(&FZStream);
}

// Uses zlib's own running totals. For example, 1000 bytes in and 250 out gives 75. Data that grows
// under compression gives a negative rate.
float TZCompressionStream::CompressionRate() const {
  if (FZStream.total_in == 0) return 0;
  return static_cast<float>((1.0 - static_cast<double>(FZStream.total_out) / FZStream.total_in) * 100.0);
}

// ---------------------------------------------------------------------------------------------

void InflateBuffer(const void* InBuf, std::int64_t InBytes, std::int64_t OutEstimate,
                   std::vector<unsigned char>& OutBuf, std::int64_t MaxOutBytes) {
  // The input length must fit zlib's 32-bit avail_in, so a larger or negative length is refused
  // before any work.
  if (InBytes < 0 || InBytes > static_cast<std::int64_t>(UINT32_MAX)) throw EZDecompressionError("buffer error");
  // The output buffer and total_out also have to fit 32 bits, so the cap is limited to that range.
  // A negative cap becomes 0.
  MaxOutBytes = std::clamp<std::int64_t>(MaxOutBytes, 0, UINT32_MAX);
  // A multiple of 256 (at least 256, so that even empty input gets a buffer to fail in).
  const std::int64_t Step = std::max<std::int64_t>((InBytes + 255) & ~std::int64_t(255), 256);
  // For example, 1000 input bytes give a Step of 1024. Without an estimate the first buffer is
  // 1024 bytes, or the cap if that is smaller.
  std::int64_t OutBytes = std::min(OutEstimate > 0 ? OutEstimate : Step, MaxOutBytes);
  OutBuf.clear();
  OutBuf.resize(static_cast<std::size_t>(OutBytes));
  // The zero-initialised z_stream leaves zalloc and zfree null, so zlib uses its default
  // allocator.
  z_stream Z{};
  Z.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  Z.avail_in = static_cast<uInt>(InBytes);
  Z.next_out = OutBuf.data();
  Z.avail_out = static_cast<uInt>(OutBytes);
  // Initialisation happens outside the try block. If it fails there is no state to end, and OutBuf
  // keeps its first allocation.
  DCheck(inflateInit_(&Z, ZLibVersion, static_cast<int>(sizeof(z_stream))));
  try {
    for (;;) {
      // DCheck raises on every negative code, including Z_BUF_ERROR for data that stops before its
      // end. The codes that reach the next lines are therefore Z_OK, Z_STREAM_END and Z_NEED_DICT.
      const int Code = DCheck(inflate(&Z, Z_NO_FLUSH));
      // Z_STREAM_END can arrive with room still left in OutBuf. The final resize trims that room
      // away.
      if (Code == Z_STREAM_END) break;
      // Z_NEED_DICT: nobody here holds a preset dictionary, and asking again changes nothing.
      if (Code != Z_OK) throw EZDecompressionError("data error: the stream needs a preset dictionary");
      // Z_OK means progress; without room to fill, the next call says Z_BUF_ERROR (cut-off data).
      if (Z.avail_out > 0) continue;
      // The buffer is full and already at the cap. More output would pass the cap, so the
      // inflation stops with the limit error.
      if (OutBytes >= MaxOutBytes)
        throw EZInflateLimitError("data error: the data inflates to more than " +
                                  std::to_string(MaxOutBytes) + " bytes");
      // Growth is linear in Step and never passes the cap. For example, a cap of 3000 and a Step
      // of 1024 give buffer sizes 1024, 2048, 3000.
      const std::int64_t Grow = std::min(Step, MaxOutBytes - OutBytes);
      OutBytes += Grow;
      OutBuf.resize(static_cast<std::size_t>(OutBytes));
      // resize may move the vector's storage, so next_out is recomputed from the new start.
      // total_out is exactly the number of bytes already placed in OutBuf.
      Z.next_out = OutBuf.data() + Z.total_out;
      Z.avail_out = static_cast<uInt>(Grow);
    }
  } catch (...) {
    inflateEnd(&Z);
    // On failure, OutBuf is released as well as cleared, so a large partial result is not kept in
    // memory.
    OutBuf.clear();
    OutBuf.shrink_to_fit();
    throw;
  }
  inflateEnd(&Z);
  // Leaves OutBuf holding exactly the inflated bytes.
  OutBuf.resize(Z.total_out);
}

void CompressStream(rt::TStream& Source, rt::TStream& Dest, TZCompressionLevel CompressionLevel) {
  TZCompressionStream Z(Dest, CompressionLevel);
  Source.SetPosition(0);
  std::vector<unsigned char> Buf(65536);
  for (;;) {
    // Copies Source in 64 KiB pieces. The loop ends on the first read that returns 0 or less.
    const std::int64_t N = Source.Read(Buf.data(), static_cast<std::int64_t>(Buf.size()));
    if (N <= 0) break;
    Z.Write(Buf.data(), N);
  }
  // Called explicitly so that a failure while flushing is raised here. The destructor would
  // discard such a failure.
  Z.Finish();
}

// For example, the bytes 0x78 0x9C pass both tests: the low nibble is 8, and 0x789C is 30876,
// which is 31 × 996.
bool StartsZLibStream(rt::TStream& Source) {
  const std::int64_t Start = Source.Position();
  unsigned char Head[2] = {0, 0};
  const std::int64_t Got = Source.Read(Head, 2);
  // The position is restored even when fewer than two bytes could be read.
  Source.SetPosition(Start);
  // Deflate's method byte and a header check that is a multiple of 31.
  return Got == 2 && (Head[0] & 0x0F) == 8 && ((Head[0] << 8) | Head[1]) % 31 == 0;
}

void InflateStream(rt::TStream& Source, rt::TStream& Dest, std::int64_t MaxOutBytes) {
  constexpr std::size_t Chunk = 65536;
  std::vector<unsigned char> In(Chunk), Out(Chunk);
  z_stream Z{};
  DCheck(inflateInit_(&Z, ZLibVersion, static_cast<int>(sizeof(z_stream))));
  std::int64_t Written = 0;
  bool Eof = false;
  try {
    for (;;) {
      // More input is read only when zlib has used up the last piece. After the source runs dry,
      // avail_in stays 0.
      if (Z.avail_in == 0 && !Eof) {
        const std::int64_t N = Source.Read(In.data(), static_cast<std::int64_t>(In.size()));
        Eof = N <= 0;
        Z.next_in = In.data();
        Z.avail_in = Eof ? 0 : static_cast<uInt>(N);
      }
      Z.next_out = Out.data();
      Z.avail_out = static_cast<uInt>(Out.size());
      // The output buffer starts empty on every round, so Got below is exactly what this call
      // produced.
      const int Code = inflate(&Z, Z_NO_FLUSH);
      // No progress with all the input given: the data is cut off.
      if (Code == Z_BUF_ERROR && Eof) throw EZDecompressionError("data error: the data ends before its stream does");
      // Z_BUF_ERROR only means that no progress was possible this round. It counts as an error
      // only when no more input can come, which the line above handles.
      if (Code != Z_BUF_ERROR) DCheck(Code);
      if (Code == Z_NEED_DICT) throw EZDecompressionError("data error: the stream needs a preset dictionary");
      const std::int64_t Got = static_cast<std::int64_t>(Out.size() - Z.avail_out);
      // The cap is checked before writing, so Dest never receives a byte beyond MaxOutBytes. For
      // example, with a cap of 100000, a round that would bring the total to 131072 raises and
      // writes nothing more.
      if (Written + Got > MaxOutBytes)
        throw EZInflateLimitError("data error: the data inflates to more than " + std::to_string(MaxOutBytes) +
                                  " bytes");
      if (Got > 0) Dest.WriteBuffer(Out.data(), Got);
      Written += Got;
      if (Code == Z_STREAM_END) break;
    }
  } catch (...) {
    inflateEnd(&Z);
    throw;
  }
  inflateEnd(&Z);
}

// Best effort, with no exceptions. Any result from inflate other than Z_OK ends the loop: the end
// of the stream, damaged data or a dictionary request. The bytes produced up to that point are
// kept.
std::string InflatePrefix(const void* InBuf, std::int64_t InBytes, std::size_t Bytes) {
  if (InBytes <= 0 || Bytes == 0) return {};
  std::string Out(Bytes, '\0');
  z_stream Z{};
  if (inflateInit_(&Z, ZLibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK) return {};
  Z.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  // Only the first 4 GiB of input are handed to zlib. That is far more than a short prefix needs.
  Z.avail_in = static_cast<uInt>(std::min<std::int64_t>(InBytes, UINT32_MAX));
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = static_cast<uInt>(Bytes);
  while (Z.avail_out > 0) {
    const int Code = inflate(&Z, Z_NO_FLUSH);
    // When no progress is possible, inflate returns Z_BUF_ERROR rather than Z_OK, so this loop
    // cannot spin without progress.
    if (Code != Z_OK) break;
  }
  // Damaged data that is detected before the first byte comes out leaves an empty string.
  Out.resize(Z.total_out);
  inflateEnd(&Z);
  return Out;
}
