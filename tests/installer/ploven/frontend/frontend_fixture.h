// Shared fixture of the front end's tests: a temporary folder, calls of FrontEndMain with a
// vector of texts, and the installer's own six-argument call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/ploven/frontend/test_stream_writer.h"

namespace ploven_test {

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Calls FrontEndMain with " " as the program name and the given arguments.
  static int Run(const std::vector<std::string>& args);
  // The installer's call: " ", "--decode", "--totally-silent", "--force",
  // "--output-name=<dst>", "<src>".
  static int InstallerDecode(const std::string& src, const std::string& dst);

  // Writes a stream of the samples to a file in the folder and returns its path.
  std::string WritePloven(const std::string& name, const Channels& channels,
                          const StreamOptions& options);

  std::string dir_;
};

}  // namespace ploven_test
