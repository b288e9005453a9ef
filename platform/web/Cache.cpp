#include "platform/web/Cache.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rt/SysUtils.h"
#include "platform/rt/TempFolders.h"
#include "platform/rt/WorkAccount.h"
#include "platform/web/Html.h"

namespace web {

namespace {

struct TItem {
  TIWApplication* Owner = nullptr;
  std::string File;  // empty: Bytes hold the content
  TIWAppCache::TEntry Entry;
  // A session picture's content, shared with the copies handed out: copied outside the lock.
  std::shared_ptr<const std::string> Shared;
  std::uint64_t Serial = 0;  // order of adding
};

using TItems = std::map<std::string, TItem>;
using TOrder = std::map<std::uint64_t, std::string>;

// Every session's items, under one lock. A burst of sessions adds and serves pictures all at once,
// so what is done under the lock is kept to linking in what was built outside it and unlinking
// what is freed outside it: no content is copied, no list walked, nothing allocated or freed but
// a new owner's entry in ByOwner.
struct TRegistry {
  std::mutex Lock;
  TItems Items;
  // The addresses of each owner's items by order of adding: a session's end, and its own caps,
  // look at its own items only (thousands of sessions hold items at once).
  std::unordered_map<TIWApplication*, TOrder> ByOwner;
  // The files waiting to be fetched, oldest first: the first to go past the total bytes.
  TOrder Waiting;
  std::uint64_t NextSerial = 1;
  std::uintmax_t Bytes = 0;
  TIWAppCache::TLimits Limits;
  // The process's temporary folder, under its own lock (made again with a file system's calls).
  std::mutex FolderLock;
  std::string Folder;
  // The process's folder goes with it, also when files of ended sessions are still in it.
  ~TRegistry() {
    std::error_code ec;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ec);
  }
};

TRegistry& Registry() {
  static TRegistry r;
  return r;
}

// Session pictures, which count against no cap here, in registries of their own by owner: a
// burst of new sessions, each adding its toolbar's pictures, then meets a sixteenth of the others
// at each lock. A picture's address says its registry (its first hex digit).
constexpr int PictureShards = 16;
constexpr const char* HexDigits = "0123456789abcdef";
TRegistry& Pictures(int shard) {
  static TRegistry r[PictureShards];
  return r[shard];
}
int ShardOf(TIWApplication* owner) {
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(owner);
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<int>(h >> 60);
}
// The picture registry an address would be in; -1 for none (not one of ours).
int ShardOfId(const std::string& id) {
  if (id.empty()) return -1;
  const char* at = std::strchr(HexDigits, id[0]);
  return at == nullptr || *at == '\0' ? -1 : static_cast<int>(at - HexDigits);
}

// A file waiting to be fetched once, as opposed to a session picture.
bool Waiting(const TItem& i) { return !i.Entry.Reusable; }

// What leaves the registry, freed (and its files deleted) once its lock is let go.
struct TDropped {
  std::vector<TItems::node_type> Items;
  std::vector<TOrder::node_type> Links;
  std::vector<std::string> Files;
  TDropped() {
    Items.reserve(4);
    Links.reserve(8);
    Files.reserve(4);
  }
  ~TDropped() {
    for (const auto& f : Files) std::remove(f.c_str());
  }
};

// Takes an item out of the registry (the registry's lock is held); it is freed with Out.
TItems::node_type Erase(TRegistry& r, TItems::iterator it, TDropped& out) {
  if (auto owner = r.ByOwner.find(it->second.Owner); owner != r.ByOwner.end()) {
    if (auto link = owner->second.find(it->second.Serial); link != owner->second.end())
      out.Links.push_back(owner->second.extract(link));
    if (owner->second.empty()) r.ByOwner.erase(owner);
  }
  if (auto link = r.Waiting.find(it->second.Serial); link != r.Waiting.end()) out.Links.push_back(r.Waiting.extract(link));
  return r.Items.extract(it);
}

// Takes an item out; its file, if any, joins the files to delete. The registry's lock is held.
void Drop(TRegistry& r, TItems::iterator it, TDropped& out) {
  if (Waiting(it->second)) r.Bytes -= std::min(r.Bytes, it->second.Entry.Size);
  if (!it->second.File.empty()) out.Files.push_back(it->second.File);
  out.Items.push_back(Erase(r, it, out));
}

// A map's entry made outside the registry's lock, linked in under it.
template <class Map, class Key, class Value>
typename Map::node_type NodeOf(Key key, Value value) {
  Map one;
  one.emplace(std::move(key), std::move(value));
  return one.extract(one.begin());
}

// An item made ready to be added, outside the registry's lock: its entry and links built.
struct TNew {
  std::string Id;
  bool Waiting = false;
  TIWApplication* Owner = nullptr;
  std::uintmax_t Size = 0;
  TItems::node_type Node;
  TOrder::node_type OwnerLink, WaitingLink;
};

TNew Prepare(TItem item) {
  TNew n;
  n.Id = NewRandomToken();
  n.Waiting = Waiting(item);
  n.Owner = item.Owner;
  if (!n.Waiting) n.Id[0] = HexDigits[ShardOf(n.Owner)];
  if (!n.Waiting && !item.Shared) item.Shared = std::make_shared<const std::string>(std::exchange(item.Entry.Bytes, {}));
  n.Size = item.Entry.Size;
  n.Node = NodeOf<TItems>(n.Id, std::move(item));
  n.OwnerLink = NodeOf<TOrder>(std::uint64_t{0}, n.Id);
  if (n.Waiting) n.WaitingLink = NodeOf<TOrder>(std::uint64_t{0}, n.Id);
  return n;
}

// Links in an item made ready (the registry's lock is held) and keeps the owner's count: its
// oldest files waiting beyond it go.
void Link(TRegistry& r, TNew& n, TDropped& dropped) {
  const std::uint64_t serial = r.NextSerial++;
  n.Node.mapped().Serial = serial;
  n.OwnerLink.key() = serial;
  if (n.Waiting) {
    r.Bytes += n.Size;
    n.WaitingLink.key() = serial;
    r.Waiting.insert(std::move(n.WaitingLink));
  }
  TOrder& mine = r.ByOwner[n.Owner];
  mine.insert(std::move(n.OwnerLink));
  r.Items.insert(std::move(n.Node));
  while (n.Waiting) {
    // The owner's files waiting to be fetched beyond its count go, oldest first.
    std::size_t count = 0;
    auto oldest = r.Items.end();
    for (const auto& [s, key] : mine)
      if (auto it = r.Items.find(key); it != r.Items.end() && Waiting(it->second)) {
        if (count++ == 0) oldest = it;
      }
    if (count <= r.Limits.FilesPerSession) break;
    Drop(r, oldest, dropped);
  }
}

// Past the total bytes the oldest files waiting go (the registry's lock is held).
void KeepTotal(TRegistry& r, TDropped& dropped) {
  while (r.Bytes > r.Limits.Bytes && !r.Waiting.empty()) {
    const auto it = r.Items.find(r.Waiting.begin()->second);
    if (it == r.Items.end()) break;
    Drop(r, it, dropped);
  }
}

// Adds the item and keeps the caps: the owner's oldest beyond its count, then the oldest of all
// beyond the total bytes. Returns the address.
std::string Add(TItem item) {
  // A file waiting to be fetched is the session's, whatever work made it: its bytes leave that
  // work's memory count (copied once, outside it) and the table's own memory is nobody's.
  if (rt::CurrentMemoryAccount() != nullptr && !item.Entry.Bytes.empty()) {
    std::string Own;
    {
      rt::TMemoryAccountScope Uncounted(nullptr);
      Own.assign(item.Entry.Bytes);
    }
    item.Entry.Bytes.swap(Own);
  }
  rt::TMemoryAccountScope Uncounted(nullptr);
  TNew n = Prepare(std::move(item));
  TDropped dropped;
  TRegistry& r = n.Waiting ? Registry() : Pictures(ShardOf(n.Owner));
  {
    std::lock_guard<std::mutex> lk(r.Lock);
    Link(r, n, dropped);
    KeepTotal(r, dropped);
  }
  return TIWAppCache::UrlPrefix + n.Id;
}

std::string TempParent() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Made on first use, and again when a cleaner of the temporary directory removed it meanwhile.
std::string Folder() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.FolderLock);
  std::error_code ec;
  if (r.Folder.empty() || !std::filesystem::is_directory(r.Folder, ec)) {
    const std::string made = rt::MakeProcessTempFolder(TempParent(), TIWAppCache::FolderPrefix);
    if (made.empty())
      throw rt::EFOpenError("The server cannot write its temporary files: no folder can be made in " + TempParent() +
                            " (" + std::strerror(errno) + ")");
    r.Folder = made;
  }
  return r.Folder;
}

}  // namespace

