// Where the ledger of what installs write over is kept: beside the registry store, in the
// store's folder ("registry.ledger", and its folder of copies "registry.ledger.files"). The
// installer keeps the ledger (installer/ledger/ledger.h); this says only where it is.
#pragma once

#include <string>

namespace VApplication {

struct VRegistryLedger {
  // Empty without a registry store.
  static std::string LedgerPath();
  static std::string CopiesFolder();
};

}  // namespace VApplication
