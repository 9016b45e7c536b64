/*
 * Implements MemoryFileSystem as a map of numbered inodes inside one shared State, where each
 * inode keeps its live data and name beside the data and name a power cut would leave. Every
 * public call takes the State's recursive mutex for its whole length, after an optional seeded
 * pause. Mutating calls go through step(), which checks the cut flag and the injected fault and
 * counts the step, and then through stepDone(), which switches the power off once the count
 * reaches cutAfter. File handles hold the State by shared_ptr together with the generation they
 * were opened in. restart() rebuilds the tree from durable names and data and bumps that
 * generation, so every older handle becomes stale.
 */
#include "support/memory_fs.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "base/paths.h"
#include "platform/fs_error.h"

namespace zv::fs {

namespace {

// Created by State's constructor and never removed, so every path walk starts here; real ids
// therefore start at 1.
constexpr uint64_t kRoot = 0;

// Where an entry is: its directory and its name there.
struct Place {
  uint64_t dir = kRoot;
  std::string name;
  bool operator==(const Place&) const = default;
};

struct Inode {
  bool isDir = false;
  // Writes change only data; sync copies it into durableData, and restart copies durableData back.
  Bytes data;         // as the programs see it
  Bytes durableData;  // as a power cut leaves it
  uint32_t perm = 0644;
  Timestamp mtime;
  // Rebuilt by restart from every inode's durablePlace.
  std::map<std::string, uint64_t> children;  // directories: the current entries
  // Reset on removal or while a rename is in progress; the inode stays in the map until restart
  // drops whatever is unreachable.
  std::optional<Place> place;                // current name; none once removed
  std::optional<Place> durablePlace;         // the name a power cut leaves, if any
};

// The path's elements below the file system's root, by the native rules.
std::vector<std::string> elements(const std::string& path) {
  // Splits on the native separator and on '/', dropping empty and "." pieces, so "/a/b" and "a/b"
  // both give {"a", "b"} and the root path gives no elements.
  const std::string cleaned = path::clean(path);
  std::vector<std::string> out;
  std::string piece;
  for (char c : cleaned) {
    if (c == path::separator() || c == '/') {
      if (!piece.empty() && piece != ".") out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty() && piece != ".") out.push_back(std::move(piece));
  return out;
}

}  // namespace

struct MemoryFileSystem::State {
  std::map<uint64_t, Inode> inodes;
  // Starts at 1, so 0 always means the root; createExclusive relies on this to use 0 for "nothing
  // created".
  uint64_t nextId = 1;
  uint64_t generation = 0;  // handles of an earlier generation died with the power
  uint64_t steps = 0;
  // 0 means no cut is armed.
  uint64_t cutAfter = 0;
  bool cut = false;
  // now() adds one before returning, so each stamped mtime is one second later than the one
  // before.
  int64_t clock = 1'600'000'000;
  std::function<std::optional<Error>(std::string_view, const std::string&)> fault;
  // Only reported through parallelCalls(); this file system starts no threads of its own.
  unsigned parallelCalls = 1;
  // Every call holds this for its whole length, so each is atomic as a real one is; it is
  // recursive because removeTree is made of removals.
  std::recursive_mutex mutex;
  // With a seed, each call first waits a moment of a seeded length, outside the mutex, so
  // that the threads of one job meet the file system in ever other orders.
  std::optional<uint64_t> shuffleSeed;
  // Counts shuffle draws so that each call's generator gets a different seed.
  uint64_t calls = 0;

  State() {
    Inode root;
    root.isDir = true;
    root.perm = 0755;
    inodes.emplace(kRoot, std::move(root));
  }

  static Error error(ErrorKind kind, std::string_view op, const std::string& path, std::string_view text) {
    return fileSystemError(kind, op, path, text);
  }
  static Error notFound(std::string_view op, const std::string& path) {
    return error(ErrorKind::NotFound, op, path, "no such file or directory");
  }

