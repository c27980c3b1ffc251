// The preferences panel shows the preferences of a preference manager: on the left a column
// with one entry per category (its icon and its title), on the right the chosen category,
// drawn as one boxed group panel per group, each stacking one typed preference panel per
// visible preference. CtrlPreferencesPanelStyle holds the colours, the row metrics and the
// sub-styles the typed panels' controls use.
#pragma once

#include <cstdint>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"

namespace VApplication {
class VPreferenceCategory;
class VPreferenceGroup;
class VPreferenceManager;
}  // namespace VApplication

namespace VCtrl {

class CtrlButtonStyle;
class CtrlLabelStyle;
class CtrlScrollView;
class CtrlTextBoxStyle;

class CtrlPreferencesPanelStyle : public CtrlPanelStyle {
  VDECLARE_CLASS(CtrlPreferencesPanelStyle)

  explicit CtrlPreferencesPanelStyle(VFoundation::VClass* cls = nullptr);
  ~CtrlPreferencesPanelStyle() override;

  // One shared style with the defaults, made on first use; FreeDefault lets it go (a later
  // GetDefault makes a new one).
  static CtrlPreferencesPanelStyle* GetDefault();
  static void FreeDefault();

  // Each setter retains the new sub-style and releases the held one.
  CtrlLabelStyle* GetLabelStyle() const { return m_labelStyle; }
  CtrlButtonStyle* GetCheckStyle() const { return m_checkStyle; }
  CtrlButtonStyle* GetButtonStyle() const { return m_buttonStyle; }
  CtrlTextBoxStyle* GetBoxStyle() const { return m_boxStyle; }
  CtrlStyle* GetMenuStyle() const { return m_menuStyle; }
  void SetLabelStyle(CtrlLabelStyle* style);
  void SetCheckStyle(CtrlButtonStyle* style);
  void SetButtonStyle(CtrlButtonStyle* style);
  void SetBoxStyle(CtrlTextBoxStyle* style);
  void SetMenuStyle(CtrlStyle* style);
  // Makes every sub-style that is missing, from the style's colours and font.
  void MakeMissingSubStyles();

  VFoundation::VColour m_titleColour;
  VFoundation::VColour m_boxColour;
  VFoundation::VColour m_titleTextColour;
  VFoundation::VColour m_borderColour;
  VFoundation::VColour m_textColour;
  int32_t m_cornerRadius;
  int32_t m_rowHeight;
  int32_t m_margin;

 private:
  static void FinalizeClass();

  CtrlLabelStyle* m_labelStyle;
  CtrlButtonStyle* m_checkStyle;
  CtrlButtonStyle* m_buttonStyle;
  CtrlTextBoxStyle* m_boxStyle;
  CtrlStyle* m_menuStyle;
};

class CtrlPreferencesPanel : public CtrlPanel, public ICtrlListener {
  VDECLARE_CLASS(CtrlPreferencesPanel)
  using CtrlPanel::Create;

  static constexpr int32_t kFirstIconId = 1000;
  static constexpr int32_t kFirstTitleId = 2000;
  static constexpr float kChosenOpacity = 1.0f;
  static constexpr float kOtherOpacity = 0.35f;

  class CtrlPreferenceCategoryPanel : public CtrlPanel, public ICtrlListener {
    VDECLARE_CLASS(CtrlPreferenceCategoryPanel)
    using CtrlPanel::Create;
    static constexpr int32_t kFirstGroupId = 5000;

    // The boxed panel of one group: a title bar over a box holding the typed panels.
    class CtrlPreferenceGroupPanel : public CtrlPanel, public ICtrlListener {
      VDECLARE_CLASS(CtrlPreferenceGroupPanel)
      using CtrlPanel::Create;

      // Without a preferences-panel style the shared default is used.
      explicit CtrlPreferenceGroupPanel(CtrlPreferencesPanelStyle* style = nullptr);
      ~CtrlPreferenceGroupPanel() override;

      // Fills the panel with one typed panel per visible preference of the group, stacked
      // from below the title bar; answers the rectangle (0, 0, width, height) it needs.
      SRect BuildGroup(VApplication::VPreferenceGroup* group, int32_t width);
      void Draw(IGraphicsContext* context) override;
      // A child's value change goes on to the group panel's own listener as its own.
      void OnCtrlEvent(CtrlEvent* event) override;

      VApplication::VPreferenceGroup* GetGroup() const { return m_group; }

     private:
      VApplication::VPreferenceGroup* m_group;
      CtrlPreferencesPanelStyle* m_prefStyle;
    };

    explicit CtrlPreferenceCategoryPanel(CtrlPreferencesPanelStyle* style = nullptr);
    ~CtrlPreferenceCategoryPanel() override;

    // Shows the category's groups, one group panel each, stacked; null shows nothing.
    void ShowCategory(VApplication::VPreferenceCategory* category);
    // A group's value change shows the category again, laid out anew.
    void OnCtrlEvent(CtrlEvent* event) override;

    VApplication::VPreferenceCategory* GetCategory() const { return m_category; }
    CtrlPreferencesPanelStyle* GetPreferencesStyle() const { return m_prefStyle; }

   private:
    CtrlPreferencesPanelStyle* m_prefStyle;
    VApplication::VPreferenceCategory* m_category;
  };
  using CtrlPreferenceGroupPanel = CtrlPreferenceCategoryPanel::CtrlPreferenceGroupPanel;

  // A preferences-panel style also gets its missing sub-styles; without one the category
  // view takes the shared default style.
  explicit CtrlPreferencesPanel(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlPreferencesPanel() override;

  // The manager is not owned; the children are laid out for it at once.
  void SetPreferenceManager(VApplication::VPreferenceManager* manager);
  // With at least one category: lays the parts out, fills the category column and shows
  // category 0.
  void RebuildFromManager();
  // A press on a category icon shows that category.
  void OnCtrlEvent(CtrlEvent* event) override;

  // The size the category column needs (see the source for the rule).
  SSize CategoryListSize();
  // Creates the three parts for the panel's size; answers the height the column has to spare.
  int32_t LayoutPanels();
  void RebuildCategoryList(int32_t spareHeight);

  VApplication::VPreferenceManager* GetPreferenceManager() const { return m_manager; }
  CtrlPanel* GetCategoryList() const { return m_categoryList; }
  CtrlPreferenceCategoryPanel* GetCategoryView() const { return m_categoryView; }
  CtrlScrollView* GetScroller() const { return m_scroller; }

 private:
  // The width of the scroller's vertical bar.
  int32_t ScrollBarWidth() const;

  VApplication::VPreferenceManager* m_manager;
  CtrlPanel* m_categoryList;
  CtrlPreferenceCategoryPanel* m_categoryView;
  CtrlScrollView* m_scroller;
};

}  // namespace VCtrl
