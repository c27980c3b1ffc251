// Test support for the install script: a sandbox that TEVRAND_ROOT points at, a parser made
// inside it, and scripts written from text.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "installer/script/keywords.h"
#include "installer/script/log_writer.h"
#include "installer/script/parser.h"

namespace scripttest {

// The lines every complete script needs before {MainInstall}.
inline const std::string kHead =
    "{TevrandInstallSystem}\n"
    "{Variables}\n"
    "A,1\n"
    "{GlobalSetup}\n"
    "APPLICATION_NAME,Velmorin\n"
    "{Pages}\n"
    "DocumentView,readme.txt\n";

// Keeps what instructions write: rows as "ok: text", "failure: text" or "exception: text",
// uninstall entries as "<kind>,<text>".
class RecordingLog : public IInstallLogWriter {
 public:
  void WriteRow(const VFoundation::VString& text, bool success) override {
    rows.push_back(std::string(success ? "ok: " : "failure: ") + text.CString());
  }
  void WriteException(const VFoundation::VString& text) override {
    rows.push_back(std::string("exception: ") + text.CString());
  }
  void WriteUninstallEntry(const VFoundation::VString& text, int32_t kind) override {
    entries.push_back(std::to_string(kind) + "," + text.CString());
  }
  void WithdrawUninstallEntry(const VFoundation::VString& text, int32_t kind) override {
    if (!entries.empty() && entries.back() == std::to_string(kind) + "," + text.CString()) {
      entries.pop_back();
    }
  }
  std::vector<std::string> rows;
  std::vector<std::string> entries;
};

class ScriptTest {
 public:
  ScriptTest();
  virtual ~ScriptTest();

  // A new parser over the text; the exception's description text, if one was thrown, goes
  // to `error`. Answers the parse result (false also when it threw).
  bool Parse(const std::string& text, std::string* error = nullptr);
  CInstallScriptParser& Parser() { return *m_parser; }
  std::string Root() const { return m_box.Root().string(); }
  // The value of a variable, or "<none>".
  std::string Value(const char* name);
  // Makes the instruction of the line with this parser, gives it the log and runs it.
  bool RunLine(const std::string& line, IInstallLogWriter* log);

 protected:
  testsupport::Sandbox m_box;
  std::unique_ptr<CInstallScriptParser> m_parser;
};

// Everything written to the file since it was made (a std::tmpfile), which is closed.
std::string TakeOutput(std::FILE* file);

}  // namespace scripttest
