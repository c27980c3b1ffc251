#include "dsp/modules/mixer/matrix_mixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/engine/xml_text_support.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP {
namespace {

VMatrixMixer88::Shared& TablesOf(VDSPNode* node) {
  return static_cast<VMatrixMixer88*>(node)->GetShared();
}

// Sets every gain of levelTableScaled: 1 on the diagonal (identity) or `value` in `row` only.
void SetIdentity(VFoundation::VArray2<float>& table) {
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t k = 0; k < 8; ++k) table(i, k) = i == k ? 1.0f : 0.0f;
  }
}

}  // namespace
}  // namespace VDSP

namespace VDSP::harness {

template <>
struct ModuleTraits<VMatrixMixer88> : ProcessingModuleTraits {
  static constexpr const char* kBlockDependence = "gains glide across the first block";
  static constexpr int32_t kWarmUpFrames = 64;
  static constexpr float kInRangeGainBound = 8.0f;  // eight inputs at gain 1 at most
  static constexpr float kBeyondRangeGainBound = 8.0f;
  static void Play(ModuleHarness& h) {
    // A routing that mixes: the identity plus input 1 on every output at half gain.
    VFoundation::VArray2<float>& table = TablesOf(h.Node()).levelTableScaled;
    SetIdentity(table);
    for (int32_t k = 1; k < 8; ++k) table(0, k) = 0.5f;
  }
  static void Idle(ModuleHarness& h) { Play(h); }
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VMatrixMixer88);

using harness::ModuleHarness;

class MatrixMixer : public ::testing::Test {
 protected:
  // Eight inputs, input i a steady value i + 1, over `frames` frames.
  static void FeedSteps(ModuleHarness& h, int32_t frames) {
    for (int32_t i = 0; i < 8; ++i) {
      h.SetAudioInput(i,
                      std::vector<float>(static_cast<size_t>(frames), static_cast<float>(i + 1)));
    }
  }
  harness::SharedBuffersScope m_buffers;
};

TEST_F(MatrixMixer, SilentUntilLoaded) {
  ModuleHarness h(new VMatrixMixer88());
  FeedSteps(h, 128);
  const harness::Rendered out = h.Render(128, 64);
  for (int32_t k = 0; k < 8; ++k) {
    for (float y : out.Audio(k)) ASSERT_EQ(y, 0.0f) << "output " << k;
  }
}

TEST_F(MatrixMixer, TableRoutesInputsToOutputs) {
  struct Case {
    const char* name;
    void (*fill)(VMatrixMixer88::Shared&);
    float expected[8];
  };
  const Case kCases[] = {
      {"identity",
       [](VMatrixMixer88::Shared& s) { SetIdentity(s.levelTableScaled); },
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"row 0 of ones",
       [](VMatrixMixer88::Shared& s) {
         for (int32_t k = 0; k < 8; ++k) s.levelTableScaled(0, k) = 1.0f;
       },
       {1, 1, 1, 1, 1, 1, 1, 1}},
      {"levelTable alone",
       [](VMatrixMixer88::Shared& s) {
         for (int32_t i = 0; i < 64; ++i) s.levelTable.GetData()[i] = 1.0f;
       },
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"inputs 2 and 3 into output 8",
       [](VMatrixMixer88::Shared& s) {
         s.levelTableScaled(1, 7) = 0.5f;
         s.levelTableScaled(2, 7) = 2.0f;
       },
       {0, 0, 0, 0, 0, 0, 0, 7}},
  };
  for (const Case& c : kCases) {
    ModuleHarness h(new VMatrixMixer88());
    c.fill(TablesOf(h.Node()));
    FeedSteps(h, 128);
    const harness::Rendered out = h.Render(128, 64);
    for (int32_t k = 0; k < 8; ++k) {
      EXPECT_EQ(out.Audio(k)[63], c.expected[k]) << c.name << " output " << k;
      EXPECT_EQ(out.Audio(k)[127], c.expected[k]) << c.name << " output " << k;
    }
  }
}

TEST_F(MatrixMixer, GainsGlideWithinOneBlock) {
  ModuleHarness h(new VMatrixMixer88());
  SetIdentity(TablesOf(h.Node()).levelTableScaled);
  FeedSteps(h, 256);
  const std::vector<float> first = h.Render(64, 64).Audio(0);
  EXPECT_FLOAT_EQ(first[0], 1.0f / 64.0f);
  EXPECT_FLOAT_EQ(first[31], 0.5f);
  EXPECT_FLOAT_EQ(first[63], 1.0f);
  // A new table glides from the old gains to the new ones over the next block.
  TablesOf(h.Node()).levelTableScaled(0, 0) = 0.0f;
  const std::vector<float> next = h.Render(64, 64).Audio(0);
  EXPECT_FLOAT_EQ(next[31], 0.5f);
  EXPECT_EQ(next[63], 0.0f);
  // An empty block writes nothing and keeps the gains.
  TablesOf(h.Node()).levelTableScaled(0, 0) = 1.0f;
  h.Render(0, 64);
  EXPECT_FLOAT_EQ(h.Render(64, 64).Audio(0)[0], 1.0f / 64.0f);
}

TEST_F(MatrixMixer, TablesWriteEightRowsOfEightNumbers) {
  auto* mixer = new VMatrixMixer88();
  mixer->GetShared().levelTableScaled.Fill(0.5f);
  const std::string xml = xmltest::Squeezed(xmltest::WriteDocument([&](VFoundation::VXMLFile& f) {
    EXPECT_TRUE(VMatrixMixer88::SerializeTables(mixer->GetShared(), f));
  }));
  std::string rows;
  for (int32_t r = 0; r < 8; ++r) rows += "<vector>0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5</vector>";
  EXPECT_NE(xml.find("<vector name=\"levelTableScaled\">" + rows + "</vector>"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<vector name=\"levelTable\"><vector>0, 0, 0, 0, 0, 0, 0, 0</vector>"),
            std::string::npos)
      << xml;
  mixer->Release();
}

TEST_F(MatrixMixer, ReadingFillsRowsWithoutResizing) {
  auto* mixer = new VMatrixMixer88();
  VMatrixMixer88::Shared& tables = mixer->GetShared();
  tables.levelTableScaled.Fill(9.0f);
  tables.levelTable.Fill(9.0f);
  // Only levelTableScaled, with one short row of odd spacing and a surplus row.
  std::string doc = "<root><vector name=\"levelTableScaled\"><vector>1,2 , 3</vector>";
  for (int32_t r = 1; r < 9; ++r) doc += "<vector>4, 5, 6, 7, 8, 9, 10, 11, 12</vector>";
  doc += "</vector></root>";
  EXPECT_TRUE(xmltest::ReadDocument(
      doc, [&](VFoundation::VXMLFile& f) { return VMatrixMixer88::SerializeTables(tables, f); }));
  EXPECT_EQ(tables.levelTableScaled(0, 0), 1.0f);
  EXPECT_EQ(tables.levelTableScaled(0, 2), 3.0f);
  EXPECT_EQ(tables.levelTableScaled(0, 3), 9.0f);  // kept
  EXPECT_EQ(tables.levelTableScaled(7, 7), 11.0f);
  EXPECT_EQ(tables.levelTableScaled.GetRows(), 8);
  EXPECT_EQ(tables.levelTableScaled.GetColumns(), 8);
  EXPECT_EQ(tables.levelTable(0, 0), 9.0f);  // missing: unchanged
  // Without levelTableScaled the answer is false, whatever levelTable holds.
  EXPECT_FALSE(xmltest::ReadDocument(
      "<root><vector name=\"levelTable\"><vector>1</vector></vector></root>",
      [&](VFoundation::VXMLFile& f) { return VMatrixMixer88::SerializeTables(tables, f); }));
  EXPECT_EQ(tables.levelTable(0, 0), 1.0f);
  mixer->Release();
}

// The module's element holds its two tables and nothing of the node: no display texts, no
// port data. A copy starts with zero tables and is silent until its own are loaded.
TEST_F(MatrixMixer, SavedModuleHoldsOnlyItsTablesAndCopiesStartSilent) {
  auto* mixer = new VMatrixMixer88();
  SetIdentity(mixer->GetShared().levelTableScaled);
  mixer->GetShared().levelTable(3, 4) = 0.25f;
  mixer->SetDisplayName("Router");
  const std::string saved = harness::WriteXML(mixer);
  EXPECT_EQ(saved.find("Router"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("display_name"), std::string::npos) << saved;

  auto* loaded = new VMatrixMixer88();
  EXPECT_TRUE(harness::ReadXML(saved, loaded));
  EXPECT_STREQ(loaded->GetDisplayName(), "VMatrixMixer88");
  EXPECT_EQ(loaded->GetShared().levelTable(3, 4), 0.25f);
  EXPECT_EQ(loaded->GetShared().levelTableScaled(5, 5), 1.0f);
  EXPECT_EQ(harness::WriteXML(loaded), saved);  // save, load, save: identical

  ModuleHarness h(static_cast<VMatrixMixer88*>(mixer->Copy()));
  EXPECT_EQ(TablesOf(h.Node()).levelTableScaled(5, 5), 0.0f);
  EXPECT_EQ(TablesOf(h.Node()).levelTable(3, 4), 0.0f);
  FeedSteps(h, 128);
  const harness::Rendered out = h.Render(128, 64);
  for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(out.Audio(k)[127], 0.0f) << k;
  loaded->Release();
  mixer->Release();
}

// A glide ends where its steps got to, without a snap to the table: the next block starts
// from that value.
TEST_F(MatrixMixer, GainsKeepTheValueTheirGlideReached) {
  ModuleHarness h(new VMatrixMixer88(), {.maxBlockFrames = 48});
  TablesOf(h.Node()).levelTableScaled(0, 0) = 0.9f;
  h.SetAudioInput(0, std::vector<float>(96, 1.0f));
  const std::vector<float> first = h.Render(48, 48).Audio(0);
  const float reached =
      static_cast<VMatrixMixer88*>(h.Node())->GetKernelVoice(0)->GetState().gains[0][0];
  EXPECT_EQ(reached, first[47]);
  ASSERT_NE(reached, 0.9f);  // the case leaves a rounding step to go
  const std::vector<float> second = h.Render(48, 48).Audio(0);
  EXPECT_EQ(second[0], reached + (0.9f - reached) * (1.0f / 48.0f));
}

TEST_F(MatrixMixer, ElementWithTablesOnlyStillLoads) {
  auto* mixer = new VMatrixMixer88();
  const std::string saved = xmltest::Squeezed(harness::WriteXML(mixer));
  // The element as stored without the node's own data: the two tables alone.
  const size_t open = saved.find('>', saved.find("<VMatrixMixer88"));
  const size_t tables = saved.find("<vector");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(tables, std::string::npos);
  std::string bare =
      saved.substr(0, saved.find("<VMatrixMixer88")) + "<VMatrixMixer88>" + saved.substr(tables);
  const size_t one = bare.find("<vector name=\"levelTableScaled\"><vector>0,");
  ASSERT_NE(one, std::string::npos) << saved;
  bare.replace(bare.find("0,", one), 2, "1,");
  auto* loaded = new VMatrixMixer88();
  harness::ReadXML(bare, loaded);
  EXPECT_EQ(loaded->GetShared().levelTableScaled(0, 0), 1.0f);
  loaded->Release();
  mixer->Release();
}

}  // namespace
}  // namespace VDSP
