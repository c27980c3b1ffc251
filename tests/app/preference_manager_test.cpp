#include "app/preference_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/sandbox_support.h"

namespace {

using VApplication::VPreference;
using VApplication::VPreferenceManager;
using VFoundation::VString;
using VFoundation::VValue;

namespace fs = std::filesystem;

struct Counter : VApplication::IVPreferenceDelegate {
  void PreferenceChanged(VPreference*) override { ++calls; }
  int calls = 0;
};

// What a preference file holds: the list element's name and count, and the stored titles.
struct FileContents {
  std::string root;
  std::string listName;
  int count = -1;
  std::vector<std::string> titles;
};

FileContents Inspect(const fs::path& path) {
  FileContents contents;
  TiXmlDocument document;
  if (!document.LoadFile(path.c_str()) || !document.RootElement()) {
    return contents;
  }
  contents.root = document.RootElement()->Value();
  const TiXmlElement* list = document.RootElement()->FirstChildElement("VObjectArray");
  if (!list) {
    return contents;
  }
  contents.listName = list->Attribute("name") ? list->Attribute("name") : "";
  list->QueryIntAttribute("count", &contents.count);
  for (const TiXmlElement* entry = list->FirstChildElement("VPreference"); entry;
       entry = entry->NextSiblingElement("VPreference")) {
    for (const TiXmlElement* child = entry->FirstChildElement("VString"); child;
         child = child->NextSiblingElement("VString")) {
      if (std::string(child->Attribute("name")) == "preference_title") {
        contents.titles.push_back(child->Attribute("string"));
      }
    }
  }
  return contents;
}

class PreferenceManager : public ::testing::Test {
 protected:
  fs::path GlobalFile() const { return m_sandbox.Root() / "global" / "Synth_preferences.pref"; }
  fs::path UserFile() const { return m_sandbox.Root() / "user" / "Synth_preferences.pref"; }

  // A manager with a global integer and user integer, string and run-time-only path.
  std::unique_ptr<VPreferenceManager> Make(Counter* delegate = nullptr) {
    fs::create_directories(GlobalFile().parent_path());
    fs::create_directories(UserFile().parent_path());
    auto manager = std::make_unique<VPreferenceManager>(GlobalFile().c_str(), UserFile().c_str(),
                                                        "Synth_preferences", "global_preferences",
                                                        "local_preferences");
    manager->AddPreference(VPreference::kInteger, "Shared", true, false, VValue(1), VValue(1),
                           delegate);
    manager->AddPreference(VPreference::kInteger, "Voices", true, true, VValue(5), VValue(5),
                           delegate);
    manager->AddPreference(VPreference::kString, "Name", true, true, VValue(VString("a")),
                           VValue(VString("a")), delegate);
    VPreference* path =
        manager->AddPreference(VPreference::kPath, "Folder", true, true, VValue(VString(" ")),
                               VValue(VString(" ")), delegate);
    path->SetRunTimeOnly(true);
    return manager;
  }

  static VPreference* Find(VPreferenceManager& manager, const char* title) {
    auto& list = manager.GetUserPreferences();
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (list.At(i)->GetTitle().IsEqualToCString(title)) {
        return list.At(i);
      }
    }
    return nullptr;
  }

  testsupport::Sandbox m_sandbox;
};

TEST_F(PreferenceManager, AFirstRunWritesBothFilesWithTheStoredPreferences) {
  auto manager = Make();
  EXPECT_TRUE(manager->LoadAndSave());
  const FileContents global = Inspect(GlobalFile());
  EXPECT_EQ(global.root, "Synth_preferences");
  EXPECT_EQ(global.listName, "global_preferences");
  EXPECT_EQ(global.count, 1);
  EXPECT_EQ(global.titles, std::vector<std::string>{"Shared"});
  const FileContents user = Inspect(UserFile());
  EXPECT_EQ(user.listName, "local_preferences");
  EXPECT_EQ(user.count, 2);  // the run-time-only preference is never stored
  EXPECT_EQ(user.titles, (std::vector<std::string>{"Voices", "Name"}));
  EXPECT_FALSE(fs::exists(UserFile().string() + ".tmp"));
  // No temporary of any name is left beside the files.
  for (const fs::path& file : {GlobalFile(), UserFile()}) {
    const auto entries = std::distance(fs::directory_iterator(file.parent_path()), {});
    EXPECT_EQ(entries, 1) << file.parent_path();
  }
}

