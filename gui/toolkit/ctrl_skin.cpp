// The skin document: control and style elements read into and written from a control tree.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_skin.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::VClass;
using VFoundation::VString;
using VFoundation::VXMLFile;

namespace {

// Control elements nested deeper than this are skipped (a hostile skin cannot exhaust the
// stack).
constexpr int32_t kMaxNesting = 64;
// Counts the reading Ctrl::SerializeAsXML calls now open on this thread. The outermost control
// counts as 1, so a control at level 64 still reads its styles and rectangle while its child
// controls are skipped.
thread_local int32_t t_nesting = 0;

// Tied to a scope so that the count also comes down when an exception leaves it. A copy would
// lower it twice for one increment, hence the deleted copy operations.
class NestingGuard {
 public:
  NestingGuard() { ++t_nesting; }
  ~NestingGuard() { --t_nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

// A non-empty "class" attribute wins over the element's own name. The pointer comes from the file,
// so copy the text if it must outlast a move of the cursor.
const char* ElementClassName(VXMLFile* file) {
  const char* name = nullptr;
  if (file->GetCStringAttribute("class", &name) && name != nullptr && *name) return name;
  return file->GetElementName();
}

VClass* RegisteredClass(const char* name) {
  if (name == nullptr || *name == 0) return nullptr;
  VClass* cls = VClass::ClassWithName(name);
  return cls ? cls : VClass::ClassForAlias(name);
}

// Visits every child element of the current element; the visitor answers false to stop.
// The cursor is put back on the child after each visit, whatever the visitor left.
template <class Visit>
void ForEachChildElement(VXMLFile* file, Visit visit) {
  // Depths are compared after each visit because a visitor may read a whole subtree and leave the
  // cursor on another level.
  const int32_t parentDepth = file->GetDepth();
  const int32_t childDepth = parentDepth + 1;
  int32_t position = -1;
  bool first = true;
  while (file->NextChild(nullptr, &first)) {
    ++position;
    const bool goOn = visit();
    // The visitor stopped somewhere below the child: climb back to the child's level.
    while (file->GetDepth() > childDepth && file->EnterParent()) {
    }
    // The visitor climbed out to the parent: go in again and step forward to the same child. With
    // position 2, EnterChild lands on child 0 and two NextSibling calls reach child 2. From any
    // other level the place cannot be recovered, so the walk ends there.
    if (file->GetDepth() < childDepth) {
      if (file->GetDepth() != parentDepth || !file->EnterChild(nullptr)) return;
      for (int32_t i = 0; i < position; ++i) {
        if (!file->NextSibling(nullptr)) return;
      }
    }
    if (!goOn) break;
  }
  // If first is still true, no child was entered and there is no level to leave.
  if (!first) file->EnterParent();
}

// A whole decimal integer within 32 bits.
bool ParseInt(const char* text, int32_t* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  // Values beyond 32 bits are pulled to the nearest limit below, so "3000000000" gives 2147483647.
  // Text without a leading number leaves end at text and fails, with the caller's value untouched.
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text) return false;
  *value = static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX));
  return true;
}

// Makes a new style of the class read the element (exceptions are ignored).
void ReadStyleElement(VXMLFile* file, VClass* cls) {
  // Declared outside the try so that the reference is released after a failed read too. That
  // release is unconditional, so a style outlives this call only if something retained it while it
  // was being read.
  VFoundation::VObject* made = nullptr;
  try {
    made = cls->CreateInstance();
    if (made != nullptr) made->SerializeAsXML(file);
  } catch (...) {
  }
  if (made != nullptr) made->Release();
}

bool IsStyleClass(VClass* cls) { return cls->IsSubclassOfClass(CtrlStyle::GetClass()); }
bool IsCtrlClass(VClass* cls) { return cls->IsSubclassOfClass(Ctrl::GetClass()); }

}  // namespace

