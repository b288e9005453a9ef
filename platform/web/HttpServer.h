#pragma once
// The HTTP/1.1 transport under the web layer. The workers wait for the connections' readiness
// themselves (epoll, one event of a connection at a time): the worker woken reads what has come
// without blocking and moves on; a complete request it runs at once and answers itself, so a request
// never passes from thread to thread. A client that trickles its request therefore costs a socket
// and a buffer, never a worker, and is closed when it has not delivered the whole request within the
// request deadline. What a reply's socket does not take at once is written as the client reads it,
// so a client that reads slowly holds no worker either. While the workers are scarce, a complete
// request of a client that already runs its fair share of the handlers waits for one in its
// client's queue instead (HttpAdmission.h). A thread of its own takes new connections
// and closes late ones, also while every worker is in a handler. Only a few workers per CPU the
// process may run on wait on the connections at once; the others are parked, and one is called in
// for each worker that has been in one handler for a few milliseconds.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rt/Budget.h"
#include "platform/web/HttpParse.h"

namespace web {

// A request body written to a temporary file as it arrived (THttpServerOptions::SpoolBody). The
// file has no name (nothing is left behind after a crash); it is closed, and its bytes given back
// to the disk budget, when the last reference goes.
struct TSpooledBody {
  int Fd = -1;
  std::size_t Size = 0;
  rt::TBudgetHold Disk;
  TSpooledBody() = default;
  TSpooledBody(const TSpooledBody&) = delete;
  TSpooledBody& operator=(const TSpooledBody&) = delete;
  ~TSpooledBody();
};

struct THttpRequest {
  http::TRequestHead Head;
  // Empty when the body was spooled to BodyFile.
  std::string Body;
  std::shared_ptr<TSpooledBody> BodyFile;
  std::string RemoteAddr;
  const std::string& Method() const { return Head.Method; }
  const std::string& Path() const { return Head.Path; }
  // Value of the first header of that lower-case name; empty when there is none.
  const std::string& Header(std::string_view name) const;
};

struct THttpResponse {
  int Status = 200;
  std::string ContentType = "text/plain; charset=utf-8";
  std::string Body;
  // The length a reply to HEAD announces when its Body is left empty (the body a GET would get).
  std::optional<std::size_t> HeadLength;
  std::vector<std::pair<std::string, std::string>> Headers;
  // Closes the connection after this reply.
  bool Close = false;