// A user file that is a symbolic link stays one: the file it names gets the preferences.
TEST_F(PreferenceManager, SavingThroughASymbolicLinkKeepsTheLink) {
  fs::create_directories(UserFile().parent_path());
  const fs::path real = m_sandbox.Root() / "user" / "elsewhere.pref";
  fs::create_symlink(real.filename(), UserFile());
  auto manager = Make();
  EXPECT_TRUE(manager->LoadAndSave());
  EXPECT_TRUE(fs::is_symlink(UserFile()));
  EXPECT_EQ(Inspect(real).titles, (std::vector<std::string>{"Voices", "Name"}));
}

TEST_F(PreferenceManager, StoredValuesReplaceRegisteredOnesAndUnknownOnesStay) {
  {
    auto first = Make();
    ASSERT_TRUE(first->LoadAndSave());
    Find(*first, "Voices")->SetActualValue(VValue(12), true);  // saves at once
    first->AddPreference(VPreference::kBoolean, "Extra", false, true, VValue(), VValue(), nullptr);
    ASSERT_TRUE(first->SaveToDisk());
  }
  auto second = Make();
  EXPECT_TRUE(second->LoadAndSave());
  EXPECT_EQ(Find(*second, "Voices")->GetActualValue().IntValue(), 12);
  ASSERT_NE(Find(*second, "Extra"), nullptr);
  EXPECT_EQ(Inspect(UserFile()).titles, (std::vector<std::string>{"Voices", "Name", "Extra"}));
}

TEST_F(PreferenceManager, ChangesSaveExceptForNotifyAndRunTimeOnly) {
  Counter delegate;
  auto manager = Make(&delegate);
  VPreference* notify = manager->AddPreference(VPreference::kNotify, "Reset", true, true, VValue(),
                                               VValue(), &delegate);
  ASSERT_TRUE(manager->LoadAndSave());
  fs::remove(GlobalFile());
  fs::remove(UserFile());
  notify->NotifyDelegates();
  Find(*manager, "Folder")->SetActualValue(VValue(VString("/x")), true);
  EXPECT_FALSE(fs::exists(UserFile()));
  EXPECT_FALSE(fs::exists(GlobalFile()));
  EXPECT_EQ(delegate.calls, 2);
  Find(*manager, "Name")->SetActualValue(VValue(VString("b")), true);
  EXPECT_TRUE(fs::exists(UserFile()));
  EXPECT_TRUE(fs::exists(GlobalFile()));
}

TEST_F(PreferenceManager, RegisteringATitleTwiceGivesTheFirstPreference) {
  Counter delegate;
  auto manager = Make();
  VPreference* first = Find(*manager, "Voices");
  VPreference* again = manager->AddPreference(VPreference::kInteger, "Voices", false, false,
                                              VValue(9), VValue(9), &delegate);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->GetActualValue().IntValue(), 5);
  EXPECT_EQ(first->GetDelegateCount(), 3);  // the manager, the new delegate, the manager again
  EXPECT_EQ(manager->GetUserPreferences().Count(), 3);
}

TEST_F(PreferenceManager, AUserFileOfAnotherDocumentIsNeitherReadNorOverwritten) {
  testsupport::ScopedCapture log;
  auto manager = Make();
  const std::string foreign = "<?xml version=\"1.0\"?><Other_preferences/>\n";
  testsupport::WriteFile(UserFile(), foreign);
  EXPECT_FALSE(manager->LoadAndSave());
  EXPECT_EQ(testsupport::ReadFile(UserFile()), foreign);
  EXPECT_EQ(Find(*manager, "Voices")->GetActualValue().IntValue(), 5);
  EXPECT_NE(log.Text().find("Failed to open the preferences to read with tagName = "
                            "local_preferences"),
            std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("Failed to read preferences from disk file"), std::string::npos);
  EXPECT_EQ(Inspect(GlobalFile()).count, 1);  // the global file is still handled
}