// Sorts each child element by its class: a style is read, a rectangle sets this control's own
// rectangle, and a control is built recursively and attached. An unregistered class becomes a
// CtrlClassView placeholder, and a registered class of any other kind is skipped.
void Ctrl::ReadChildElements(VXMLFile* file) {
  const char* ownRect = nullptr;
  // A "rect" attribute, which SerializeAsXML has already applied, takes precedence over rectangle
  // elements. Without one, the first rectangle element counts and later ones are ignored.
  bool rectTaken = file->GetCStringAttribute("rect", &ownRect) && ownRect != nullptr;
  ForEachChildElement(file, [&]() -> bool {
    const char* asked = ElementClassName(file);
    VClass* cls = RegisteredClass(asked);
    const char* overload = nullptr;
    if (file->GetCStringAttribute("overloadClass", &overload) && overload != nullptr) {
      // An overload class that is not registered changes nothing; the class asked for by the
      // element stays.
      if (VClass* replacement = RegisteredClass(overload)) cls = replacement;
    }
    if (cls != nullptr && IsStyleClass(cls)) {
      ReadStyleElement(file, cls);
      return true;
    }
    if (cls != nullptr && cls->IsSubclassOfClass(VFoundation::VRect::GetClass())) {
      if (!rectTaken) {
        VFoundation::VRect rect;
        rect.SerializeAsXML(file);
        SetRect(rect);
        rectTaken = true;
      }
      return true;
    }
    if (cls == nullptr) cls = VClass::ClassWithName("CtrlClassView");
    if (cls == nullptr || !IsCtrlClass(cls)) return true;
    if (t_nesting >= kMaxNesting) {
      VFoundation::VLog::Printf("Skin nesting deeper than %i levels: %s skipped\n", kMaxNesting,
                                asked ? asked : "");
      return true;
    }
    // Copied before the child reads, since that moves the file's cursor and asked points to text
    // obtained from the file.
    const VString askedName(asked ? asked : "");
    Ctrl* child = nullptr;
    try {
      child = static_cast<Ctrl*>(cls->CreateInstance());
      // A null instance is thrown so that it takes the same failure path as an exception.
      if (child == nullptr) throw VFoundation::VException(0, nullptr, "no instance");
      // The child reads its whole subtree here, before Create attaches it to this control, so
      // descendants are attached from the bottom up.
      child->SerializeAsXML(file, true, false);
    } catch (...) {
      // Answering false ends the walk: later siblings are not read, while those already attached
      // stay.
      if (child != nullptr) child->Release();
      VFoundation::VAlert("Error creating a ctrl of class %s from XML skin definition",
                          cls->GetName());
      return false;
    }
    child->Create(child->m_id, child->GetRect(), this, m_listener);
    // The placeholder keeps the name that was asked for, so that saving can write it back.
    if (child->IsKindOfClass(CtrlClassView::GetClass())) child->SetText(askedName.CString());
    child->Release();
    return true;
  });
}

// Answers true after reading, even if an exception cut the reading short, and false after writing
// or for a null file. The result therefore tells the direction, not success. With keepName false,
// reading replaces the name, and a missing "name" attribute clears it.
bool Ctrl::SerializeAsXML(VXMLFile* file, bool withChildren, bool keepName) {
  if (file == nullptr) return false;
  VFoundation::VObject::SerializeAsXML(file);
  if (file->IsReading()) {
    NestingGuard nesting;
    try {
      if (!keepName) {
        VString name;
        const char* text = nullptr;
        SetName(file->GetCStringAttribute("name", &text) && text ? text : "");
      }
      const char* text = nullptr;
      if (file->GetCStringAttribute("rect", &text) && text) {
        SRect rect;
        if (rect.FromString(text)) SetRect(rect);
      }
      int32_t number = 0;
      if (file->GetCStringAttribute("zorder", &text) && ParseInt(text, &number)) {
        // Clamped before narrowing to 16 bits, so -5 becomes 0 and a large number becomes
        // kMaxZOrder instead of wrapping.
        m_zOrder = static_cast<int16_t>(std::clamp<int32_t>(number, 0, kMaxZOrder));
      }
      if (file->GetCStringAttribute("id", &text) && ParseInt(text, &number)) m_id = number;
      if (file->GetCStringAttribute("overloadClass", &text) && text) m_overloadClass = text;
      if (file->GetCStringAttribute("style", &text) && text) {
        // Only a style already registered is found, and an unknown name is ignored. Styles must
        // therefore be read before the controls that name them.
        if (CtrlStyle* style = CtrlStyle::FindStyle(text)) SetStyle(style);
      }
      if (file->GetCStringAttribute("displayName", &text) && text) SetDisplayName(text);
      if (file->GetCStringAttribute("displayDesc", &text) && text) SetDisplayDesc(text);
      if (withChildren) ReadChildElements(file);
    } catch (...) {
      // Attributes applied before the exception remain in force.
      VFoundation::VLog::Printf("Ctrl::SerializeAsXML - aha, an exception");
    }
    return true;
  }
  try {
    if (!m_overloadClass.IsEmpty()) file->SetStringAttribute("overloadClass", m_overloadClass);
    if (m_style != nullptr && !m_style->GetName().IsEmpty()) {
      file->SetStringAttribute("style", m_style->GetName());
    }
    VFoundation::SetRectAttribute(file, "rect", GetRect());
    file->SetIntAttribute("id", m_id);
    if (m_displayName && !m_displayName->IsEmpty()) {
      file->SetStringAttribute("displayName", *m_displayName);
    }
    if (m_displayDesc && !m_displayDesc->IsEmpty()) {
      file->SetStringAttribute("displayDesc", *m_displayDesc);
    }
    // The value 1 is left out of the document. Reading leaves m_zOrder alone when the attribute is
    // missing.
    if (m_zOrder != 1) file->SetLongAttribute("zorder", m_zOrder);
    if (withChildren) {
      for (int32_t i = 0; i < GetChildCount(); ++i) {
        Ctrl* child = GetChildAt(i);
        if (child == nullptr || child->IsTransient()) continue;
        file->WriteObject(child->GetName().CString(), child);
      }
    }
  } catch (...) {
    VFoundation::VAlert("Exception detected in Ctrl::SerializeAsXML");
  }
  return false;
}