  void SetContent(std::string body, std::string contentType) {
    Body = std::move(body);
    ContentType = std::move(contentType);
  }
  void AddHeader(std::string name, std::string value) { Headers.emplace_back(std::move(name), std::move(value)); }
};

// A new connection that has not delivered its whole request head within this is closed.
constexpr std::chrono::seconds DefaultHeadTimeout{10};
// A kept-alive connection without a new request is closed after this. Every reply that keeps the
// connection says so (Keep-Alive: timeout=, in whole seconds, never past the limit), so that a
// client closes its idle connection first instead of sending on one the server is closing.
constexpr std::chrono::seconds DefaultIdleTimeout{5};
// Descriptors the process keeps for everything but connections (files, the epolls, workers),
// when the connection cap follows the descriptor limit.
constexpr std::size_t ReservedDescriptors = 512;
// Connections open at once whatever the descriptor limit allows: each costs kernel memory.
constexpr std::size_t MaxConnectionsCeiling = 65536;
// Request bytes held in memory at once: heads and bodies as their bytes arrive (not as a head
// announces them), until the request's handler has finished. When the whole is full, the address
// holding the most, past its fair share of it, has its longest-silent connections cut (503) for a
// newcomer below its share; past an address's own cap its own longest-silent ones go first. A
// request that still does not fit is answered 503 instead of being read.
constexpr std::size_t DefaultMaxBytesInFlight = 128 * 1024 * 1024;
constexpr std::size_t DefaultMaxBytesInFlightPerClient = 8 * 1024 * 1024;

// A spooled body's first bytes wait in memory until THttpServerOptions::AdmitBody has looked at
// them (a page sends the fields naming its session before its file): a body nobody admits gets no
// file and no disk.
constexpr std::size_t FirstBodyAllowance = 64 * 1024;
// A body still arriving at the request deadline is kept while it has come at this rate over the
// last DefaultBodyRateWindow, and has not been silent for DefaultBodySilence: a slow line's upload
// goes through, one that stalls or trickles is cut, however fast it came before.
constexpr std::size_t DefaultMinBodyRate = 32 * 1024;  // bytes per second
constexpr std::chrono::seconds DefaultBodySilence{15};
constexpr std::chrono::seconds DefaultBodyRateWindow{20};
// An upload being received that has had no byte for this long may be cut for another address's
// upload when the disk is full and its address holds past its fair share.
constexpr std::chrono::seconds DefaultSilentUploadAfter{2};

// The bytes of a body over its last rate window, in a few slots (a connection costs a few hundred
// bytes for it, whatever its body).
class TArrivals {
public:
  using Clock = std::chrono::steady_clock;
  void Clear() { FCount = 0; }
  void Arrived(Clock::time_point at, std::size_t bytes, std::chrono::milliseconds window);
  // When a body still arriving is cut: not before `base`; then once the last `window` holds less
  // than rate × window, or once `silence` has passed since the last bytes (rate 0: at `base`).
  Clock::time_point Deadline(Clock::time_point base, std::size_t rate, std::chrono::milliseconds silence,
                             std::chrono::milliseconds window) const;

private:
  static constexpr std::size_t Slots = 10;
  struct TSlot {
    Clock::time_point Start, Last;
    std::size_t Bytes = 0;
  };
  TSlot FSlots[Slots];
  std::size_t FFirst = 0, FCount = 0;
};

// The CPUs the calling thread may run on (threads it starts inherit them).
std::size_t UsableCpus();

// The key under which a client's connections, bytes and sessions are counted: the IPv4 address,
// or the /64 prefix of an IPv6 address (one host holds a whole /64).
std::string ClientKey(const std::string& remoteAddr);

// An address as the server writes it (IPv4 dotted, IPv6 compressed, an IPv4-mapped IPv6 address as
// IPv4; a port or brackets around it dropped); empty when the text is no address.
std::string NormalAddress(std::string_view text);
// Where a request comes from. Only for a connection from a trusted proxy: the last address of the
// X-Forwarded-For values (in the order the headers came) that is not itself a trusted proxy; a
// malformed entry ends the search at the proxy that wrote it. From any other peer the header is
// ignored. `trusted` holds normal addresses (NormalAddress).
std::string ForwardedClient(const std::string& peer, const std::vector<std::string_view>& forwardedFor,
                            const std::vector<std::string>& trusted);

struct THttpServerOptions {
  std::string Host = "0.0.0.0";
  int Port = 0;  // 0: any free port
  // Workers: they read requests, run the handler on complete ones and write the replies. This
  // many at most; those past a few per CPU wait parked until handlers that block or run long call
  // them in.
  std::size_t Threads = 32;
  // Connections open at once (0: the descriptor limit less ReservedDescriptors, at most
  // MaxConnectionsCeiling). At the cap the connection that has been silent longest (waiting for its
  // request, not in a handler or taking a reply) is closed to make room; when there is none, the
  // new connection gets a 503 and is closed.
  std::size_t MaxConnections = 0;
  // Connections from one client (ClientKey); past it a new connection gets a 503 and is closed.
  // A trusted proxy's connections carry many clients and are not capped so.
  std::size_t MaxConnectionsPerClient = 256;
  // Addresses of reverse proxies whose X-Forwarded-For is believed (ForwardedClient): a request
  // through them counts for the client the header names, and its RemoteAddr is that client's.
  std::vector<std::string> TrustedProxies;
  // Request bytes in memory at once, overall and from one client (see DefaultMaxBytesInFlight).
  std::size_t MaxBytesInFlight = DefaultMaxBytesInFlight;
  std::size_t MaxBytesInFlightPerClient = DefaultMaxBytesInFlightPerClient;
  // From a new connection to the end of its request head.
  std::chrono::milliseconds HeadTimeout = DefaultHeadTimeout;
  // From the first byte of a request to its last; a connection that has not delivered the whole
  // request by then is closed, but for a body that keeps arriving (MinBodyRate, BodySilence).
  std::chrono::milliseconds RequestDeadline = std::chrono::seconds(30);
  // Bytes per second (0: none is kept past the deadline).
  std::size_t MinBodyRate = DefaultMinBodyRate;
  std::chrono::milliseconds BodySilence = DefaultBodySilence;
  std::chrono::milliseconds BodyRateWindow = DefaultBodyRateWindow;
  // An upload silent this long may give way to another address's (DefaultSilentUploadAfter).
  std::chrono::milliseconds SilentUploadAfter = DefaultSilentUploadAfter;
  // A kept-alive connection without a new request is closed after this (DefaultIdleTimeout).
  std::chrono::milliseconds IdleTimeout = DefaultIdleTimeout;
  // For the whole of one reply to be taken by the client.
  std::chrono::milliseconds ReplyDeadline = std::chrono::seconds(60);
  // The largest body a request may carry, by its head; a larger one is refused with 413 and the
  // text TooLarge gives, before its body is read.
  std::function<std::size_t(const http::TRequestHead&)> BodyLimit;
  std::function<std::string(const http::TRequestHead&, std::size_t limit)> TooLarge;
  // Bodies this answers true for are written to a temporary file in SpoolDir (empty: the
  // system's temporary folder) as they arrive instead of being held in memory. Each piece is
  // counted against the client's share of rt::TempDiskBudget before it is written; a piece that
  // does not fit has the request refused with 503 and the limit's name.
  std::function<bool(const http::TRequestHead&)> SpoolBody;
  // Looks at a spooled body's first bytes (FirstBodyAllowance, or the whole of a smaller body)
  // before any of it is written: true takes the rest; false refuses it with the reply it wrote
  // into refusal (the connection closes after it). Runs with the transport's lock held: it must
  // be quick.
  std::function<bool(const http::TRequestHead&, std::string_view first, THttpResponse& refusal)> AdmitBody;
  std::string SpoolDir;
  // Default headers of every reply.
  std::vector<std::pair<std::string, std::string>> DefaultHeaders;
  // Runs on a worker with a complete request. An exception becomes a 500 reply.
  std::function<void(const THttpRequest&, THttpResponse&)> Handler;
  std::function<void(const std::string&)> Log;
};

class THttpServer {
public:
  explicit THttpServer(THttpServerOptions options);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Opens the port; returns it. Throws rt::Exception when it cannot be opened.
  int Bind();
  // Starts the workers and the thread that takes new connections.
  void Start();
  // Stops taking connections, closes every connection, and waits for the handlers that run.
  void Stop();
  // Connections open now (for tests and the log).
  std::size_t ConnectionCount() const;
  // The connection cap in force (after Start).
  std::size_t MaxConnections() const;
  // Request bytes held in memory now (see DefaultMaxBytesInFlight).
  std::size_t BytesInFlight() const;
  // Complete requests waiting for a handler now (HttpAdmission.h).
  std::size_t WaitingRequests() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// The status line and headers of a reply, up to the blank line.
std::string FormatHead(const THttpResponse& r, bool headOnly, bool keepAlive,
                       const std::vector<std::pair<std::string, std::string>>& defaultHeaders,
                       std::chrono::milliseconds idle);
// The reply's bytes as they go on the wire (status line, headers, body); a reply that keeps the
// connection says for how long it is kept idle.
std::string FormatResponse(const THttpResponse& r, bool headOnly, bool keepAlive,
                           const std::vector<std::pair<std::string, std::string>>& defaultHeaders,
                           std::chrono::milliseconds idle = DefaultIdleTimeout);

}  // namespace web