  // Every call starts here: a dead machine answers nothing, and a chosen fault fires.
  Status enter(std::string_view op, const std::string& path) {
    // Once the power is off, every call fails with a System error until restart().
    if (cut) return error(ErrorKind::System, op, path, "the power is off");
    if (fault) {
      // Runs before any state changes, so a call that the fault rejects leaves the tree as it was.
      if (auto e = fault(op, path)) return *e;
    }
    return ok();
  }
  // A mutating call: counted, and perhaps the last thing that happens.
  Status step(std::string_view op, const std::string& path) {
    // enter() comes first, so a call that a cut or fault refuses is not counted.
    ZV_TRY(enter(op, path));
    ++steps;
    return ok();
  }
  void stepDone() {
    // Runs after the mutation, so step cutAfter itself still happens. With cutAfter 3, the third
    // step's change is made and then cut is set, and the next call's enter() fails.
    if (cutAfter != 0 && steps >= cutAfter) cut = true;
  }

  // An empty path yields the root. Any element reached through a non-directory gives "not a
  // directory", and a missing one gives NotFound; the last element may be a file.
  Result<uint64_t> find(std::string_view op, const std::string& path) {
    uint64_t at = kRoot;
    for (const std::string& e : elements(path)) {
      Inode& dir = inodes.at(at);
      if (!dir.isDir) return error(ErrorKind::System, op, path, "not a directory");
      auto it = dir.children.find(e);
      if (it == dir.children.end()) return notFound(op, path);
      at = it->second;
    }
    return at;
  }

  // The directory that would hold path, and the name there.
  Result<Place> placeFor(std::string_view op, const std::string& path) {
    std::vector<std::string> parts = elements(path);
    // The root path already exists, so there is no place to create it.
    if (parts.empty()) return error(ErrorKind::Exists, op, path, "file exists");
    Place p;
    p.name = std::move(parts.back());
    parts.pop_back();
    uint64_t at = kRoot;
    for (const std::string& e : parts) {
      Inode& dir = inodes.at(at);
      auto it = dir.children.find(e);
      if (it == dir.children.end()) return notFound(op, path);
      at = it->second;
      // Every element is checked after it is entered, so p.dir is always a directory. Whether
      // p.name is already taken is left to the caller.
      if (!inodes.at(at).isDir) return error(ErrorKind::System, op, path, "not a directory");
    }
    p.dir = at;
    return p;
  }

  // Only the current place is set and durablePlace stays empty, so a new name vanishes on restart
  // unless its directory is synced. Any child of the same name is overwritten, so callers check
  // for one first.
  uint64_t link(const Place& p, Inode inode) {
    const uint64_t id = nextId++;
    inode.place = p;
    inodes.emplace(id, std::move(inode));
    inodes.at(p.dir).children[p.name] = id;
    return id;
  }

  void unlink(uint64_t id) {
    Inode& n = inodes.at(id);
    // Does nothing for an entry that is already unplaced. durablePlace is kept, so a moved entry
    // keeps its old durable name until a sync.
    if (!n.place) return;
    inodes.at(n.place->dir).children.erase(n.place->name);
    n.place.reset();
  }

  // A removal counts as durable at once: the harshest case for a program that removes
  // one thing only once another is safe (as a fault-injection environment keeps deletions
  // while dropping what was created since the last directory sync).
  void removeDurably(uint64_t id) {
    unlink(id);
    inodes.at(id).durablePlace.reset();
  }

  // The journal commits an entry's current name; an older entry that still durably held
  // that name was removed or moved before, so that is committed too.
  void commitPlace(uint64_t id) {
    Inode& n = inodes.at(id);
    if (n.place) {
      for (auto& [otherId, other] : inodes) {
        // Two inodes never durably share a name. If A moved from x to y and B was then created at
        // x, committing B makes B durably x and A durably y, which is A's current place.
        if (otherId != id && other.durablePlace == n.place) other.durablePlace = other.place;
      }
    }
    n.durablePlace = n.place;
  }

