// Looking up the versions of a child node in a volume's object map: the reader's binary search in the
// sorted map against a scan of the whole map per child, on maps of up to a million entries (a volume of
// a few hundred thousand tree nodes with two translations each). A tree walk looks up every child once,
// so the scan makes the walk quadratic in the map's size.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/apple/apfs.h"

namespace {

TAPFS::TMap MakeMap(int64_t objects) {
  TAPFS::TMap map;
  map.reserve(static_cast<size_t>(objects * 2));
  for (int64_t id = 1024; id < 1024 + objects; ++id)
    for (int64_t xid : {id % 7 + 1, id % 7 + 9}) map.push_back({id, xid, id * 2, 4096});
  return map;
}

TAPFS::TMap LinearVersions(int64_t id, const TAPFS::TMap& map) {
  TAPFS::TMap result;
  for (const TAPFS::TMapElement& e : map)
    if (e.ObjectID == id) result.push_back(e);
  return result;
}

template <bool Binary>
void Lookups(benchmark::State& state) {
  const int64_t objects = state.range(0);
  const TAPFS::TMap map = MakeMap(objects);
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> pick(1024, 1024 + objects - 1);
  size_t found = 0;
  for (auto _ : state) {
    const int64_t id = pick(rng);
    found += (Binary ? TAPFS::GetObjectVersions(id, map) : LinearVersions(id, map)).size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}

void BinarySearch(benchmark::State& state) { Lookups<true>(state); }
void LinearScan(benchmark::State& state) { Lookups<false>(state); }

}  // namespace

BENCHMARK(BinarySearch)->Arg(1000)->Arg(100000)->Arg(500000);
BENCHMARK(LinearScan)->Arg(1000)->Arg(100000)->Arg(500000);