std::size_t TIWAppCache::SweepAbandonedFolders() { return rt::SweepProcessTempFolders(TempParent(), FolderPrefix); }

std::string TIWAppCache::NewTempFileName() { return Folder() + "/" + NewRandomToken().substr(0, 32) + ".tmp"; }

std::string TIWAppCache::AddFileToCache(TIWApplication* owner, const std::string& fileName, TCacheType,
                                        const std::string& contentType, const std::string& disposition) {
  TItem item;
  item.Owner = owner;
  item.File = fileName;
  item.Entry.ContentType = contentType;
  item.Entry.Disposition = disposition;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
  item.Entry.Size = ec ? 0 : size;
  return Add(std::move(item));
}

std::string TIWAppCache::AddBytes(TIWApplication* owner, std::string bytes, std::string contentType,
                                  std::string disposition) {
  TItem item;
  item.Owner = owner;
  item.Entry = {std::move(bytes), std::move(contentType), std::move(disposition)};
  item.Entry.Size = item.Entry.Bytes.size();
  return Add(std::move(item));
}

std::optional<TIWAppCache::TEntry> TIWAppCache::Peek(const std::string& id) {
  const int shard = ShardOfId(id);
  for (TRegistry* r : {shard < 0 ? nullptr : &Pictures(shard), &Registry()}) {
    if (r == nullptr) continue;
    std::lock_guard<std::mutex> lk(r->Lock);
    auto it = r->Items.find(id);
    if (it == r->Items.end()) continue;
    TEntry e;
    e.ContentType = it->second.Entry.ContentType;
    e.Disposition = it->second.Entry.Disposition;
    e.Reusable = it->second.Entry.Reusable;
    e.Size = it->second.Entry.Size;
    return e;
  }
  return std::nullopt;
}