  // Covers entries now in dirId and entries that were durably there, so syncing either side of a
  // rename commits it whole. The ids are collected before any commit because commitPlace rewrites
  // other inodes' durablePlace, which the test reads.
  void syncDirectory(uint64_t dirId) {
    std::vector<uint64_t> touched;
    for (auto& [id, n] : inodes) {
      if ((n.place && n.place->dir == dirId) || (n.durablePlace && n.durablePlace->dir == dirId)) {
        touched.push_back(id);
      }
    }
    for (uint64_t id : touched) commitPlace(id);
  }

  FileInfo infoOf(const Inode& n) const {
    FileInfo info;
    info.isDir = n.isDir;
    // Directories report size 0 and carry kModeDir on top of their permission bits.
    info.mode = n.perm | (n.isDir ? kModeDir : 0);
    info.size = n.isDir ? 0 : static_cast<int64_t>(n.data.size());
    info.mtime = n.mtime;
    return info;
  }

  Timestamp now() { return {++clock, 0}; }

  // Called before taking the mutex: gives other threads a chance to come first.
  void shuffle() {
    // The draw is taken under the lock and the call count is bumped there, so one seed yields the
    // same draws in the order calls arrive. The wait itself happens with the lock released.
    uint64_t draw;
    {
      std::lock_guard<std::recursive_mutex> hold(mutex);
      if (!shuffleSeed) return;
      std::mt19937_64 rng(*shuffleSeed ^ (0x9E3779B97F4A7C15ull * ++calls));
      draw = rng();
    }
    // 0 gives no pause, 1 yields the thread, and 2 or 3 sleep for under 200 microseconds.
    switch (draw % 4) {
      case 0: break;
      case 1: std::this_thread::yield(); break;
      default: std::this_thread::sleep_for(std::chrono::microseconds(draw % 200)); break;
    }
  }
};

namespace {

// Holds the file system for one call, after the seeded pause.
std::unique_lock<std::recursive_mutex> enterCall(MemoryFileSystem::State& s) {
  // Pausing before taking the lock keeps other threads from being shut out during the wait.
  s.shuffle();
  return std::unique_lock<std::recursive_mutex>(s.mutex);
}

}  // namespace

namespace {

// An open handle: inode id, position and the generation it was opened in. Its shared_ptr keeps the
// State alive for as long as the handle lives.
class MemoryFile final : public File::Impl {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::State> state, uint64_t id, std::string path, bool writable)
      : state_(std::move(state)), id_(id), generation_(state_->generation), path_(std::move(path)),
        writable_(writable) {}

  bool isOpen() const override { return open_; }

  Result<size_t> read(uint8_t* p, size_t n) override {
    const auto call = enterCall(*state_);
    ZV_ASSIGN_OR_RETURN(Inode * node, live("read"));
    // Reading at or past the end gives endOfStream, not a count of 0; otherwise at most the
    // remaining bytes are copied.
    if (pos_ >= node->data.size()) return Error::endOfStream();
    const size_t got = static_cast<size_t>(std::min<uint64_t>(n, node->data.size() - pos_));
    std::memcpy(p, node->data.data() + pos_, got);
    pos_ += got;
    return got;
  }

  Status write(const uint8_t* p, size_t n) override {
    const auto call = enterCall(*state_);
    ZV_ASSIGN_OR_RETURN(Inode * node, live("write"));
    // A read-only handle is refused before step(), so the refusal is not counted.
    if (!writable_) return MemoryFileSystem::State::error(ErrorKind::System, "write", path_, "bad file descriptor");
    ZV_TRY(state_->step("write", path_));
    // Writing past the end grows data to pos + n. durableData is untouched until sync.
    if (node->data.size() < pos_ + n) node->data.resize(static_cast<size_t>(pos_ + n));
    if (n > 0) std::memcpy(node->data.data() + pos_, p, n);
    pos_ += n;
    node->mtime = state_->now();
    state_->stepDone();
    return ok();
  }

  Status seek(uint64_t offset) override {
    const auto call = enterCall(*state_);
    ZV_TRY(live("seek"));
    // The position is not bounded: past the end, read reports end of stream and write grows the
    // file.
    pos_ = offset;
    return ok();
  }

  Result<uint64_t> size() override {
    const auto call = enterCall(*state_);
    ZV_ASSIGN_OR_RETURN(Inode * node, live("stat"));
    return static_cast<uint64_t>(node->data.size());
  }

