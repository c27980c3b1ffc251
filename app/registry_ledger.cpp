/*
 * Derives the ledger's paths from the store's by swapping the file name, so both follow the
 * store's folder and an empty path stays empty.
 */
#include "app/registry_ledger.h"

#include "app/registry.h"

namespace VApplication {

std::string VRegistryLedger::LedgerPath() {
  const std::string store = VRegistry::StorePath();
  const size_t slash = store.find_last_of('/');
  return slash == std::string::npos ? std::string() : store.substr(0, slash) + "/registry.ledger";
}

std::string VRegistryLedger::CopiesFolder() {
  const std::string path = LedgerPath();
  return path.empty() ? path : path + ".files";
}

}  // namespace VApplication
