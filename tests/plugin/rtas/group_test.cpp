// The RTAS entry and the plug-in group: the registered identity, the four-character
// identifiers, the three effect types and the entry's answers when initialisation fails.
#include <gtest/gtest.h>

#include <string>

#include "plugin/rtas/host/dae.h"
#include "plugin/rtas/plugin_group.h"
#include "plugin/rtas/plugin_info.h"
#include "simulated_host.h"

namespace rtastest {
namespace {

using rtashost::FourCC;

// Index 0 answers the maker's code, 1 the product code and 2 to 4 the codes of the three effect
// types. Here they run mono, mtos, ster, which is not the order in which the group lists its
// types. An index outside 0 to 4, negative ones included, answers 0.
TEST(RtasIdentity, PluginIdentifiers) {
  rtas::StoreRtasPluginInfo("Tevrand", "Velmorin", SimulatedHost::kProductCode, 2, 1);
  const struct {
    int32_t index;
    int32_t code;
  } cases[] = {{0, FourCC("tvrd")},
               {1, SimulatedHost::kProductCode},
               {2, FourCC("mono")},
               {3, FourCC("mtos")},
               {4, FourCC("ster")},
               {5, 0},
               {-1, 0},
               {1000, 0}};
  for (const auto& c : cases) EXPECT_EQ(rtas::GetRtasPluginID(c.index), c.code) << c.index;
  EXPECT_EQ(rtas::GetRtasExtendedLevel(), 2);
  EXPECT_EQ(rtas::GetRtasMidiFlag(), 1);
  // The identity is global state, so each test that stores one frees it before the next test
  // starts.
  rtas::FreeRtasPluginInfo();
}

// The library entry's registration: the synth info's names, its VST unique identifier, level 2
// and MIDI on.
TEST(RtasIdentity, RegisteredFromTheSynthInfo) {
  ScopedFakeInstrument fake{FakeConfig{}};
  rtas::RegisterRtasPluginInfo();
  EXPECT_STREQ(rtas::GetRtasMakerName(), "Tevrand");
  EXPECT_STREQ(rtas::GetRtasProductName(), "Velmorin");
  // The text reads from the lowest byte up: 0x55 is 'U', 0x66 'f', 0x75 'u' and 0x4C 'L'.
  EXPECT_EQ(rtas::GetRtasPluginID(1), 0x4C756655);  // "UfuL", the instrument's unique identifier
  EXPECT_EQ(rtas::GetRtasExtendedLevel(), 2);
  EXPECT_EQ(rtas::GetRtasMidiFlag(), 1);
  rtas::FreeRtasPluginInfo();
}

// A name of 300 characters keeps its first 254, and a shorter one stored beside it stays whole.
// After the free the getter still answers a readable empty string, not null.
TEST(RtasIdentity, NamesAreCutTo254Characters) {
  const std::string longName(300, 'x');
  rtas::StoreRtasPluginInfo(longName.c_str(), "Velmorin", 1, 2, 1);
  EXPECT_EQ(std::string(rtas::GetRtasMakerName()), std::string(254, 'x'));
  EXPECT_EQ(std::string(rtas::GetRtasProductName()), "Velmorin");
  rtas::FreeRtasPluginInfo();
  EXPECT_EQ(std::string(rtas::GetRtasMakerName()), "");
}

TEST(RtasGroup, ThreeEffectTypesInOrder) {
  SimulatedHost host;
  ASSERT_EQ(host.OpenResult(), 0);
  rtas::CTemplateNoUIGroup* group = rtas::GetPluginGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetManufacturerName(), "Tevrand");
  EXPECT_EQ(group->GetManufacturerId(), FourCC("tvrd"));
  EXPECT_EQ(group->GetProductName(), "Velmorin");
  EXPECT_EQ(group->GetVersion(), 1);
  EXPECT_EQ(group->GetGestalts(), std::vector<int32_t>{14});
  // The formats follow the channels: 0 stands for a mono side and 1 for a stereo one, so "mtos"
  // takes 0 in and gives 1 out.
  const struct {
    int32_t code;
    int32_t inputFormat;
    int32_t outputFormat;
  } expected[] = {{FourCC("ster"), 1, 1}, {FourCC("mono"), 0, 0}, {FourCC("mtos"), 0, 1}};
  // A wrong count stops the test here, before the loop uses the types it asks for.
  ASSERT_EQ(group->GetNumTypes(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const rtashost::CEffectType* type = group->GetType(i);
    EXPECT_EQ(type->GetTypeCode(), expected[i].code) << i;
    EXPECT_EQ(type->GetProductCode(), SimulatedHost::kProductCode);
    EXPECT_EQ(type->GetCategories(), 2048);
    EXPECT_EQ(type->GetName(), "Velmorin");
    EXPECT_EQ(type->GetProperties(), std::vector<int32_t>{6});
    // Never 41 with the registered extended level of 2.
    EXPECT_EQ(type->GetGestalts(), (std::vector<int32_t>{8, 48, 30, 7}));
    EXPECT_EQ(type->GetInputFormat(), expected[i].inputFormat);
    EXPECT_EQ(type->GetOutputFormat(), expected[i].outputFormat);
    EXPECT_EQ(type->GetThirdFormat(), 0);
  }
}

// Level 3 puts 41 at the end of the list that level 2 gives. The test calls the entry itself, so
// it also destroys the group, after which the group pointer is null.
TEST(RtasGroup, ExtendedLevelAboveTwoAddsCode41) {
  rtas::StoreRtasPluginInfo("Tevrand", "Velmorin", 1, 3, 1);
  ASSERT_EQ(NewPlugIn(0), 0);
  EXPECT_EQ(rtas::GetPluginGroup()->GetType(0)->GetGestalts(),
            (std::vector<int32_t>{8, 48, 30, 7, 41}));
  rtas::DestroyGroup();
  EXPECT_EQ(rtas::GetPluginGroup(), nullptr);
  rtas::FreeRtasPluginInfo();
}

// A DAE error passes its own code through as the entry's result, so -20 stays -20. Another kind of
// failure carries no code and becomes -7401.
TEST(RtasGroup, InitialisationFailuresBecomeTheEntrysResult) {
  const struct {
    rtashost::InitFailure failure;
    int16_t code;
    int16_t result;
  } cases[] = {{rtashost::InitFailure::kDaeError, -7100, -7100},
               {rtashost::InitFailure::kDaeError, -20, -20},
               {rtashost::InitFailure::kOther, 0, -7401}};
  for (const auto& c : cases) {
    rtashost::SetInitializeFailure(c.failure, c.code);
    EXPECT_EQ(NewPlugIn(0), c.result);
    rtas::DestroyGroup();
  }
  // The failure setting outlives the loop; left in place, it would make the entry fail in later
  // tests.
  rtashost::SetInitializeFailure(rtashost::InitFailure::kNone);
}

}  // namespace
}  // namespace rtastest
