// Test support: the real instrument with its editor: the views' libraries started, the editor
// factory installed and the build's data folder laid out beside the library. A test makes the
// instrument (m_synth) when it has prepared what it needs; the fixture releases it before it
// stops the libraries.
#pragma once

#include <memory>

#include "gui/views/music/music_library.h"
#include "gui/views/views_library.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"

namespace VPlugin::editortest {

class InstrumentWithEditor : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    VCtrl::InitializeViewsLibrary();
    VCtrlView::InitializeLibrary();
    SynthBase::SetEditorFactory(&MakeEditor);
    LayOutData();
  }
  void TearDown() override {
    m_synth.reset();
    SynthBase::SetEditorFactory(nullptr);
    VCtrlView::UninitializeLibrary();
    VCtrl::UninitializeViewsLibrary();
  }

  std::unique_ptr<Velmorin> m_synth;
  VelmorinEditor* m_editor = nullptr;

 private:
  static void MakeEditor(IEditorHost& host) { new VelmorinEditor(&host); }
};

}  // namespace VPlugin::editortest