// A preference file that is there but cannot be read is kept byte for byte by every save: the
// load's write-back and the saves that changes make. The change stays in memory.
TEST_F(PreferenceManager, AFileThatCannotBeReadIsNeverOverwritten) {
  {
    auto first = Make();
    ASSERT_TRUE(first->LoadAndSave());
  }
  const std::string userGood = testsupport::ReadFile(UserFile());
  const std::string globalGood = testsupport::ReadFile(GlobalFile());
  const struct {
    bool global;
    std::string damaged;
  } cases[] = {
      {false, userGood.substr(0, userGood.size() - 5)},  // cut short
      {true, globalGood.substr(0, globalGood.size() - 5)},
      {false, "<?xml version=\"1.0\"?><Synth_preferences><VObjectArray name=\"local_pre"},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(UserFile(), c.global ? userGood : c.damaged);
    testsupport::WriteFile(GlobalFile(), c.global ? c.damaged : globalGood);
    const fs::path damagedFile = c.global ? GlobalFile() : UserFile();
    const fs::path goodFile = c.global ? UserFile() : GlobalFile();
    auto manager = Make();
    EXPECT_FALSE(manager->LoadAndSave());
    EXPECT_EQ(testsupport::ReadFile(damagedFile), c.damaged);

    testsupport::ScopedCapture log;
    Find(*manager, "Voices")->SetActualValue(VValue(9), true);  // saves
    manager->GetGlobalPreferences().At(0)->SetActualValue(VValue(3), true);
    EXPECT_EQ(testsupport::ReadFile(damagedFile), c.damaged) << damagedFile;
    EXPECT_FALSE(manager->SaveToDisk());
    EXPECT_EQ(testsupport::ReadFile(damagedFile), c.damaged) << damagedFile;
    EXPECT_EQ(Find(*manager, "Voices")->GetActualValue().IntValue(), 9);  // kept in memory
    // The other file takes the change.
    const std::string expectedTitle = c.global ? "Voices" : "Shared";
    EXPECT_EQ(Inspect(goodFile).titles.front(), expectedTitle);
    EXPECT_NE(testsupport::ReadFile(goodFile), c.global ? userGood : globalGood);
    // The log says which file was kept and that the save failed there.
    EXPECT_NE(log.Text().find("kept " + damagedFile.string() + " as it is"), std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("Failed to write preferences to disk file: " + damagedFile.string()),
              std::string::npos)
        << log.Text();
  }
}

// The shared file may sit in a folder the user cannot write: the user's own settings are
// read and saved all the same.
TEST_F(PreferenceManager, AnUnwritableGlobalFileDoesNotCostTheUserSettings) {
  {
    auto first = Make();
    ASSERT_TRUE(first->LoadAndSave());
    Find(*first, "Voices")->SetActualValue(VValue(17), true);
  }
  fs::remove_all(GlobalFile().parent_path());
  testsupport::WriteFile(GlobalFile().parent_path(), "not a folder");
  testsupport::ScopedCapture log;
  auto manager = std::make_unique<VPreferenceManager>(GlobalFile().c_str(), UserFile().c_str(),
                                                      "Synth_preferences", "global_preferences",
                                                      "local_preferences");
  manager->AddPreference(VPreference::kInteger, "Voices", true, true, VValue(5), VValue(5),
                         nullptr);
  EXPECT_FALSE(manager->LoadAndSave());
  EXPECT_EQ(Find(*manager, "Voices")->GetActualValue().IntValue(), 17);
  EXPECT_NE(log.Text().find("Failed to write global preference to disk during load"),
            std::string::npos);

  Find(*manager, "Voices")->SetActualValue(VValue(18), true);
  EXPECT_FALSE(manager->SaveToDisk());
  auto reader = std::make_unique<VPreferenceManager>("/nonexistent/g.pref", UserFile().c_str(),
                                                     "Synth_preferences", "global_preferences",
                                                     "local_preferences");
  EXPECT_TRUE(reader->ReadPreferencesFile(UserFile().c_str(), "local_preferences",
                                          &reader->GetUserPreferences()));
  EXPECT_EQ(Find(*reader, "Voices")->GetActualValue().IntValue(), 18);
}

}  // namespace

