/*
 * Drives the HTTP request-head parser, the head-end search and the form decoders with crafted
 * inputs, and checks what each returns. A refused head must come back with its status and a
 * non-empty error text, while status 0 means accepted and fills the TRequestHead. The form tests
 * compare decoded TFormField lists with expected names and values. Multipart decoding through a
 * TBodySource that hands out small, overwritten windows must match decoding the same body held in
 * memory.
 */
#include "platform/web/HttpParse.h"

#include <gtest/gtest.h>

using namespace web::http;

namespace {

// Appends the blank line that ends a head, so each case gives only the request line and its
// fields.
std::string Head(const std::string& lines) { return lines + "\r\n\r\n"; }

}  // namespace

TEST(HttpParse, RequestHeadsThatAreRefusedGetTheirStatus) {
  // Pairs a label, printed on failure, with the head and the status it must be refused with.
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"one word", Head("GET"), 400},
      {"extra blank", Head("GET  / HTTP/1.1"), 400},
      {"absolute target", Head("GET http://x/ HTTP/1.1"), 400},
      {"control byte in target", Head("GET /a\x01 HTTP/1.1"), 400},
      {"NUL after decoding", Head("GET /a%00b HTTP/1.1"), 400},
      {"bad method", Head("G(T / HTTP/1.1"), 400},
      {"other version", Head("GET / HTTP/2.0"), 505},
      {"no version", Head("GET / XYZ"), 400},
      {"header without colon", Head("GET / HTTP/1.1\r\nHost x"), 400},
      {"blank before colon", Head("GET / HTTP/1.1\r\nHost : x"), 400},
      {"folded header", Head("GET / HTTP/1.1\r\nA: b\r\n c"), 400},
      {"length not a number", Head("POST / HTTP/1.1\r\nContent-Length: 1e3"), 400},
      {"negative length", Head("POST / HTTP/1.1\r\nContent-Length: -1"), 400},
      {"huge length", Head("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999"), 400},
      {"two lengths", Head("POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6"), 400},
      {"chunked", Head("POST / HTTP/1.1\r\nTransfer-Encoding: chunked"), 501},
      {"too large", Head("GET / HTTP/1.1\r\nCookie: " + std::string(MaxHeadBytes, 'a')), 431},
  };
  // Each refusal must also leave an explanation in error, not only a status.
  for (const auto& c : cases) {
    TRequestHead head;
    std::string error;
    EXPECT_EQ(ParseRequestHead(c.head, head, error), c.status) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The loop runs i from 0 to MaxHeaderFields inclusive, so it adds MaxHeaderFields + 1 fields,
  // one past the limit, each small enough to stay under MaxHeadBytes.
  std::string many = "GET / HTTP/1.1";
  for (std::size_t i = 0; i <= MaxHeaderFields; ++i) many += "\r\nX-" + std::to_string(i) + ": 1";
  TRequestHead head;
  std::string error;
  EXPECT_EQ(ParseRequestHead(Head(many), head, error), 431) << "too many fields";
}

