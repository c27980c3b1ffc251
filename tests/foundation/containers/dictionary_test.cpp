/*
 * Tests the dictionary in memory and in its XML form, plus the bare hash table class. Entries live
 * in two parallel arrays, one for keys and one for values, in which the same index belongs
 * together. Lookups compare keys by content, and a dictionary keeps its own copy of the key but
 * shares the value. The arrays are made on first request, so several tests compare a never filled
 * dictionary with an emptied one, and one has several threads ask at the same moment.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/dictionary.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/support/xml_test_support.h"

namespace VFoundation {
namespace {

TEST(Dictionary, KeysMatchByEquality) {
  VDictionary* dict = new VDictionary();
  VString* key = VString::StringWithCString("colour");
  VString* value = VString::StringWithCString("red");
  EXPECT_TRUE(dict->SetObjectForKey(value, key));
  EXPECT_EQ(dict->Count(), 1);
  // The key is stored as a copy; the value as itself.
  EXPECT_NE(dict->KeyAtIndex(0), key);
  EXPECT_EQ(key->GetRetainCount(), 1);
  EXPECT_EQ(dict->ValueAtIndex(0), value);
  // One reference belongs to the test and one to the dictionary.
  EXPECT_EQ(value->GetRetainCount(), 2);

  // A separate object with the same text: finding the value through it shows that contents are
  // compared, not addresses.
  VString probe("colour");
  EXPECT_EQ(dict->ObjectForKey(&probe), value);
  VString missing("size");
  EXPECT_EQ(dict->ObjectForKey(&missing), nullptr);
  EXPECT_EQ(dict->ObjectForKey(nullptr), nullptr);

  // An equal key replaces the value and keeps the stored key.
  VObject* storedKey = dict->KeyAtIndex(0);
  VString* other = VString::StringWithCString("blue");
  EXPECT_TRUE(dict->SetObjectForKey(other, &probe));
  EXPECT_EQ(dict->Count(), 1);
  EXPECT_EQ(dict->KeyAtIndex(0), storedKey);
  EXPECT_EQ(dict->ObjectForKey(key), other);
  // Replacing the value released the old one, so only the test's reference is left.
  EXPECT_EQ(value->GetRetainCount(), 1);
  EXPECT_EQ(probe.GetRetainCount(), 1);  // the given key object is not stored

  // A null key is refused. Out-of-range indices give null below, negative ones included.
  EXPECT_FALSE(dict->SetObjectForKey(value, nullptr));
  EXPECT_EQ(dict->KeyAtIndex(5), nullptr);
  EXPECT_EQ(dict->ValueAtIndex(-1), nullptr);

  EXPECT_TRUE(dict->RemoveObjectForKey(&probe));
  EXPECT_EQ(dict->Count(), 0);
  EXPECT_FALSE(dict->RemoveObjectForKey(&probe));

  key->Release();
  value->Release();
  other->Release();
  dict->Release();
}

TEST(Dictionary, CopyCopiesKeysAndValues) {
  VDictionary* dict = new VDictionary();
  VString key("k");
  VString value("v");
  dict->SetObjectForKey(&value, &key);
  VDictionary* copy = static_cast<VDictionary*>(dict->Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsMemberOfClass(VDictionary::GetClass()));
  ASSERT_EQ(copy->Count(), 1);
  // Copying goes deep: the copy holds a new value object with equal text, while the original
  // dictionary shares the value it was given.
  EXPECT_NE(copy->ValueAtIndex(0), &value);
  EXPECT_STREQ(static_cast<VString*>(copy->ObjectForKey(&key))->CString(), "v");
  copy->Release();
  dict->Release();
  EXPECT_EQ(value.GetRetainCount(), 1);
}

TEST(Dictionary, Description) {
  VDictionary* dict = new VDictionary();
  VString key("k");
  // One object serves as key and value, which works because the key side stores a copy.
  dict->SetObjectForKey(&key, &key);
  const std::string text = dict->Description().CString();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(text.rfind("[VDictionary]\n items: 1\nkeyArray:\n[VObjectArray] items: 1", 0), 0u)
      << text;
  EXPECT_NE(text.find("\nvalueArray:\n[VObjectArray] items: 1"), std::string::npos) << text;
  dict->Release();
}

// A dictionary that never held an entry and one that held one and was emptied.
struct FreshAndEmptied {
  FreshAndEmptied() {
    fresh.Attach(new VDictionary());
    emptied.Attach(new VDictionary());
    emptied->SetObjectForKey(&key, &key);
    emptied->RemoveAllObjects();
  }
  // Declared first and so destroyed last, because members are destroyed in reverse order. The
  // dictionary may still hold a reference to the key when it goes away.
  VString key{"k"};  // outlives the dictionaries
  VObjectRef<VDictionary> fresh;
  VObjectRef<VDictionary> emptied;
};

// A dictionary that never held an entry describes, copies and empties itself as one that was
// emptied does; the XML form is tested below.
TEST(Dictionary, NeverFilledDictionaryBehavesAsAnEmptiedOne) {
  FreshAndEmptied two;
  VObjectRef<VDictionary>& fresh = two.fresh;
  VObjectRef<VDictionary>& emptied = two.emptied;
  VString& key = two.key;
  EXPECT_STREQ(fresh->Description().CString(), emptied->Description().CString());
  EXPECT_EQ(fresh->Count(), 0);
  EXPECT_EQ(fresh->ObjectForKey(&key), nullptr);
  EXPECT_FALSE(fresh->RemoveObjectForKey(&key));

  VObjectRef<VDictionary> full;
  full.Attach(new VDictionary());
  full->SetObjectForKey(&key, &key);
  // Taking over an empty dictionary removes the old entry: the contents are replaced, not merged.
  full->SetFromDictionary(fresh.Get());
  EXPECT_EQ(full->Count(), 0);
  VObjectRef<VDictionary> copy;
  copy.Attach(static_cast<VDictionary*>(fresh->Copy()));
  EXPECT_EQ(copy->Count(), 0);
  ASSERT_NE(copy->GetKeyArray(), nullptr);
  EXPECT_EQ(copy->GetValueArray()->Count(), 0);
  // The replaced entry had used this key as its value, and that reference must be gone as well.
  EXPECT_EQ(key.GetRetainCount(), 1);
}

// The arrays are made when first asked for, once, whichever of several threads asks first.
TEST(Dictionary, ArraysAreMadeOnceForAllThreads) {
  constexpr int kThreads = 8;
  VObjectRef<VDictionary> dict;
  dict.Attach(new VDictionary());
  // Each thread writes only its own slot, and the slots are read after the joins, so the vectors
  // need no lock.
  std::vector<VObjectArray*> keys(kThreads);
  std::vector<VObjectArray*> values(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, since the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      keys[t] = dict->GetKeyArray();
      values[t] = dict->GetValueArray();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(keys[t], nullptr);
    EXPECT_EQ(keys[t], keys[0]);
    EXPECT_EQ(values[t], values[0]);
  }
  EXPECT_NE(keys[0], values[0]);
  // The getter adds no reference. Sixteen calls leave the count at 1, so callers must not release
  // the array.
  EXPECT_EQ(keys[0]->GetRetainCount(), 1);
}

TEST(HashTable, RegisteredWithoutOperations) {
  // The lookup gives null while the class is not registered yet, for example when this test runs
  // alone. Asking the class directly then makes the instance instead.
  VObject* table = VClass::ClassWithName("VHashTable")
                       ? VClass::ClassWithName("VHashTable")->CreateInstance()
                       : VHashTable::GetClass()->CreateInstance();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(static_cast<VHashTable*>(table)->GetGrowBy(), 32);
  EXPECT_EQ(static_cast<VHashTable*>(table)->GetCount(), 0);
  table->Release();
}

using xmltest::ReadXML;
using xmltest::WriteXML;

TEST(DictionaryXML, RoundTrip) {
  // These strings are local objects and the dictionary retains the values, so they are declared
  // before it and destroyed after it.
  VString k1("alpha"), v1("one"), k2("beta"), v2("two");  // outlive the dictionary
  VObjectRef<VDictionary> dict;
  dict.Attach(new VDictionary());
  dict->SetObjectForKey(&v1, &k1);
  dict->SetObjectForKey(&v2, &k2);
  const std::string text = WriteXML(dict);
  EXPECT_NE(text.find("name=\"keyArray\""), std::string::npos) << text;
  EXPECT_NE(text.find("name=\"valueArray\""), std::string::npos) << text;
  VObjectRef<VDictionary> back;
  back.Attach(new VDictionary());
  ASSERT_TRUE(ReadXML(text, back));
  ASSERT_EQ(back->Count(), 2);
  // The lookup uses the original key object against keys loaded from text, so it succeeds only if
  // they compare equal by content.
  ASSERT_NE(back->ObjectForKey(&k2), nullptr);
  EXPECT_STREQ(static_cast<VString*>(back->ObjectForKey(&k2))->CString(), "two");
}

// A dictionary that never held an entry is written with its two (empty) arrays, as an emptied
// one is, and reads back empty.
TEST(DictionaryXML, NeverFilledDictionaryWritesBothArrays) {
  FreshAndEmptied two;
  const std::string text = WriteXML(two.fresh);
  EXPECT_EQ(text, WriteXML(two.emptied));
  EXPECT_NE(text.find("name=\"keyArray\""), std::string::npos) << text;
  EXPECT_NE(text.find("name=\"valueArray\""), std::string::npos) << text;
  // The first and last match differ only when the text occurs at least twice, once for each array.
  EXPECT_NE(text.find("count=\"0\""), text.rfind("count=\"0\"")) << text;  // both arrays
  VObjectRef<VDictionary> back;
  back.Attach(new VDictionary());
  // Loads both empty arrays. The count below is what shows that no entry appeared.
  ReadXML(text, back);
  EXPECT_EQ(back->Count(), 0);
}

TEST(DictionaryXML, UnpairedEntriesAreDropped) {
  const char* xml =
      "<root><VDictionary>"
      "<VObjectArray name=\"keyArray\" count=\"2\"><VString string=\"a\"/><VString "
      "string=\"b\"/></VObjectArray>"
      "<VObjectArray name=\"valueArray\" count=\"1\"><VString string=\"x\"/></VObjectArray>"
      "</VDictionary></root>";
  VDictionary* dict = new VDictionary();
  // Two keys arrive with one value. Index 0 forms a pair, and key b at index 1 has no partner, so
  // the load drops it to keep both arrays equally long.
  ReadXML(xml, dict);
  EXPECT_EQ(dict->Count(), 1);
  EXPECT_EQ(dict->GetValueArray()->Count(), 1);
  VString b("b");
  EXPECT_EQ(dict->ObjectForKey(&b), nullptr);
  dict->Release();
}

}  // namespace
}  // namespace VFoundation
