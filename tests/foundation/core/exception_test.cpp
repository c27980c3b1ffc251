// VException: fields, copies and the text form.
#include <gtest/gtest.h>

#include <string>

#include "foundation/core/exception.h"

using namespace VFoundation;

namespace {

TEST(Exception, DescriptionWithoutASourceSaysUnknown) {
  VException e(3, nullptr, "bad file");
  EXPECT_STREQ(e.Description().CString(), "Exception id: 3 src: Unknown descr: bad file");
}

TEST(Exception, DescriptionNamesTheSourceClass) {
  VObject* source = new VObject();
  VException e(7, source, "broken");
  EXPECT_STREQ(e.Description().CString(), "Exception id: 7 src: VObject descr: broken");
  source->Release();
}

TEST(Exception, NullDescriptionIsEmpty) {
  // The expected text spells out id 1, so this also pins the number behind kFileNotRead. A null
  // description leaves the line ending in the blank after "descr:".
  VException e(VException::kFileNotRead, nullptr, nullptr);
  EXPECT_STREQ(e.Description().CString(), "Exception id: 1 src: Unknown descr: ");
}

TEST(Exception, ThrownByValueAndCaughtByReferenceKeepsItsFields) {
  VObject* source = new VObject();
  try {
    throw VException(42, source, "teardown");
  } catch (VException& caught) {
    // The handler holds the thrown object by reference, so this is a second exception. Its text
    // must sit at another address than the caught one's, so that neither reads a buffer that goes
    // away with the other.
    VException copy(caught);
    EXPECT_EQ(copy.GetIdentifier(), 42);
    EXPECT_EQ(copy.GetSource(), source);
    EXPECT_STREQ(copy.GetDescriptionText().CString(), "teardown");
    EXPECT_NE(copy.GetDescriptionText().CString(), caught.GetDescriptionText().CString());
  }
  // The thrown object is destroyed when the handler ends, so the source outlives every exception
  // that points to it.
  source->Release();
}

TEST(Exception, CreatedByNameIsEmpty) {
  VObject* made = VException::GetClass()->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetClassName(), "VException");
  // An instance made by name gets no arguments and shows the defaults: id 0, no source, no text.
  EXPECT_STREQ(made->Description().CString(), "Exception id: 0 src: Unknown descr: ");
  made->Release();
}

}  // namespace