// A 1.1 request needs exactly one Host field; a second one is refused even on 1.0, with the name
// matched case-insensitively. An empty Host value is accepted, and 1.0 needs none.
TEST(HttpParse, Http11RequestWithoutHostIsRefused) {
  struct Case {
    const char* head;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nAccept: */*", 400},
      {"POST /event HTTP/1.1\r\nContent-Length: 0", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b", 400},
      {"GET / HTTP/1.0\r\nHost: a\r\nhost: a", 400},
      {"GET / HTTP/1.1\r\nhost: 127.0.0.1:8885", 0},
      {"GET / HTTP/1.1\r\nHost:", 0},
      {"GET / HTTP/1.0", 0},
  };
  for (const auto& c : cases) {
    TRequestHead head;
    std::string error;
    EXPECT_EQ(ParseRequestHead(Head(c.head), head, error), c.status) << c.head;
    // The error text is set exactly when the status is non-zero.
    EXPECT_EQ(error.empty(), c.status == 0) << c.head;
  }
}

TEST(HttpParse, RequestHeadFieldsAndConnectionRules) {
  TRequestHead h;
  std::string error;
  // The head opens with a stray CRLF, ends its lines with bare LF, repeats an equal Content-Length
  // and writes names and values in mixed case; all of this is accepted.
  ASSERT_EQ(ParseRequestHead("\r\nPOST /files/%2e%2e/a%20b.png?x=%41&y HTTP/1.1\nHost: a\nCOOKIE:  a=%3B; b=c \n"
                             "Content-Length: 12\nContent-Length: 12\nExpect: 100-Continue\n\n",
                             h, error),
            0)
      << error;
  EXPECT_EQ(h.Method, "POST");
  // %2e%2e decodes to ".." and %20 to a blank, while the query is kept undecoded.
  EXPECT_EQ(h.Path, "/files/../a b.png") << "the path is decoded; its checks are the file server's";
  EXPECT_EQ(h.Query, "x=%41&y");
  // The lookup takes a lowercase name although the wire said COOKIE; the value loses its leading
  // and trailing blanks but keeps %3B as sent.
  ASSERT_NE(h.Find("cookie"), nullptr);
  EXPECT_EQ(*h.Find("cookie"), "a=%3B; b=c") << "header values keep their wire text";
  EXPECT_EQ(h.ContentLength, 12u);
  // The Expect value is matched without regard to case.
  EXPECT_TRUE(h.ExpectContinue);
  // With no Connection field, an HTTP/1.1 request defaults to keep-alive.
  EXPECT_TRUE(h.KeepAlive);

  struct Case {
    const char* head;
    bool keepAlive;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: close", false},
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: TE, Close", false},
      {"GET / HTTP/1.0", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive", true},
  };
  // h is reused from the parse above, so each parse must set KeepAlive afresh. Connection is read
  // as a token list ("TE, Close" still closes), and 1.0 stays open only when it asks for
  // keep-alive.
  for (const auto& c : cases) {
    ASSERT_EQ(ParseRequestHead(Head(c.head), h, error), 0) << c.head;
    EXPECT_EQ(h.KeepAlive, c.keepAlive) << c.head;
  }
}

TEST(HttpParse, HeadEndIsFoundAcrossReadsFromWhereTheLastSearchStopped) {
  const std::string full = "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody";
  std::size_t from = 0;
  std::size_t found = std::string::npos;
  // The head arrives a byte at a time, as from a slow client.
  for (std::size_t n = 1; n <= full.size() && found == std::string::npos; ++n) {
    // Given the text so far and where to resume, FindHeadEnd returns the offset just past the
    // blank line, or npos.
    found = FindHeadEnd(std::string_view(full).substr(0, n), from);
    // The next search restarts three bytes back, because the four-byte terminator may begin in
    // bytes already searched.
    from = n > 3 ? n - 3 : 0;
  }
  // The head is 23 bytes, the terminator 4, so the body starts at 27, which is full.size() - 4.
  EXPECT_EQ(found, full.size() - 4);
  // Bare LF line ends count too: 14 + 1 + 4 + 1 + 1 = 21, the whole string.
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.1\nA: b\n\n"), 21u);
  // One CRLF after the last field is not yet a blank line.
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.1\r\nA: b\r\n"), std::string::npos);
}

TEST(HttpParse, UrlEncodedBodies) {
  std::vector<TFormField> f;
  std::string error;
  // '+' becomes a blank and %2B a plus; the empty pair between "&&" is dropped; "b" without '='
  // gets an empty value. Broken escapes (%zz, %4) stay literal, names are decoded too ("d%3D"
  // gives "d="), and %C3%98 yields its two bytes. That makes five fields.
  ASSERT_TRUE(DecodeUrlEncoded("a=1+2%2B3&&b&c=%zz%4&d%3D=%C3%98&e=", f, error));
  ASSERT_EQ(f.size(), 5u);
  const std::pair<const char*, const char*> want[] = {
      {"a", "1 2+3"}, {"b", ""}, {"c", "%zz%4"}, {"d=", "\xC3\x98"}, {"e", ""}};
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].Name, want[i].first);
    EXPECT_EQ(f[i].Value, want[i].second);
  }
  std::string many;
  // MaxFormFields + 1 pairs; the trailing '&' adds no field.
  for (std::size_t i = 0; i <= MaxFormFields; ++i) many += "x=1&";
  f.clear();
  EXPECT_FALSE(DecodeUrlEncoded(many, f, error));
  EXPECT_EQ(error, "The form has too many fields");
}

TEST(HttpParse, MultipartBodies) {
  // The preamble before the first delimiter is skipped, the boundary is quoted in the content
  // type, one Content-Disposition is lowercase, and the filename holds escaped quotes and a
  // semicolon.
  const std::string body =
      "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"s\"\r\n\r\ntok\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\";c.kvs\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nline1\r\n--XyZnot-yet\r\n\r\n--XyZ--\r\n";
  std::vector<TFormField> f;
  std::string error;
  // DecodeForm chooses multipart from the content type and strips the boundary's quotes.
  ASSERT_TRUE(DecodeForm("multipart/form-data; boundary=\"XyZ\"", body, f, error)) << error;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Name, "s");
  EXPECT_EQ(f[0].Value, "tok");
  EXPECT_FALSE(f[0].IsFile);
  EXPECT_EQ(f[1].Name, "file");
  EXPECT_TRUE(f[1].IsFile);
  EXPECT_EQ(f[1].FileName, "a \"b\";c.kvs");
  EXPECT_EQ(f[1].ContentType, "application/octet-stream");
  // The CRLF just before "--XyZ--" belongs to the delimiter, so the value keeps the one before it;
  // "--XyZnot-yet" is not a delimiter.
  EXPECT_EQ(f[1].Value, "line1\r\n--XyZnot-yet\r\n") << "a delimiter counts only at a line start and in full";

  struct Case {
    const char* what;
    std::string body;
  } bad[] = {
      {"no delimiter", "abc"},
      {"no closing delimiter", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1"},
      {"part without a name", "--XyZ\r\nContent-Disposition: form-data\r\n\r\n1\r\n--XyZ--"},
      {"not form-data", "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--XyZ--"},
      {"unfinished part head", "--XyZ\r\nContent-Disposition: form-data; name=\"a\""},
      {"junk after delimiter", "--XyZjunk\r\n\r\n--XyZ--"},
  };
  for (const auto& c : bad) {
    f.clear();
    // DecodeMultipart takes the bare boundary, without a content type.
    EXPECT_FALSE(DecodeMultipart(c.body, "XyZ", f, error)) << c.what;
  }
  std::string many;
  // Each part has an empty value: its head ends at the blank line, and the next CRLF leads the
  // following delimiter.
  for (std::size_t i = 0; i <= MaxFormFields; ++i) many += "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n";
  f.clear();
  EXPECT_FALSE(DecodeMultipart(many + "--XyZ--", "XyZ", f, error));
  EXPECT_EQ(error, "The form has too many fields");
}

namespace {

// A body shown no more than asked for, through a buffer each read overwrites, as a file is read.
class TPieceSource : public TBodySource {
public:
  explicit TPieceSource(std::string body) : FBody(std::move(body)) {}
  std::size_t Size() const override { return FBody.size(); }
  // Returns at most want bytes from pos, and nothing past the end. The view points into FBuf,
  // which the next call replaces, so a decoder cannot keep a view across reads.
  std::string_view At(std::size_t pos, std::size_t want) override {
    FBuf = pos < FBody.size() ? FBody.substr(pos, want) : std::string();
    ++Reads;
    return FBuf;
  }
  // Counts calls to At, so the caller can see the body was read piece by piece.
  int Reads = 0;

private:
  std::string FBody, FBuf;
};

}  // namespace

TEST(HttpParse, MultipartBodiesReadInPiecesDecodeAsInMemory) {
  // A file part around the reader's window (1 MiB): its closing delimiter falls across the window's
  // end at each of its bytes in turn.
  const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"s\"\r\n\r\ntok\r\n"
                           "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n";
  const std::string tail = "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"e\"\r\n\r\nupload\r\n--XyZ--\r\n";
  for (std::size_t cut = 0; cut < 12; ++cut) {
    // Head and filler together are (1 << 20) - cut bytes, so the tail's leading CRLF starts cut
    // bytes before the 1 MiB mark. For cut = 0 it starts exactly at the mark, and for cut = 3
    // three of its bytes come before it.
    const std::string body = head + std::string((1u << 20) - head.size() - cut, 'x') + tail;
    std::vector<TFormField> inMemory, inPieces;
    std::string error;
    // With true as the last argument, the file part keeps an empty Value and is located by Offset
    // and Size (see the checks below).
    ASSERT_TRUE(DecodeMultipart(body, "XyZ", inMemory, error, true)) << error;
    TPieceSource source(body);
    // Decoding the same bytes through the source must give equal names, values, offsets and sizes.
    ASSERT_TRUE(DecodeMultipart(source, "XyZ", inPieces, error, true)) << cut << ": " << error;
    ASSERT_EQ(inPieces.size(), 3u) << cut;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(inPieces[i].Name, inMemory[i].Name) << cut;
      EXPECT_EQ(inPieces[i].Value, inMemory[i].Value) << cut;
      EXPECT_EQ(inPieces[i].Offset, inMemory[i].Offset) << cut;
      EXPECT_EQ(inPieces[i].Size, inMemory[i].Size) << cut;
    }
    EXPECT_TRUE(inPieces[1].Value.empty()) << "the file stays where it is";
    // More than three reads shows the source was not taken in one piece.
    EXPECT_GT(source.Reads, 3) << "read a window at a time";
  }
  // What is kept in memory of the other fields is bounded.
  const std::string fields = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string(100, 'a') +
                             "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n" + std::string(100, 'b') +
                             "\r\n--XyZ--\r\n";
  std::vector<TFormField> f;
  std::string error;
  TPieceSource source(fields);
  // The two field values total 200 bytes: a limit of 150 refuses the form, and a limit of 200
  // accepts it.
  EXPECT_FALSE(DecodeMultipart(source, "XyZ", f, error, true, 150));
  EXPECT_EQ(error, "The form's fields are too large");
  f.clear();
  TPieceSource again(fields);
  EXPECT_TRUE(DecodeMultipart(again, "XyZ", f, error, true, 200)) << error;
}

TEST(HttpParse, FormBodiesByContentType) {
  struct Case {
    const char* type;
    bool ok;
  } cases[] = {
      {"application/x-www-form-urlencoded;charset=UTF-8", true},
      {"multipart/form-data", false},
      {"multipart/form-data; boundary=", false},
      {"multipart/form-data; boundary=" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"text/plain", false},
  };
  for (const auto& c : cases) {
    std::vector<TFormField> f;
    std::string error;
    // Parameters after the urlencoded type are ignored. Multipart with a missing, empty or
    // overlong boundary is refused, and so is an unknown type.
    EXPECT_EQ(DecodeForm(c.type, "a=1", f, error), c.ok) << c.type;
  }
  std::vector<TFormField> f;
  std::string error;
  // The empty content type is accepted here because the body is empty too.
  EXPECT_TRUE(DecodeForm("", "", f, error)) << "an empty body needs no content type";
  // The type and parameter names match without regard to case, and parameters before the boundary
  // are skipped.
  EXPECT_EQ(MultipartBoundary("Multipart/Form-Data; charset=x; BOUNDARY=abc"), "abc");
}