// With asChildren, each control element becomes a new child of this control. Without it, the first
// element whose class is this control's class or a base of it is read into this control itself.
// The existing children are removed first, and the answer is true even if no element matched.
bool Ctrl::LoadSkinSubtree(VXMLFile* file, bool keepName, bool keepRect, bool asChildren) {
  if (file == nullptr) return false;
  if (m_children != nullptr) m_children->RemoveAllObjects();
  // Saved up front because SerializeAsXML below is called with keepName false and overwrites both
  // name and rectangle.
  const VString keptName(GetName());
  const SRect keptRect = GetRect();
  ForEachChildElement(file, [&]() -> bool {
    VClass* cls = RegisteredClass(ElementClassName(file));
    if (cls == nullptr) return true;
    if (IsStyleClass(cls)) {
      const char* name = nullptr;
      // A style whose name is already registered is kept and the document's version skipped,
      // unlike in ReadChildElements, which reads each style it meets.
      if (file->GetCStringAttribute("name", &name) && name && *name &&
          CtrlStyle::FindStyle(name) != nullptr) {
        return true;
      }
      ReadStyleElement(file, cls);
      return true;
    }
    if (asChildren) {
      if (!IsCtrlClass(cls)) return true;
      Ctrl* child = static_cast<Ctrl*>(cls->CreateInstance());
      if (child == nullptr) return true;
      child->SerializeAsXML(file, true, false);
      // Passes id 0 and no listener, where ReadChildElements passes the child's own id and this
      // control's listener.
      child->Create(0, child->GetRect(), this, nullptr);
      child->Release();
      return true;
    }
    if (GetObjectClass()->IsSubclassOfClass(cls)) {
      SerializeAsXML(file, true, false);
      return false;
    }
    return true;
  });
  if (keepName) SetName(keptName.CString());
  if (keepRect) SetRect(keptRect);
  return true;
}

// Looks ahead without changing the control. The outputs are written only when the matching element
// has a readable "rect"; a name alone leaves both untouched and answers false. The first match
// ends the search either way.
bool Ctrl::PeekSkinSubtree(VXMLFile* file, VString* name, SRect* rect) {
  if (file == nullptr || name == nullptr || rect == nullptr) return false;
  bool stated = false;
  // The same choice of element as LoadSkinSubtree's.
  ForEachChildElement(file, [&]() -> bool {
    VClass* cls = RegisteredClass(ElementClassName(file));
    if (cls == nullptr || IsStyleClass(cls) || !GetObjectClass()->IsSubclassOfClass(cls)) {
      return true;
    }
    SRect read;
    if (VFoundation::GetRectAttribute(file, "rect", &read)) {
      const char* named = nullptr;
      *name = file->GetCStringAttribute("name", &named) && named != nullptr ? named : "";
      *rect = read;
      stated = true;
    }
    return false;
  });
  return stated;
}