TIWAppCache::TLimits TIWAppCache::SetLimits(TLimits limits) {
  std::lock_guard<std::mutex> lk(Registry().Lock);
  return std::exchange(Registry().Limits, limits);
}

std::string TIWAppCache::AddSessionBytes(TIWApplication* owner, std::string bytes, std::string contentType) {
  TItem item;
  item.Owner = owner;
  item.Entry.Bytes = std::move(bytes);
  item.Entry.ContentType = std::move(contentType);
  item.Entry.Reusable = true;
  item.Entry.Size = item.Entry.Bytes.size();
  return Add(std::move(item));
}

std::vector<std::string> TIWAppCache::AddSessionPictures(TIWApplication* owner,
                                                         const std::vector<std::shared_ptr<const std::string>>& pictures,
                                                         const std::string& contentType) {
  rt::TMemoryAccountScope Uncounted(nullptr);
  std::vector<TNew> made;
  made.reserve(pictures.size());
  for (const auto& picture : pictures) {
    TItem item;
    item.Owner = owner;
    item.Entry.ContentType = contentType;
    item.Entry.Reusable = true;
    item.Entry.Size = picture ? picture->size() : 0;
    item.Shared = picture ? picture : std::make_shared<const std::string>();
    made.push_back(Prepare(std::move(item)));
  }
  std::vector<std::string> urls;
  urls.reserve(made.size());
  for (const TNew& n : made) urls.push_back(UrlPrefix + n.Id);
  TDropped dropped;
  TRegistry& r = Pictures(ShardOf(owner));
  {
    std::lock_guard<std::mutex> lk(r.Lock);
    for (TNew& n : made) Link(r, n, dropped);
  }
  return urls;
}

