/*
 * Keeps grids, and the facts found about files, for the whole process behind one mutex. A request
 * takes grids with find and hands back the new ones, with the keys it used, through publish, which
 * alone sets the order of recency. Grids are dropped from the least recently used end once their
 * bytes exceed the largest budget registered, but one still held outside the cache stays, so the
 * total can exceed the budget until a later trim.
 */
#include "context/grid_cache.hpp"

#include <functional>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>

#include "common/fork_guard.hpp"
#include "context/formats_source.hpp"

namespace metoz::context {

// Each step multiplies first and then applies the exclusive or, so the order of the parts matters.
// Keys that collide are still told apart by their equality.
std::size_t GridKeyHash::operator()(const GridKey &key) const {
  const FileIdentityHash file_hash;
  std::size_t h = static_cast<std::size_t>(key.kind) * 31u + static_cast<std::size_t>(key.param);
  h = h * 131u + static_cast<std::size_t>(key.month);
  h = h * 1000003u ^ file_hash(key.file);
  h = h * 1000003u ^ file_hash(key.onto);
  h = h * 1000003u ^ file_hash(key.correction);
  h = h * 1000003u ^ std::hash<std::string>{}(key.correction_name);
  h = h * 1000003u ^ static_cast<std::size_t>(key.step);
  h = h * 1000003u ^ static_cast<std::size_t>(key.source_id ^ key.generation * 0x9e3779b97f4a7c15u);
  return h * 1000003u ^ std::hash<std::string>{}(key.variable);
}

namespace cache {
namespace {

constexpr std::size_t kDefaultBudget = std::size_t{1} << 30;
// Facts are a few bytes a file; the bound only keeps a process that names
// ever new files from growing without end.
constexpr std::size_t kMaxFacts = 65536;

// The size is kept as counted at publication, so that removal subtracts exactly what was added.
struct Entry {
  GridKey key;
  GridPtr grid;
  std::size_t bytes;
};

struct Cache {
  std::mutex mutex;
  std::list<Entry> lru;  // most recently used first
  std::unordered_map<GridKey, std::list<Entry>::iterator, GridKeyHash> index;
  std::size_t bytes = 0;
  std::multiset<std::size_t> budgets;
  std::unordered_map<FileIdentity, FileFacts, FileIdentityHash> facts;

  // The largest budget rules: with 100 and 300 registered the limit is 300, and it falls to 100
  // when the 300 is removed.
  std::size_t budget() const { return budgets.empty() ? kDefaultBudget : *budgets.rbegin(); }

  // A grid that only the cache holds may go; one that a request holds stays.
  void evict_past_budget() {
    const std::size_t limit = budget();
    // Walks from the oldest entry to the newest. After an erase, at names the entry behind the
    // erased one, so the next decrement reaches the one before it.
    for (auto at = lru.end(); bytes > limit && at != lru.begin();) {
      --at;
      // A count of 1 cannot rise meanwhile, because a new copy is made only by find, under the
      // same mutex.
      if (at->grid.use_count() > 1) continue;
      bytes -= at->bytes;
      // The index goes first, since the key is read from the list node that the next line
      // destroys.
      index.erase(at->key);
      at = lru.erase(at);
    }
  }
};

// Never destroyed: contexts freed by exit handlers still find it.
Cache &the_cache() {
  static Cache *const cache = new Cache;
  return *cache;
}

// Taken after the library lock and before the catalogs' lock (clear holds
// both).
[[maybe_unused]] const bool guarded = [] {
  guard_at_fork({1, [] { the_cache().mutex.lock(); }, [] { the_cache().mutex.unlock(); },
                 [] { new (&the_cache().mutex) std::mutex; }});
  return true;
}();

}  // namespace

// The returned pointer keeps the grid from eviction for as long as the caller holds it. Null when
// the key is not cached.
GridPtr find(const GridKey &key) {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  const auto at = c.index.find(key);
  return at == c.index.end() ? nullptr : at->second->grid;
}

void publish(const std::vector<std::pair<GridKey, GridPtr>> &fresh,
             const std::vector<GridKey> &used) {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  for (const auto &[key, grid] : fresh) {
    // Two requests may have read the same grid; the one published first stays, and its bytes are
    // counted once.
    if (c.index.find(key) != c.index.end()) continue;
    const std::size_t size = grid->bytes();
    c.lru.push_front({key, grid, size});
    c.index.emplace(key, c.lru.begin());
    c.bytes += size;
  }
  for (const GridKey &key : used) {
    const auto at = c.index.find(key);
    // splice moves the node without invalidating the iterator kept in the index. The last key of
    // used ends up foremost.
    if (at != c.index.end()) c.lru.splice(c.lru.begin(), c.lru, at->second);
  }
  // The grids in fresh are still held by the caller's vector, so this call cannot evict them, even
  // when they alone exceed the budget.
  c.evict_past_budget();
}

void clear() {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  for (auto at = c.lru.begin(); at != c.lru.end();) {
    if (at->grid.use_count() > 1) {
      ++at;
      continue;
    }
    c.bytes -= at->bytes;
    c.index.erase(at->key);
    at = c.lru.erase(at);
  }
  c.facts.clear();
  // Takes the catalogs' mutex while this one is held; taking the two the other way round elsewhere
  // could deadlock.
  forget_catalogs();
}

void trim() {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  c.evict_past_budget();
}

std::size_t bytes() {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  return c.bytes;
}

void add_budget(std::size_t budget) {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  // A budget of 0 stands for the default of 2^30 bytes, and remove_budget maps it the same way to
  // find the entry again.
  c.budgets.insert(budget == 0 ? kDefaultBudget : budget);
}

void remove_budget(std::size_t budget) {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  const auto at = c.budgets.find(budget == 0 ? kDefaultBudget : budget);
  // Erasing by iterator removes one entry; erasing by value would also drop equal budgets that
  // others registered.
  if (at != c.budgets.end()) c.budgets.erase(at);
  c.evict_past_budget();
}

bool find_facts(const FileIdentity &file, FileFacts *facts) {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  const auto at = c.facts.find(file);
  if (at == c.facts.end()) return false;
  *facts = at->second;
  return true;
}

void store_facts(const FileIdentity &file, const FileFacts &facts) {
  Cache &c = the_cache();
  const std::lock_guard<std::mutex> hold(c.mutex);
  // At the bound all facts go at once, and those of files still in use have to be stored anew.
  if (c.facts.size() >= kMaxFacts) c.facts.clear();
  c.facts[file] = facts;
}

}  // namespace cache
}  // namespace metoz::context