  Status sync() override {
    const auto call = enterCall(*state_);
    ZV_ASSIGN_OR_RETURN(Inode * node, live("sync"));
    ZV_TRY(state_->step("sync", path_));
    // Makes only the data durable. A new or renamed name still needs its directory synced.
    node->durableData = node->data;
    state_->stepDone();
    return ok();
  }

  Status close() override {
    const auto call = enterCall(*state_);
    ZV_TRY(live("close"));
    // Not a step. Afterwards every call on this handle fails with "bad file descriptor", including
    // a second close.
    open_ = false;
    return ok();
  }

 private:
  Result<Inode*> live(std::string_view op) {
    // Checks run in a fixed order: closed first, then cut and fault in enter(), then a generation
    // older than the last restart.
    if (!open_) return MemoryFileSystem::State::error(ErrorKind::System, op, path_, "bad file descriptor");
    ZV_TRY(state_->enter(op, path_));
    if (generation_ != state_->generation) {
      return MemoryFileSystem::State::error(ErrorKind::System, op, path_, "stale file handle");
    }
    return &state_->inodes.at(id_);
  }

  std::shared_ptr<MemoryFileSystem::State> state_;
  uint64_t id_;
  uint64_t generation_;
  std::string path_;
  bool writable_;
  bool open_ = true;
  uint64_t pos_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {}
MemoryFileSystem::~MemoryFileSystem() = default;

Result<FileInfo> MemoryFileSystem::lstat(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->enter("lstat", path));
  // Not a step; an empty path reports the root.
  ZV_ASSIGN_OR_RETURN(uint64_t id, state_->find("lstat", path));
  return state_->infoOf(state_->inodes.at(id));
}

Result<std::vector<DirEntry>> MemoryFileSystem::listDir(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->enter("open", path));
  ZV_ASSIGN_OR_RETURN(uint64_t id, state_->find("open", path));
  const Inode& dir = state_->inodes.at(id);
  if (!dir.isDir) return State::error(ErrorKind::System, "open", path, "not a directory");
  std::vector<DirEntry> entries;
  // The entries come out in name order, because children is a std::map.
  for (const auto& [name, child] : dir.children) entries.push_back({name, state_->infoOf(state_->inodes.at(child))});
  return entries;
}

Result<File> MemoryFileSystem::openRead(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->enter("open", path));
  ZV_ASSIGN_OR_RETURN(uint64_t id, state_->find("open", path));
  if (state_->inodes.at(id).isDir) return State::error(ErrorKind::System, "open", path, "is a directory");
  return File(std::make_unique<MemoryFile>(state_, id, path, false));
}

Result<File> MemoryFileSystem::createExclusive(const std::string& path, uint32_t perm) {
  const auto call = enterCall(*state_);
  // The step is counted before the lookup, so a failed creation still counts and may be the one
  // after which the power goes off; stepDone runs before any error is returned.
  ZV_TRY(state_->step("open", path));
  auto place = state_->placeFor("open", path);
  uint64_t id = 0;
  if (place && state_->inodes.at(place->dir).children.count(place->name) == 0) {
    Inode n;
    n.perm = perm & kPermMask;
    n.mtime = state_->now();
    id = state_->link(*place, std::move(n));
  }
  state_->stepDone();
  if (!place) return place.error();
  // id is still 0 when the name was taken, and 0 is never a created id.
  if (id == 0) return State::error(ErrorKind::Exists, "open", path, "file exists");
  return File(std::make_unique<MemoryFile>(state_, id, path, true));
}