bool Ctrl::LoadSkinFromFile(VString& path, bool keepName, bool keepRect, bool asChildren) {
  // Paths come in either separator; the native one is used to open the file.
  std::string native(path.CString());
  std::replace(native.begin(), native.end(), '\\', '/');
  VXMLFile file;
  if (!file.OpenForReading(native.c_str(), "root")) {
    VFoundation::VLog::Printf("Error opening \"%s\" for skin serialization\n", path.CString());
    file.Reset();
    return false;
  }
  // The caller's path takes the forward-slash form only once the file has opened; after a failure
  // it is unchanged.
  path = native.c_str();
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash);
  const VString savedFolder(VFoundation::VImage::GetResourcePath());
  // While loading, the resource path is the skin's own folder: "skins\blue\main.xml" gives
  // "skins/blue". The setting is shared by all images, so it is put back on the exception path as
  // well.
  VFoundation::VImage::SetResourcePath(folder.c_str());
  bool loaded = false;
  try {
    loaded = LoadSkinSubtree(&file, keepName, keepRect, asChildren);
  } catch (...) {
    VFoundation::VImage::SetResourcePath(savedFolder.CString());
    file.Reset();
    throw;
  }
  VFoundation::VImage::SetResourcePath(savedFolder.CString());
  file.Close();
  return loaded;
}

bool Ctrl::SaveSkinToFile(const VString& path) {
  VXMLFile file;
  if (!file.OpenForWriting(path.CString(), "root")) {
    VFoundation::VLog::Printf("Error opening \"%s\" for skin serialization\n", path.CString());
    file.Reset();
    return false;
  }
  const bool written = SaveSkinWithStyles(&file);
  // The document is written when it closes: a file that cannot be written is a failure,
  // whatever the serialisation said, and is told as one that could not be opened.
  if (!file.Close()) {
    VFoundation::VLog::Printf("Error opening \"%s\" for skin serialization\n", path.CString());
    return false;
  }
  return written;
}

bool Ctrl::SaveSkinWithStyles(VXMLFile* file) {
  if (file == nullptr) return false;
  VFoundation::VObjectArray* registry = CtrlStyle::GetRegistry();
  // Styles go out ahead of the controls because a control finds its style by name while it is
  // being read.
  for (int32_t i = 0; i < registry->Count(); ++i) {
    auto* style = static_cast<CtrlStyle*>(registry->ObjectAtIndex(i));
    if (style != nullptr) file->WriteObject(style->GetName().CString(), style);
  }
  // The result is ignored because SerializeAsXML answers false whenever it writes.
  SerializeAsXML(file, true, false);
  return true;
}

// --- the placeholder ---

VIMPLEMENT_CLASS_GETTER(CtrlClassView, "CtrlClassView", Ctrl, nullptr, nullptr)
// Made with its own class record, so the skin reader recognises it and gives it the class
// name it stands for.
VFoundation::VObject* CtrlClassView::Create() { return new CtrlClassView(); }

CtrlClassView::CtrlClassView(VFoundation::VClass* cls, CtrlStyle* style)
    : Ctrl(cls ? cls : GetClass(), style) {}

bool CtrlClassView::SerializeAsXML(VXMLFile* file, bool withChildren, bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  // ElementClassName prefers this attribute, so a saved placeholder asks for its original class
  // again and becomes the real control once that class is registered.
  if (file != nullptr && file->IsWriting() && !m_text.IsEmpty()) {
    file->SetStringAttribute("class", m_text);
  }
  return reading;
}

void CtrlClassView::Draw(IGraphicsContext* context) {
  // The style option suppresses only the white box and its frame; the class name and the children
  // are drawn regardless.
  if (m_style == nullptr || !m_style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) {
    context->FillRect(0, 0, m_width, m_height, *VFoundation::VColour::WhiteColour());
    context->FrameRect(0, 0, m_width, m_height, *VFoundation::VColour::BlackColour(), 0);
  }
  context->DrawTextCentred(0, 0, m_width, m_height, m_text.CString(),
                           *VFoundation::VColour::BlackColour());
  DrawChildren(context, 0, kMaxZOrder);
}

// --- documents ---

bool LoadSkinDocument(Ctrl* target, const char* path, bool clearStyles) {
  if (target == nullptr || path == nullptr) return false;
  VFoundation::VOwned<VXMLFile> file(new VXMLFile());
  // Opened before anything is cleared, so a document that fails to open leaves styles, hover,
  // focus and capture as they were.
  if (!VXMLFile::OpenTaggedFile(file.get(), path, "SKIN")) return false;
  if (clearStyles) CtrlStyle::ClearRegistry();
  if (ICtrlRoot* root = target->GetRoot()) {
    // The root holds these as plain pointers, which must not go on naming controls that the read
    // may replace. Focus and capture are not kept per root, so they are cleared whichever tree
    // held them.
    root->SetHoverCtrl(nullptr);
    root->SetHighlightedCtrl(nullptr);
  }
  Ctrl::SetFocusCtrl(nullptr);
  Ctrl::SetCaptureCtrl(nullptr);
  const bool read = file->ReadObject("rootPanel", target);
  file->Close();
  return read;
}

}  // namespace VCtrl
