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
  const std::string id = NewRandomToken();
  const bool waiting = Waiting(item);
  TIWApplication* owner = item.Owner;
  if (!waiting) item.Shared = std::make_shared<const std::string>(std::exchange(item.Entry.Bytes, {}));
  const std::uintmax_t size = item.Entry.Size;
  // Built here, linked in under the lock.
  auto node = NodeOf<TItems>(id, std::move(item));
  auto ownerLink = NodeOf<TOrder>(std::uint64_t{0}, id);
  auto waitingLink = waiting ? NodeOf<TOrder>(std::uint64_t{0}, id) : TOrder::node_type{};
  TDropped dropped;
  TRegistry& r = Registry();
  {
    std::lock_guard<std::mutex> lk(r.Lock);
    const std::uint64_t serial = r.NextSerial++;
    node.mapped().Serial = serial;
    ownerLink.key() = serial;
    if (waiting) {
      r.Bytes += size;
      waitingLink.key() = serial;
      r.Waiting.insert(std::move(waitingLink));
    }
    TOrder& mine = r.ByOwner[owner];
    mine.insert(std::move(ownerLink));
    r.Items.insert(std::move(node));
    while (waiting) {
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
    while (r.Bytes > r.Limits.Bytes && !r.Waiting.empty()) {
      const auto it = r.Items.find(r.Waiting.begin()->second);
      if (it == r.Items.end()) break;
      Drop(r, it, dropped);
    }
  }
  return TIWAppCache::UrlPrefix + id;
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
  std::lock_guard<std::mutex> lk(Registry().Lock);
  auto it = Registry().Items.find(id);
  if (it == Registry().Items.end()) return std::nullopt;
  TEntry e;
  e.ContentType = it->second.Entry.ContentType;
  e.Disposition = it->second.Entry.Disposition;
  e.Reusable = it->second.Entry.Reusable;
  e.Size = it->second.Entry.Size;
  return e;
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

void TIWAppCache::Remove(const std::string& url) {
  rt::TMemoryAccountScope Uncounted(nullptr);
  const std::string prefix = UrlPrefix;
  if (url.compare(0, prefix.size(), prefix) != 0) return;
  const std::string id = url.substr(prefix.size());
  TDropped dropped;
  std::lock_guard<std::mutex> lk(Registry().Lock);
  auto it = Registry().Items.find(id);
  if (it == Registry().Items.end()) return;
  Drop(Registry(), it, dropped);
}

std::optional<TIWAppCache::TEntry> TIWAppCache::Take(const std::string& id) {
  TItem item;
  {
    TDropped dropped;
    TItems::node_type node;
    {
      std::lock_guard<std::mutex> lk(Registry().Lock);
      auto it = Registry().Items.find(id);
      if (it == Registry().Items.end()) return std::nullopt;
      if (it->second.Entry.Reusable) {
        // A copy of the picture, made outside the lock.
        item.Entry.ContentType = it->second.Entry.ContentType;
        item.Entry.Disposition = it->second.Entry.Disposition;
        item.Entry.Reusable = true;
        item.Entry.Size = it->second.Entry.Size;
        item.Shared = it->second.Shared;
      } else {
        Registry().Bytes -= std::min(Registry().Bytes, it->second.Entry.Size);
        node = Erase(Registry(), it, dropped);
      }
    }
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
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> lk(r.Lock);
  // Each drop takes the owner's oldest link, until none is left (the last takes its entry).
  for (auto mine = r.ByOwner.find(owner); mine != r.ByOwner.end(); mine = r.ByOwner.find(owner)) {
    const auto it = r.Items.find(mine->second.begin()->second);
    if (it == r.Items.end()) {
      dropped.Links.push_back(mine->second.extract(mine->second.begin()));
      if (mine->second.empty()) r.ByOwner.erase(mine);
      continue;
    }
    Drop(r, it, dropped);
  }
}

}  // namespace web