Result<File> MemoryFileSystem::createTruncate(const std::string& path, uint32_t perm) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->step("open", path));
  auto place = state_->placeFor("open", path);
  Result<File> out = place ? Result<File>(File()) : Result<File>(place.error());
  if (place) {
    Inode& dir = state_->inodes.at(place->dir);
    auto it = dir.children.find(place->name);
    uint64_t id;
    if (it == dir.children.end()) {
      Inode n;
      n.perm = perm & kPermMask;
      n.mtime = state_->now();
      id = state_->link(*place, std::move(n));
    } else {
      id = it->second;
      // An existing inode keeps its identity, mode and durableData, so a cut before any sync
      // brings the old contents back.
      state_->inodes.at(id).data.clear();
    }
    // A directory in the way is reported as one only after the step is counted.
    if (state_->inodes.at(id).isDir) {
      out = State::error(ErrorKind::System, "open", path, "is a directory");
    } else {
      out = File(std::make_unique<MemoryFile>(state_, id, path, true));
    }
  }
  state_->stepDone();
  return out;
}

Status MemoryFileSystem::makeDirs(const std::string& path, uint32_t perm) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->enter("mkdir", path));
  uint64_t at = kRoot;
  std::string sofar;
  // Existing elements are passed without a step. Each new directory is a step of its own, so a cut
  // can leave part of the chain, and the new directories are durable only once their parent is
  // synced.
  for (const std::string& e : elements(path)) {
    // Grown in place: a crafted name may hold thousands of elements.
    if (!sofar.empty()) sofar += path::separator();
    sofar += e;
    Inode& dir = state_->inodes.at(at);
    auto it = dir.children.find(e);
    if (it != dir.children.end()) {
      at = it->second;
      // An existing non-directory is reported under the path prefix reached so far.
      if (!state_->inodes.at(at).isDir) return State::error(ErrorKind::System, "mkdir", sofar, "not a directory");
      continue;
    }
    ZV_TRY(state_->step("mkdir", sofar));
    Inode n;
    n.isDir = true;
    n.perm = perm & kPermMask;
    n.mtime = state_->now();
    at = state_->link({at, e}, std::move(n));
    state_->stepDone();
  }
  return ok();
}

Status MemoryFileSystem::setPermissions(const std::string& path, uint32_t perm) {
  const auto call = enterCall(*state_);
  // Counted as a step even when the path is missing.
  ZV_TRY(state_->step("chmod", path));
  auto id = state_->find("chmod", path);
  if (id) state_->inodes.at(*id).perm = perm & kPermMask;
  state_->stepDone();
  if (!id) return id.error();
  return ok();
}

Status MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  const auto call = enterCall(*state_);
  // The fault callback and every error see this combined "from to" text as the path.
  const std::string display = from + " " + to;
  ZV_TRY(state_->step("rename", display));
  Status result = [&]() -> Status {
    ZV_ASSIGN_OR_RETURN(uint64_t id, state_->find("rename", from));
    ZV_ASSIGN_OR_RETURN(Place target, state_->placeFor("rename", to));
    // The target name must be free; an existing one gives Exists instead of being replaced.
    if (state_->inodes.at(target.dir).children.count(target.name)) {
      return State::error(ErrorKind::Exists, "rename", display, "file exists");
    }
    // A directory cannot move into itself.
    for (uint64_t at = target.dir; at != kRoot; at = state_->inodes.at(at).place->dir) {
      if (at == id) return State::error(ErrorKind::System, "rename", display, "invalid argument");
    }
    // durablePlace is left alone, so after a cut the entry is at its old name unless a sync
    // committed the new one.
    state_->unlink(id);
    state_->inodes.at(id).place = target;
    state_->inodes.at(target.dir).children[target.name] = id;
    return ok();
  }();
  state_->stepDone();
  return result;
}

Status MemoryFileSystem::removeFile(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->step("remove", path));
  Status result = [&]() -> Status {
    ZV_ASSIGN_OR_RETURN(uint64_t id, state_->find("remove", path));
    if (state_->inodes.at(id).isDir) return State::error(ErrorKind::System, "remove", path, "is a directory");
    state_->removeDurably(id);
    return ok();
  }();
  state_->stepDone();
  return result;
}