void TIWAppCache::RemoveAll(const std::vector<std::string>& urls) {
  rt::TMemoryAccountScope Uncounted(nullptr);
  const std::string prefix = UrlPrefix;
  std::vector<std::string> ids;
  ids.reserve(urls.size());
  for (const std::string& url : urls)
    if (url.compare(0, prefix.size(), prefix) == 0) ids.push_back(url.substr(prefix.size()));
  TDropped dropped;
  dropped.Items.reserve(ids.size());
  dropped.Links.reserve(2 * ids.size());
  // Each registry's lock taken once: the pictures' by their registries (one, for one owner's),
  // then the files' for the rest.
  std::vector<std::string> rest;
  std::stable_sort(ids.begin(), ids.end(),
                   [](const std::string& a, const std::string& b) { return ShardOfId(a) < ShardOfId(b); });
  for (std::size_t i = 0; i < ids.size();) {
    const int shard = ShardOfId(ids[i]);
    std::size_t j = i;
    while (j < ids.size() && ShardOfId(ids[j]) == shard) ++j;
    if (shard < 0) {
      rest.insert(rest.end(), ids.begin() + i, ids.begin() + j);
    } else {
      TRegistry& r = Pictures(shard);
      std::lock_guard<std::mutex> lk(r.Lock);
      for (std::size_t k = i; k < j; ++k)
        if (auto it = r.Items.find(ids[k]); it != r.Items.end()) Drop(r, it, dropped);
        else rest.push_back(ids[k]);
    }
    i = j;
  }
  if (rest.empty()) return;
  std::lock_guard<std::mutex> lk(Registry().Lock);
  for (const std::string& id : rest)
    if (auto it = Registry().Items.find(id); it != Registry().Items.end()) Drop(Registry(), it, dropped);
}

void TIWAppCache::Remove(const std::string& url) {
  rt::TMemoryAccountScope Uncounted(nullptr);
  const std::string prefix = UrlPrefix;
  if (url.compare(0, prefix.size(), prefix) != 0) return;
  const std::string id = url.substr(prefix.size());
  TDropped dropped;
  const int shard = ShardOfId(id);
  for (TRegistry* r : {shard < 0 ? nullptr : &Pictures(shard), &Registry()}) {
    if (r == nullptr) continue;
    std::lock_guard<std::mutex> lk(r->Lock);
    if (auto it = r->Items.find(id); it != r->Items.end()) {
      Drop(*r, it, dropped);
      return;
    }
  }
}

std::optional<TIWAppCache::TEntry> TIWAppCache::Take(const std::string& id) {
  TItem item;
  {
    TDropped dropped;
    TItems::node_type node;
    bool found = false;
    const int shard = ShardOfId(id);
    for (TRegistry* r : {shard < 0 ? nullptr : &Pictures(shard), &Registry()}) {
      if (r == nullptr || found) continue;
      std::lock_guard<std::mutex> lk(r->Lock);
      auto it = r->Items.find(id);
      if (it == r->Items.end()) continue;
      found = true;
      if (it->second.Entry.Reusable) {
        // A copy of the picture, made outside the lock.
        item.Entry.ContentType = it->second.Entry.ContentType;
        item.Entry.Disposition = it->second.Entry.Disposition;
        item.Entry.Reusable = true;
        item.Entry.Size = it->second.Entry.Size;
        item.Shared = it->second.Shared;
      } else {
        r->Bytes -= std::min(r->Bytes, it->second.Entry.Size);
        node = Erase(*r, it, dropped);
      }
    }
    if (!found) return std::nullopt;
    if (item.Shared) {
      item.Entry.Bytes = *item.Shared;
      return std::move(item.Entry);
    }
    item = std::move(node.mapped());
  }
  if (!item.File.empty()) {
    std::ifstream in(item.File, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    item.Entry.Bytes = ss.str();
    item.Entry.Size = item.Entry.Bytes.size();
    in.close();
    std::remove(item.File.c_str());
  }
  return std::move(item.Entry);
}

void TIWAppCache::ReleaseOwner(TIWApplication* owner) {
  TDropped dropped;
  for (TRegistry* r : {&Pictures(ShardOf(owner)), &Registry()}) {
    std::lock_guard<std::mutex> lk(r->Lock);
    // Each drop takes the owner's oldest link, until none is left (the last takes its entry).
    for (auto mine = r->ByOwner.find(owner); mine != r->ByOwner.end(); mine = r->ByOwner.find(owner)) {
      const auto it = r->Items.find(mine->second.begin()->second);
      if (it == r->Items.end()) {
        dropped.Links.push_back(mine->second.extract(mine->second.begin()));
        if (mine->second.empty()) r->ByOwner.erase(mine);
        continue;
      }
      Drop(*r, it, dropped);
    }
  }
}

}  // namespace web