namespace {

// The file's inode: a replacement by rename gives a new one.
ino_t Inode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

// A load that changes nothing leaves both files as they are: no rewrite at every start.
TEST_F(PreferenceManager, AnUnchangedFileIsNotRewritten) {
  ASSERT_TRUE(Make()->LoadAndSave());
  const ino_t global = Inode(GlobalFile());
  const ino_t user = Inode(UserFile());
  ASSERT_NE(global, 0u);
  auto again = Make();
  EXPECT_TRUE(again->LoadAndSave());
  EXPECT_EQ(Inode(GlobalFile()), global);
  EXPECT_EQ(Inode(UserFile()), user);
  // A real change is still written.
  Find(*again, "Voices")->SetActualValue(VValue(9), false);
  EXPECT_TRUE(again->SaveToDisk());
  EXPECT_NE(Inode(UserFile()), user);
}

// The log says what happened to each file, by its own path: a read, a write, a file left as
// it was because it already held its list; a change to a user preference writes the user file
// alone.
TEST_F(PreferenceManager, TheLogNamesEachFileReadOrWritten) {
  const std::string global = GlobalFile().string();
  const std::string user = UserFile().string();
  const auto lines = [](const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  };
  // Lines naming the global and the user file; kSome: at least one, kAny: not counted.
  constexpr size_t kSome = SIZE_MAX;
  constexpr size_t kAny = SIZE_MAX - 1;
  struct Step {
    const char* what;
    std::function<void(VPreferenceManager&)> run;
    size_t read[2];
    size_t written[2];
    size_t unchanged[2];
  };
  auto manager = Make();
  const Step steps[] = {
      {"first run",
       [](VPreferenceManager& m) { EXPECT_TRUE(m.LoadAndSave()); },
       {1, 1},
       {kSome, kSome},
       {kAny, kAny}},
      {"second run",
       [](VPreferenceManager& m) { EXPECT_TRUE(m.LoadAndSave()); },
       {1, 1},
       {0, 0},
       {1, 1}},
      {"a user preference changed",
       [](VPreferenceManager& m) { Find(m, "Voices")->SetActualValue(VValue(9), true); },
       {0, 0},
       {0, 1},
       {1, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    testsupport::ScopedCapture log;
    step.run(*manager);
    const std::string& text = log.Text();
    const auto check = [&](const std::string& line, size_t expected) {
      const size_t found = lines(text, line);
      if (expected == kSome) {
        EXPECT_GE(found, 1u) << line << "\n" << text;
      } else if (expected != kAny) {
        EXPECT_EQ(found, expected) << line << "\n" << text;
      }
    };
    for (int file = 0; file < 2; ++file) {
      const std::string& path = file == 0 ? global : user;
      check("Sucessfully read preferences from disk file: " + path + "\n", step.read[file]);
      check("Sucessfully wrote preferences to disk file: " + path + "\n", step.written[file]);
      check("Preferences unchanged, not written again: " + path + "\n", step.unchanged[file]);
    }
    EXPECT_EQ(text.find("Failed"), std::string::npos) << text;
  }
}

// A preference registered since the files were written is added to its file at the load.
TEST_F(PreferenceManager, ANewPreferenceIsWrittenAtTheLoad) {
  ASSERT_TRUE(Make()->LoadAndSave());
  auto later = Make();
  later->AddPreference(VPreference::kInteger, "Added", true, true, VValue(3), VValue(3), nullptr);
  EXPECT_TRUE(later->LoadAndSave());
  EXPECT_EQ(Inspect(UserFile()).titles, (std::vector<std::string>{"Voices", "Name", "Added"}));
}

// A file edited on disk between two loads is read anew, even when its size and time stay
// the same.
TEST_F(PreferenceManager, AFileEditedOnDiskIsReadAnew) {
  // The first run writes the files twice; the second leaves them as they are.
  ASSERT_TRUE(Make()->LoadAndSave());
  ASSERT_TRUE(Make()->LoadAndSave());
  std::string text;
  {
    std::ifstream in(UserFile(), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string stored = R"(name="preference_actual_value" type="int" value="5")";
  const size_t at = text.find(stored);
  ASSERT_NE(at, std::string::npos) << text;
  text[at + stored.size() - 2] = '7';
  struct stat before {};
  ASSERT_EQ(stat(UserFile().c_str(), &before), 0);
  std::ofstream(UserFile(), std::ios::binary) << text;
  const timespec times[2] = {before.st_mtim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, UserFile().c_str(), times, 0), 0);
  auto later = Make();
  EXPECT_TRUE(later->LoadAndSave());
  EXPECT_EQ(Find(*later, "Voices")->GetActualValue().IntValue(), 7);
}

// A full disk (here a file-size limit: writes past it fail) is a failed save: the old file
// stays whole instead of being replaced by what fit.
TEST_F(PreferenceManager, AFullDiskKeepsTheOldFile) {
  ASSERT_TRUE(Make()->LoadAndSave());
  const std::string before = [&] {
    std::ifstream in(UserFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto manager = Make();
    manager->LoadAndSave();
    Find(*manager, "Name")->SetActualValue(VValue(VString(std::string(100, 'n').c_str())), false);
    _exit(manager->SaveToDisk() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(UserFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(UserFile().parent_path()), {}), 1);
}