Status MemoryFileSystem::removeDir(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->step("remove", path));
  Status result = [&]() -> Status {
    ZV_ASSIGN_OR_RETURN(uint64_t id, state_->find("remove", path));
    const Inode& n = state_->inodes.at(id);
    if (!n.isDir) return State::error(ErrorKind::System, "remove", path, "not a directory");
    if (!n.children.empty()) return State::error(ErrorKind::System, "remove", path, "directory not empty");
    // Checked after emptiness, so a root that still has children reports "directory not empty".
    if (id == kRoot) return State::error(ErrorKind::System, "remove", path, "device or resource busy");
    state_->removeDurably(id);
    return ok();
  }();
  state_->stepDone();
  return result;
}

Status MemoryFileSystem::removeTree(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->enter("remove", path));
  auto top = state_->find("remove", path);
  // A missing tree counts as removed. The walk itself is not a step; each removal below is one.
  if (!top) return top.error().is(ErrorKind::NotFound) ? ok() : Status(top.error());
  // One removal per step, deepest first, like the real one.
  std::vector<std::string> order;
  // Depth-first, each directory is listed before its contents, so the reversed order removes
  // children first. For d holding a and b the order is d, d/b, d/a, and the removals go d/a, d/b,
  // d.
  std::vector<std::string> stack{path::clean(path)};
  while (!stack.empty()) {
    std::string at = std::move(stack.back());
    stack.pop_back();
    order.push_back(at);
    auto id = state_->find("remove", at);
    if (!id) continue;
    for (const auto& [name, child] : state_->inodes.at(*id).children) stack.push_back(path::join(at, name));
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    auto id = state_->find("remove", *it);
    if (!id) continue;
    // Goes through the public calls, which take the recursive mutex again and pause again. Each
    // removal is a step the fault sees by its own path, and the first failure stops the walk with
    // the rest left in place.
    ZV_TRY(state_->inodes.at(*id).isDir ? removeDir(*it) : removeFile(*it));
  }
  return ok();
}

Status MemoryFileSystem::checkDeletable(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->enter("open", path));
  // Only checks that the path exists; not a step.
  ZV_TRY(state_->find("open", path));
  return ok();
}

Status MemoryFileSystem::setTimes(const std::string& path, Timestamp mtime) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->step("chtimes", path));
  auto id = state_->find("chtimes", path);
  if (id) state_->inodes.at(*id).mtime = mtime;
  state_->stepDone();
  if (!id) return id.error();
  return ok();
}

// Nothing to hide here; not a step.
void MemoryFileSystem::hideFile(const std::string&) {}

Status MemoryFileSystem::syncDir(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->step("sync", path));
  auto id = state_->find("sync", path);
  // Commits the names in that directory only; file data needs a file sync.
  if (id) state_->syncDirectory(*id);
  state_->stepDone();
  if (!id) return id.error();
  return ok();
}

Status MemoryFileSystem::syncFiles(const std::string& root, const std::vector<std::string_view>& files) {
  const auto call = enterCall(*state_);
  // One step for the whole call. A missing file fails it after earlier files' data became durable
  // but before any directory is synced.
  ZV_TRY(state_->step("sync", root));
  Status result = [&]() -> Status {
    for (std::string_view file : files) {
      // Listed files are given with '/' relative to root.
      ZV_ASSIGN_OR_RETURN(uint64_t id, state_->find("sync", path::join(root, path::fromSlash(file))));
      Inode& n = state_->inodes.at(id);
      n.durableData = n.data;
    }
    ZV_ASSIGN_OR_RETURN(uint64_t top, state_->find("sync", root));
    std::vector<uint64_t> dirs{top};
    while (!dirs.empty()) {
      const uint64_t at = dirs.back();
      dirs.pop_back();
      // Every directory under root, root included, has its names committed.
      state_->syncDirectory(at);
      for (const auto& [name, child] : state_->inodes.at(at).children) {
        if (state_->inodes.at(child).isDir) dirs.push_back(child);
      }
    }
    return ok();
  }();
  state_->stepDone();
  return result;
}

Result<std::string> MemoryFileSystem::absolutePath(const std::string& path) {
  const auto call = enterCall(*state_);
  ZV_TRY(state_->enter("abs", path));
  // Every path here counts as absolute, so only cleaning is applied.
  return path::clean(path);
}

