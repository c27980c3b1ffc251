// Test support: the install script of a product that writes the shared file and the shared
// registry value, as the shared-path tests install it.
#pragma once

#include <string>

namespace installtest {

// The script of `product` installed into `installDir` (its log and record in its Logs folder):
// a copy of `payload` over `shared` (none when `shared` is empty), then `text` into the value
// `name` of `key`.
inline std::string SharedPathScript(const std::string& product, const std::string& installDir,
                                    const std::string& payload, const std::string& shared,
                                    const std::string& text, const std::string& key,
                                    const std::string& name) {
  return "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR," + installDir +
         "\nLOGS,$INSTALL_DIR$/Logs\n{GlobalSetup}\nAPPLICATION_NAME," + product +
         "\nAPPLICATION_LOGPATH,$LOGS$\n{Pages}\nDocumentView,readme.txt\n{MainInstall}\n"
         "{Section},1,Core,d,Required\n" +
         (shared.empty() ? std::string() : "CopyFile," + payload + "," + shared + "\n") +
         "WriteRegistryEntry," + text + "," + key + "," + name + "\n";
}

}  // namespace installtest
