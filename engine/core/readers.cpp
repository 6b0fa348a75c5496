/*
 * Keeps reader operations in a map keyed by file-system value, plus one separate carving reader,
 * in function-local statics that registrars in other files' static initialisers can reach. A
 * registration replaces any earlier one, and a lookup returns nullptr when nothing is registered.
 */
#include "engine/core/readers.h"

#include <map>
#include <memory>

namespace {
std::map<int, TReaderOps>& Table() {
  static std::map<int, TReaderOps> table;
  return table;
}
std::unique_ptr<TReaderOps>& Carving() {
  static std::unique_ptr<TReaderOps> carving;
  return carving;
}
}  // namespace

void RegisterReader(int fileSystem, const TReaderOps& ops) {
  // A zero or negative value is never stored, so ReaderFor returns nullptr for it.
  if (fileSystem <= 0) return;
  Table()[fileSystem] = ops;
}

const TReaderOps* ReaderFor(int fileSystem) {
  auto it = Table().find(fileSystem);
  return it == Table().end() ? nullptr : &it->second;
}

void RegisterCarvingReader(const TReaderOps& ops) { Carving() = std::make_unique<TReaderOps>(ops); }
const TReaderOps* CarvingReader() { return Carving().get(); }

void ClearReadersForTests() {
  Table().clear();
  Carving().reset();
}