void MemoryFileSystem::putFile(const std::string& path, std::string_view data, uint32_t perm, Timestamp mtime) {
  // Never calls enter(), step() or stepDone(), so it works while the power is off or a fault is
  // set, and it is never counted.
  const auto call = enterCall(*state_);
  uint64_t at = kRoot;
  std::vector<std::string> parts = elements(path);
  const std::string name = parts.back();
  parts.pop_back();
  for (const std::string& e : parts) {
    Inode& dir = state_->inodes.at(at);
    auto it = dir.children.find(e);
    if (it != dir.children.end()) {
      at = it->second;
      continue;
    }
    Inode n;
    n.isDir = true;
    n.perm = 0755;
    at = state_->link({at, e}, std::move(n));
    // Missing parents are created 0755 and made durable at once, like the file itself.
    state_->commitPlace(at);
  }
  Inode n;
  n.data.assign(data.begin(), data.end());
  n.durableData = n.data;
  n.perm = perm & kPermMask;
  n.mtime = mtime;
  const uint64_t id = state_->link({at, name}, std::move(n));
  state_->commitPlace(id);
}

void MemoryFileSystem::syncAll() {
  const auto call = enterCall(*state_);
  // Not a step, and cut or fault cannot stop it.
  for (auto& [id, n] : state_->inodes) {
    n.durableData = n.data;
    state_->commitPlace(id);
  }
}

uint64_t MemoryFileSystem::steps() const {
  // Takes the lock without the seeded pause, so reading the counter does not disturb the order of
  // calls.
  std::lock_guard<std::recursive_mutex> hold(state_->mutex);
  return state_->steps;
}

void MemoryFileSystem::cutPowerAfter(uint64_t n) {
  std::lock_guard<std::recursive_mutex> hold(state_->mutex);
  state_->cutAfter = n;
}

bool MemoryFileSystem::powerCut() const {
  std::lock_guard<std::recursive_mutex> hold(state_->mutex);
  return state_->cut;
}

void MemoryFileSystem::runThreaded(unsigned parallelCalls, std::optional<uint64_t> shuffleSeed) {
  std::lock_guard<std::recursive_mutex> hold(state_->mutex);
  // Never below 1.
  state_->parallelCalls = std::max(1u, parallelCalls);
  state_->shuffleSeed = shuffleSeed;
}

unsigned MemoryFileSystem::parallelCalls() const {
  std::lock_guard<std::recursive_mutex> hold(state_->mutex);
  return state_->parallelCalls;
}

void MemoryFileSystem::failWhen(std::function<std::optional<Error>(std::string_view, const std::string&)> fault) {
  const auto call = enterCall(*state_);
  // Replaces any earlier fault; an empty function turns the faults off, because enter() tests it
  // first.
  state_->fault = std::move(fault);
}

void MemoryFileSystem::restart() {
  const auto call = enterCall(*state_);
  State& s = *state_;
  // Data and names go back to their durable values. Children are cleared so they can be rebuilt
  // from durable names; mtime and permissions are kept.
  for (auto& [id, n] : s.inodes) {
    n.data = n.durableData;
    n.place = n.durablePlace;
    n.children.clear();
  }
  for (auto& [id, n] : s.inodes) {
    // The root has no place and is skipped.
    if (id != kRoot && n.place) s.inodes.at(n.place->dir).children[n.place->name] = id;
  }
  // What no durable name reaches from the root is gone.
  std::set<uint64_t> reached{kRoot};
  std::vector<uint64_t> todo{kRoot};
  while (!todo.empty()) {
    const uint64_t at = todo.back();
    todo.pop_back();
    for (const auto& [name, child] : s.inodes.at(at).children) {
      if (reached.insert(child).second) todo.push_back(child);
    }
  }
  for (auto it = s.inodes.begin(); it != s.inodes.end();) {
    it = reached.count(it->first) ? std::next(it) : s.inodes.erase(it);
  }
  // Handles opened before now go stale. The power is back on and no new cut is armed; the step
  // count carries on.
  ++s.generation;
  s.cut = false;
  s.cutAfter = 0;
}

}  // namespace zv::fs
