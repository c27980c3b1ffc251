// Object containers: VObjectContainer, VObjectArray (with the array pool) and
// VObjectArrayTmpl.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/critical_section.h"
#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "platform/held_lock.h"

using namespace VFoundation;

namespace {

// An element that knows its value and how many of its kind are alive.
class Probe : public VObject {
 public:
  // Passing nullptr to VObject gives probes no class, which is why the XML test finds one written
  // under VObject. Copy comes through this constructor too, so the probes made by a deep copy are
  // counted in live as well.
  explicit Probe(int value = 0) : VObject(nullptr), value(value) { ++live; }
  ~Probe() override { --live; }
  VObject* Copy() override { return new Probe(value); }
  VString Description() override {
    VString text("<probe ");
    text.AppendInt(value);
    text.Append(">");
    return text;
  }
  // dynamic_cast yields null for a null argument and for an object of another type, so both answer
  // false. Two separate probes with the same value are equal, which is what tells
  // IndexOfEqualObject apart from IndexOfObject in the search test.
  bool IsEqual(VObject* other) override {
    auto* probe = dynamic_cast<Probe*>(other);
    return probe != nullptr && probe->value == value;
  }

  int value;
  static int live;
};
int Probe::live = 0;

// The fixture holds one reference to each probe, so a probe stored twice in one container reads 3
// here.
int32_t Count(VObject* object) { return object->GetRetainCount(); }

// Three probes owned by the fixture (one reference each) and checks that every probe made
// during a test is gone at its end.
class Containers : public ::testing::Test {
 protected:
  void SetUp() override {
    VObjectArray::GetClass();  // builds the array pool
    // The baseline is taken before the probes are made, because TearDown compares with it after
    // they have been released.
    liveAtStart = Probe::live;
    // p is a reference to the array slot, so &p - probes is the slot's index. The probes get the
    // values 1, 2 and 3.
    for (auto*& p : probes) p = new Probe(static_cast<int>(&p - probes) + 1);
  }
  void TearDown() override {
    // Release answers the count that is left, so 0 means the fixture held the last reference.
    // Containers local to a test body are already destroyed here, since TearDown runs after the
    // body returns.
    for (auto* p : probes) EXPECT_EQ(p->Release(), 0) << "a container kept a reference";
    // The loop above sees just the three fixture probes. This check also catches copies made by
    // DeepCopy or SetCopiesFromArray that nobody released.
    EXPECT_EQ(Probe::live, liveAtStart);
  }
  // Prints "null" both for an empty slot and for an element that is not a Probe, because the cast
  // gives null in either case.
  std::string Values(VObjectContainer& c) {
    std::string text;
    for (int32_t i = 0; i < c.Count(); ++i) {
      if (i) text += ",";
      auto* p = dynamic_cast<Probe*>(c.ObjectAtIndex(i));
      text += p ? std::to_string(p->value) : "null";
    }
    return text;
  }

  // The tests read as statements about the probes a, b and c (`Values(list) == "1,2,3"`).
  // NOLINTBEGIN(readability-identifier-naming)
  Probe* probes[3] = {};
  // These are references to the slots, not copies of the pointers. They are bound while the slots
  // are still null and show the probes once SetUp has filled them.
  Probe*& a = probes[0];
  Probe*& b = probes[1];
  Probe*& c = probes[2];
  int liveAtStart = 0;
  // NOLINTEND(readability-identifier-naming)
};

// ---------------------------------------------------------------------------------------------
// Storage, adding and removing

TEST_F(Containers, StorageGrowsInStepsOfThirtyTwo) {
  VObjectContainer container;
  EXPECT_EQ(container.GetCapacity(), 0);
  EXPECT_EQ(container.GetGrowBy(), 32);
  // The steps add to one container: object 1 brings 32 slots, objects 2 to 32 fill them, object 33
  // takes the capacity to 64, and object 65 takes it to 96.
  const struct {
    int adds;
    int capacity;
  } steps[] = {{1, 32}, {31, 32}, {1, 64}, {32, 96}};
  int total = 0;
  for (const auto& step : steps) {
    for (int i = 0; i < step.adds; ++i) ASSERT_TRUE(container.AddObject(a));
    total += step.adds;
    EXPECT_EQ(container.GetCapacity(), step.capacity) << "after " << total << " objects";
  }
  // The same probe was added 65 times and the container retains it once per slot, so with the
  // fixture's reference the count is 66.
  EXPECT_EQ(Count(a), 1 + total);
  container.RemoveAllObjects();
  EXPECT_EQ(container.Count(), 0);
  EXPECT_EQ(container.GetCapacity(), 96);  // the storage stays
  EXPECT_EQ(Count(a), 1);
}

TEST_F(Containers, GrowByBelowOneStillMakesRoom) {
  VObjectContainer container;
  // With a grow-by of 0 a full container would gain no slots if the value were used as it stands.
  // The capacity of 2 after two objects shows that it grows by one slot at a time.
  container.SetGrowBy(0);
  ASSERT_TRUE(container.AddObject(a));
  ASSERT_TRUE(container.InsertObjectAtIndex(b, 0));
  EXPECT_EQ(Values(container), "2,1");
  EXPECT_EQ(container.GetCapacity(), 2);
}

TEST_F(Containers, ReserveResetAndFree) {
  VObjectContainer container(nullptr, 5);
  EXPECT_EQ(container.GetCapacity(), 5);
  container.AddObject(a);
  container.AddObject(b);
  EXPECT_FALSE(container.Reserve(1));  // below the count
  EXPECT_EQ(container.GetCapacity(), 5);
  // A reservation equal to the count is accepted and must keep both elements, whatever happens to
  // the storage.
  ASSERT_TRUE(container.Reserve(2));
  EXPECT_EQ(Values(container), "1,2");
  // Reset drops the elements and leaves one default step of 32 slots, though the container began
  // with 5. RemoveAllAndFree further down gives up the storage as well, so GetObjects then answers
  // null.
  container.Reset();
  EXPECT_EQ(container.Count(), 0);
  EXPECT_EQ(container.GetCapacity(), 32);
  container.RemoveAllAndFree();
  EXPECT_EQ(container.GetCapacity(), 0);
  EXPECT_EQ(container.GetObjects(), nullptr);
}

TEST_F(Containers, DestructionReleasesEveryElement) {
  auto* container = new VObjectContainer();
  container->AddObject(a);
  container->AddObject(a);
  container->AddObject(b);
  EXPECT_EQ(Count(a), 3);
  // This is the container's last reference, so it is destroyed here. It held a twice, and both
  // references have to go for the count to fall from 3 to 1.
  container->Release();
  EXPECT_EQ(Count(a), 1);
  EXPECT_EQ(Count(b), 1);
}

TEST_F(Containers, NullElementsAreStoredButNeverSearchedFor) {
  VObjectContainer container;
  ASSERT_TRUE(container.AddObject(nullptr));
  ASSERT_TRUE(container.AddObject(a));
  EXPECT_EQ(container.Count(), 2);
  EXPECT_EQ(container.ObjectAtIndex(0), nullptr);
  // A null slot counts towards Count, but looking for null answers -1 even though slot 0 is empty.
  // A result of -1 therefore does not prove that there are no empty slots.
  EXPECT_EQ(container.IndexOfObject(nullptr), -1);
  EXPECT_FALSE(container.ContainsObject(nullptr));
  EXPECT_EQ(container.IndexOfObject(a), 1);
  // An index out of range answers null just as an empty slot does. A caller who must tell them
  // apart has to compare the index with Count.
  EXPECT_EQ(container.ObjectAtIndex(2), nullptr);
  EXPECT_EQ(container.ObjectAtIndex(-1), nullptr);
  EXPECT_TRUE(container.ReplaceObjectAtIndex(nullptr, 1));
  EXPECT_EQ(Count(a), 1);
}

TEST_F(Containers, InsertAcceptsIndicesFromZeroToTheCount) {
  VObjectContainer container;
  container.AddObject(a);
  // The rows run in order against one growing container. With one element, -1 and 2 are refused; 1
  // appends, giving "1,2"; 0 gives "2,1,2"; 4 lies beyond the count of 3; and 1 gives "2,2,1,2".
  const struct {
    int index;
    bool accepted;
  } cases[] = {{-1, false}, {2, false}, {1, true}, {0, true}, {4, false}, {1, true}};
  for (const auto& c : cases) {
    // The loop variable hides the fixture's c, hence this->c. Refused calls pass probe 3 and
    // accepted ones probe 2, so a refused insertion that kept a reference would show in Count(c)
    // below.
    EXPECT_EQ(container.InsertObjectAtIndex(c.accepted ? b : this->c, c.index), c.accepted)
        << c.index;
  }
  EXPECT_EQ(Values(container), "2,2,1,2");
  EXPECT_EQ(Count(b), 4);
  EXPECT_EQ(Count(c), 1);
}

TEST_F(Containers, ReplaceRetainsTheNewAndReleasesTheOld) {
  VObjectContainer container;
  container.AddObject(a);
  container.AddObject(b);

  // The object already stored there stays with an unchanged count.
  EXPECT_TRUE(container.ReplaceObjectAtIndex(a, 0));
  EXPECT_EQ(Count(a), 2);

  EXPECT_TRUE(container.ReplaceObjectAtIndex(c, 1));
  EXPECT_EQ(Count(b), 1);
  EXPECT_EQ(Count(c), 2);

  EXPECT_TRUE(container.ReplaceObjectAtIndex(b, 2));  // the count appends
  // The append above made the count 3, so index 3 would be accepted again and 4 is the first one
  // refused.
  EXPECT_FALSE(container.ReplaceObjectAtIndex(b, 4));
  EXPECT_FALSE(container.ReplaceObjectAtIndex(b, -1));
  EXPECT_EQ(Values(container), "1,3,2");
}

TEST_F(Containers, RemovalByIndexAndByObject) {
  VObjectContainer container;
  EXPECT_FALSE(container.RemoveObjectAtIndex(0));
  container.AddObject(a);
  container.AddObject(b);
  container.AddObject(c);
  container.AddObject(b);
  EXPECT_FALSE(container.RemoveObjectAtIndex(4));
  EXPECT_FALSE(container.RemoveObjectAtIndex(-1));

  EXPECT_TRUE(container.RemoveObjectAtIndex(0));
  EXPECT_EQ(Values(container), "2,3,2");
  // GetObjects gives the raw storage, which can be read past the count. Three elements remain, and
  // slot 3 is still inside the 32 allocated slots.
  EXPECT_EQ(container.GetObjects()[3], nullptr);  // the freed slot is cleared
  EXPECT_EQ(Count(a), 1);

  EXPECT_TRUE(container.RemoveObject(b));  // the first of two
  EXPECT_EQ(Values(container), "3,2");
  EXPECT_FALSE(container.RemoveObject(a));
  EXPECT_FALSE(container.RemoveObject(nullptr));
}

TEST_F(Containers, ReleasingAnElementCanReachBackIntoTheContainer) {
  // An element whose destruction removes another element from the same container.
  struct Reacher : VObject {
    // Both pointers are kept without a reference, so the reacher does not change the counts being
    // tested. The container must outlive it, because the destructor calls back through owner.
    Reacher(VObjectContainer* c, VObject* o) : owner(c), other(o) {}
    ~Reacher() override { owner->RemoveObject(other); }
    VObjectContainer* owner;
    VObject* other;
  };
  VObjectContainer container;
  auto* reacher = new Reacher(&container, b);
  container.AddObject(reacher);
  // Dropping the creator's reference leaves the container as the sole owner. The removal below
  // then destroys the reacher inside the container's own call.
  reacher->Release();
  container.AddObject(a);
  container.AddObject(b);
  // Taking out slot 0 destroys the reacher, whose destructor calls RemoveObject(b) on the same
  // container before this call has returned. The list goes from reacher,1,2 to "1". The
  // container's slots and count must be consistent by the time it releases an element, or the
  // nested removal would work on a half-shifted list.
  EXPECT_TRUE(container.RemoveObjectAtIndex(0));
  EXPECT_EQ(Values(container), "1");
  EXPECT_EQ(Count(b), 1);

  reacher = new Reacher(&container, a);
  container.InsertObjectAtIndex(reacher, 0);
  reacher->Release();
  // The same nested call arrives while the whole container is being emptied: the reacher asks for
  // a to be removed. Each reference must still be released exactly once, and TearDown would notice
  // if the count of a were off.
  container.RemoveAllObjects();
  EXPECT_EQ(container.Count(), 0);
}

TEST_F(Containers, ExchangeChecksBothIndices) {
  VObjectContainer container;
  container.AddObject(a);
  container.AddObject(b);
  EXPECT_TRUE(container.ExchangeObjectsAtIndices(0, 1));
  // Swapping an index with itself is valid and succeeds. The final "2,1" shows that just the first
  // exchange moved anything.
  EXPECT_TRUE(container.SwapObjectsAtIndices(1, 1));
  EXPECT_FALSE(container.ExchangeObjectsAtIndices(0, 2));
  EXPECT_FALSE(container.SwapObjectsAtIndices(-1, 0));
  EXPECT_EQ(Values(container), "2,1");
}

// ---------------------------------------------------------------------------------------------
// Operations on two containers

TEST_F(Containers, AddAndRemoveTheElementsOfAnotherContainer) {
  VObjectContainer first;
  VObjectContainer second;
  first.AddObject(a);
  second.AddObject(b);
  second.AddObject(c);
  EXPECT_TRUE(first.AddObjectsFromContainer(&second));
  EXPECT_TRUE(first.AddObjectsFromContainer(nullptr));
  EXPECT_EQ(Values(first), "1,2,3");
  // When a container is added to itself, the number of elements to add has to be fixed beforehand.
  // Three elements become six; a loop that followed the growing count would not end.
  EXPECT_TRUE(first.AddObjectsFromContainer(&first));
  EXPECT_EQ(Values(first), "1,2,3,1,2,3");

  // Each element of the other container removes one occurrence, the first. From "1,2,3,1,2,3" the
  // first 2 and the first 3 go, which leaves "1,1,2,3".
  EXPECT_TRUE(first.RemoveObjectsInContainer(&second));
  EXPECT_EQ(Values(first), "1,1,2,3");
  EXPECT_TRUE(first.RemoveObjectsInContainer(nullptr));
  // Here the list that is walked is also the one that shrinks, and still no element may be
  // skipped.
  EXPECT_TRUE(first.RemoveObjectsInContainer(&first));
  EXPECT_EQ(first.Count(), 0);
}

TEST_F(Containers, EqualityIsContainmentOfTheOthersElements) {
  VObjectArray both;
  VObjectArray one;
  both.AddObject(a);
  both.AddObject(b);
  one.AddObject(a);
  // The relation is not symmetric: an array equals another when it contains all of the other's
  // elements. {1,2} equals {1}, but {1} does not equal {1,2}, so swapping the two sides of a call
  // can change the answer.
  EXPECT_TRUE(both.IsEqual(&one));
  EXPECT_FALSE(one.IsEqual(&both));
  EXPECT_TRUE(both.ContainsAllObjectsOf(&both));
  // One missing element is enough for true: one holds a but not b. The answers here are the
  // opposite of what ContainsAllObjectsOf would give for the same pair.
  EXPECT_TRUE(one.LacksObjectsOf(&both));
  EXPECT_FALSE(both.LacksObjectsOf(&one));
  EXPECT_FALSE(both.IsEqual(nullptr));

  VObjectContainer plain;  // another class
  plain.AddObject(a);
  EXPECT_FALSE(both.IsEqual(&plain));
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(Containers, CopySharesTheElements) {
  VObjectArray array;
  array.AddObject(a);
  array.AddObject(nullptr);
  array.AddObject(b);
  auto* copy = dynamic_cast<VObjectArray*>(array.Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Values(*copy), "1,null,2");
  EXPECT_EQ(copy->ObjectAtIndex(0), a);
  // The three references belong to the fixture, the source array and the copy. Copy retains the
  // elements rather than duplicating them.
  EXPECT_EQ(Count(a), 3);
  copy->Release();
  EXPECT_EQ(Count(a), 2);
  EXPECT_EQ(Count(b), 2);

  // A plain container copies into a plain container, with its own grow-by kept.
  VObjectContainer plain;
  plain.SetGrowBy(5);
  plain.AddObject(c);
  VObject* plainCopy = plain.Copy();
  ASSERT_NE(plainCopy, nullptr);
  EXPECT_EQ(plainCopy->GetObjectClass(), VObjectContainer::GetClass());
  auto* container = dynamic_cast<VObjectContainer*>(plainCopy);
  EXPECT_EQ(container->GetGrowBy(), 5);
  EXPECT_EQ(container->GetCapacity(), 1);  // one allocation of exactly the elements
  plainCopy->Release();
}

TEST_F(Containers, DeepCopyMakesNewElementsHeldOnlyByTheCopy) {
  // Both classes are run through the same checks; the casts give the two pointers the common type
  // the initializer list needs.
  for (VObjectContainer* source : {static_cast<VObjectContainer*>(new VObjectContainer()),
                                   static_cast<VObjectContainer*>(VObjectArray::NewArray())}) {
    source->AddObject(a);
    source->AddObject(nullptr);
    source->AddObject(b);
    VObjectContainer* copy = source->DeepCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Values(*copy), "1,null,2");
    EXPECT_NE(copy->ObjectAtIndex(0), a);
    // A new element starts with one reference, which must pass to the copy. If the copy retained
    // it once more, the element would outlive copy->Release() and TearDown would find it in
    // Probe::live.
    EXPECT_EQ(Count(copy->ObjectAtIndex(0)), 1);
    EXPECT_EQ(Count(copy->ObjectAtIndex(2)), 1);
    EXPECT_EQ(Count(a), 2);
    copy->Release();
    source->Release();
  }
}

TEST_F(Containers, DeepCopyOfStringsGivesNewStrings) {
  VObjectArray array;
  VString* first = VString::StringWithCString("a");
  VString* second = VString::StringWithCString("b");
  array.AddObject(first);
  array.AddObject(second);
  // The array has retained both strings, so the creator's references are dropped and the array
  // becomes their sole owner.
  first->Release();
  second->Release();
  VObjectContainer* copy = array.DeepCopy();
  ASSERT_EQ(copy->Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    auto* s = dynamic_cast<VString*>(copy->ObjectAtIndex(i));
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, array.ObjectAtIndex(i));
    EXPECT_EQ(Count(s), 1);
    EXPECT_STREQ(s->CString(), i == 0 ? "a" : "b");
  }
  copy->Release();
}

TEST_F(Containers, SettingAnArrayFromItselfChangesNothing) {
  VObjectArray array;
  array.AddObject(a);
  array.AddObject(b);
  // Emptying the target before reading the source would lose the elements when both are the same
  // array. The copying variant below leaves the original objects in place too, so slot 0 is still
  // a itself.
  array.SetObjectsFromArray(&array);
  EXPECT_EQ(Values(array), "1,2");
  array.SetCopiesFromArray(&array);
  EXPECT_EQ(Values(array), "1,2");
  EXPECT_EQ(array.ObjectAtIndex(0), a);
  EXPECT_EQ(Count(a), 2);
}

TEST_F(Containers, SettingAnArrayFromAnotherReplacesItsElements) {
  VObjectArray array;
  VObjectArray other;
  array.AddObject(a);
  other.AddObject(b);
  other.AddObject(c);

  array.SetObjectsFromArray(&other);
  EXPECT_EQ(Values(array), "2,3");
  EXPECT_EQ(array.ObjectAtIndex(0), b);
  EXPECT_EQ(Count(a), 1);

  // Refilling with copies releases the array's references to b and c. Two remain on b, those of
  // the fixture and of other.
  array.SetCopiesFromArray(&other);
  EXPECT_EQ(Values(array), "2,3");
  EXPECT_NE(array.ObjectAtIndex(0), b);
  EXPECT_EQ(Count(b), 2);

  // A null source is treated as an empty one, so the call clears the array.
  array.SetObjectsFromArray(nullptr);
  EXPECT_EQ(array.Count(), 0);
}

// Filling an array from another takes its storage at once, of the capacity that adding the
// elements one by one grows to.
TEST_F(Containers, SettingAnArrayGrowsItAsAddingOneByOneWould) {
  // Worked rows: grow-by 5 with 11 elements goes 5, 10, 15. Grow-by 0 counts as 1, so 3 elements
  // take 3 slots. With 40 slots reserved, 33 elements fit and the capacity stays 40. With 3
  // reserved and grow-by 4, 9 elements go 3, 7, 11.
  const struct {
    int32_t growBy;
    int32_t reserved;
    int32_t elements;
    int32_t capacity;
  } cases[] = {{32, 0, 0, 0},  {32, 0, 1, 32}, {32, 0, 32, 32},  {32, 0, 33, 64},
               {5, 0, 11, 15}, {0, 0, 3, 3},   {32, 40, 33, 40}, {4, 3, 9, 11}};
  for (const auto& c : cases) {
    VObjectArray other;
    for (int32_t i = 0; i < c.elements; ++i) other.AddObject(a);
    for (const bool copies : {false, true}) {
      VObjectArray array;
      array.SetGrowBy(c.growBy);
      if (c.reserved > 0) {
        ASSERT_TRUE(array.Reserve(c.reserved));
      }
      if (copies) {
        array.SetCopiesFromArray(&other);
      } else {
        array.SetObjectsFromArray(&other);
      }
      EXPECT_EQ(array.Count(), c.elements);
      EXPECT_EQ(array.GetCapacity(), c.capacity)
          << "grow-by " << c.growBy << ", " << c.elements << " elements, copies " << copies;
    }
  }
  EXPECT_EQ(Count(a), 1);
}

// ---------------------------------------------------------------------------------------------
// Searching, sorting and describing

TEST_F(Containers, IndexOfEqualObjectComparesWithTheElementsIsEqual) {
  VObjectArray array;
  array.AddObject(nullptr);
  array.AddObject(a);
  array.AddObject(b);
  // The twin has the value of b but is a different object, so the search by IsEqual finds slot 2
  // and the search by pointer finds nothing. The null in slot 0 has to be passed over on the way.
  Probe twin(2);
  EXPECT_EQ(array.IndexOfEqualObject(&twin), 2);
  EXPECT_EQ(array.IndexOfObject(&twin), -1);
  EXPECT_EQ(array.IndexOfEqualObject(nullptr), -1);
  Probe stranger(9);
  EXPECT_EQ(array.IndexOfEqualObject(&stranger), -1);
}

// The sorter hands over pointers to the slots, as qsort does, so each argument is dereferenced
// once before the cast to Probe. Nothing is checked here: every slot must hold a probe, not null.
// A negative result puts left first.
int CompareProbes(const void* left, const void* right) {
  auto* l = static_cast<Probe*>(*static_cast<VObject* const*>(left));
  auto* r = static_cast<Probe*>(*static_cast<VObject* const*>(right));
  return l->value - r->value;
}

TEST_F(Containers, SortAndReverse) {
  VObjectArray array;
  array.SortUsingFunction(&CompareProbes);  // empty: nothing to do
  for (Probe* p : {b, c, a, b}) array.AddObject(p);
  array.SortUsingFunction(&CompareProbes);
  EXPECT_EQ(Values(array), "1,2,2,3");
  array.Reverse();
  EXPECT_EQ(Values(array), "3,2,2,1");
  // Adding a fifth element tests an odd count: "3,2,2,1,3" turns into "3,1,2,2,3", with the middle
  // element staying where it is.
  array.AddObject(c);
  array.Reverse();
  EXPECT_EQ(Values(array), "3,1,2,2,3");
}

TEST_F(Containers, DescriptionListsEveryElement) {
  VObjectArray array;
  EXPECT_STREQ(array.Description().CString(), "[VObjectArray] items: 0");
  array.AddObject(a);
  array.AddObject(nullptr);
  VObject plain;
  array.AddObject(&plain);
  // The item count includes the null slot. An object without a description of its own appears as
  // its class name in brackets.
  EXPECT_STREQ(array.Description().CString(),
               "[VObjectArray] items: 3\n  <probe 1>\n  [NULL]\n  [VObject]");
  // plain is declared after array and so is destroyed before it. Without this call the array would
  // still hold a pointer to the dead object when its own destructor releases the elements.
  array.RemoveAllObjects();
}

// ---------------------------------------------------------------------------------------------
// Typed arrays

TEST_F(Containers, TypedArrayOperations) {
  VObjectArrayTmpl<Probe> array;
  // A typed array reports the class of the untyped one, so GetObjectClass cannot tell them apart.
  // The deep copy test below uses dynamic_cast for that reason.
  EXPECT_EQ(array.GetObjectClass(), VObjectArray::GetClass());
  EXPECT_TRUE(array.Add(a));
  // AddUnique answers true even when the object is already there and nothing is added, so its
  // result does not tell whether the array grew.
  EXPECT_TRUE(array.AddUnique(a));
  EXPECT_TRUE(array.AddUnique(b));
  EXPECT_EQ(Values(array), "1,2");
  EXPECT_EQ(array.At(1), b);
  EXPECT_EQ(array.At(2), nullptr);
  EXPECT_TRUE(array.InsertObjectAtIndex(c, 0));
  EXPECT_TRUE(array.ReplaceObjectAtIndex(a, 1));
  // Inserting c at 0 made the list "3,1,2", and replacing slot 1 with a changed nothing, since a
  // was there already. That puts b at index 2.
  EXPECT_EQ(array.IndexOfEqualObject(b), 2);
  EXPECT_TRUE(array.RemoveObject(b));
  EXPECT_EQ(Values(array), "3,1");

  VObjectArrayTmpl<Probe> other;
  other.Add(b);
  EXPECT_TRUE(array.AddObjectsFromArray(&other));
  EXPECT_TRUE(array.AddObjectsFromArray(&array));
  EXPECT_EQ(Values(array), "3,1,2,3,1,2");

  // Over VObject itself the typed operations are the untyped ones.
  VObjectArrayTmpl<VObject> untyped;
  EXPECT_TRUE(untyped.InsertObjectAtIndex(a, 0));
  EXPECT_TRUE(untyped.ReplaceObjectAtIndex(b, 0));
  EXPECT_EQ(untyped.IndexOfEqualObject(b), 0);
  EXPECT_TRUE(untyped.RemoveObject(b));
  EXPECT_EQ(untyped.Count(), 0);
}

TEST_F(Containers, TypedDeepCopyIsATypedArrayMadeOutsideThePool) {
  VObjectArrayTmpl<Probe> array;
  array.Add(a);
  const int32_t pooled = VObjectArray::PoolCount();
  VObjectArray::NewArray()->Release();  // make sure the pool holds an array
  // An empty pool gains the released array. Otherwise NewArray took one out and Release put it
  // back, so the number is unchanged.
  ASSERT_EQ(VObjectArray::PoolCount(), pooled > 0 ? pooled : 1);
  VObjectContainer* copy = array.DeepCopy();
  auto* typed = dynamic_cast<VObjectArrayTmpl<Probe>*>(copy);
  ASSERT_NE(typed, nullptr);
  // The pool still holds all its arrays, so the copy was not taken from it. A pooled array is a
  // plain VObjectArray and would have failed the cast above.
  EXPECT_EQ(VObjectArray::PoolCount(), pooled > 0 ? pooled : 1);
  EXPECT_NE(typed->At(0), a);
  EXPECT_EQ(typed->At(0)->value, 1);
  copy->Release();
}

// ---------------------------------------------------------------------------------------------
// Locks

TEST_F(Containers, GetObjectsLockedHandsTheLockToTheHolder) {
  VObjectArray array;
  array.AddObject(a);
  VCriticalSection unrelated;
  std::atomic<bool> added{false};
  // Declared outside the block because it must be joined after holder has gone out of scope.
  // Joining inside would wait forever for a thread that is itself waiting for the lock.
  std::thread adder;
  {
    VScopedLock holder(&unrelated);
    // The holder gives up unrelated and holds the array's lock instead. The raw slots may be used
    // for as long as the holder keeps it, since another thread's AddObject has to wait until then.
    VObject** slots = array.GetObjectsLocked(holder);
    EXPECT_EQ(slots[0], a);
    EXPECT_EQ(holder.GetLock(), array.GetLock());
    // The holder let go of what it held before.
    std::thread([&] {
      // The try has to come from another thread. The owner of a critical section can enter it
      // again, so a try on the test's own thread would succeed even if the holder still had it.
      EXPECT_TRUE(unrelated.TryEnter(0));
      unrelated.Leave();
    }).join();

    adder = std::thread([&] {
      array.AddObject(b);
      added = true;
    });
    // The pause gives the other thread time to reach the lock. If it starts late the check still
    // passes, so a slow machine cannot make this fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added.load()) << "AddObject did not wait for the lock";
  }
  adder.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(Values(array), "1,2");
}

TEST_F(Containers, TwoContainerOperationsTakeBothLocks) {
  VObjectArray target;
  VObjectArray source;
  source.AddObject(a);
  // The source's lock is held here, not the target's. That setter gets stuck shows that the
  // operation also locks the array it reads from.
  source.GetLock()->Enter();
  std::atomic<bool> done{false};
  std::thread setter([&] {
    target.SetObjectsFromArray(&source);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  // The lock must be left before the join, because the setter cannot finish until it gets it.
  source.GetLock()->Leave();
  setter.join();
  EXPECT_EQ(Values(target), "1");
}

TEST_F(Containers, SharedAndAbsentLocks) {
  VObjectContainer first;
  VObjectContainer second;
  VCriticalSection* shared = first.GetLock();
  const int32_t before = Count(shared);
  second.SetLock(shared);
  EXPECT_EQ(second.GetLock(), shared);
  EXPECT_EQ(Count(shared), before + 1);
  first.AddObject(a);
  second.AddObject(b);
  EXPECT_TRUE(second.AddObjectsFromContainer(&first));  // the one lock, entered twice
  EXPECT_EQ(Values(second), "2,1");

  first.SetLock(nullptr);
  EXPECT_EQ(first.GetLock(), nullptr);
  // first has dropped its reference while second still has the one it took in SetLock, so the
  // count is back to the value before sharing.
  EXPECT_EQ(Count(shared), before);
  EXPECT_TRUE(first.AddObject(c));
  EXPECT_EQ(Values(first), "1,3");
  VScopedLock holder;
  // Without a lock the slots are still handed out and the holder stays empty. Keeping other
  // threads away is then up to the caller.
  EXPECT_NE(first.GetObjectsLocked(holder), nullptr);
  EXPECT_EQ(holder.GetLock(), nullptr);
}

// Containers made with a lock share it from the start (each holds a reference), and the lock
// lives as long as the last of them.
TEST_F(Containers, ContainersMadeWithOneLock) {
  auto* lock = new VCriticalSection();
  auto* first = new VObjectArrayTmpl<VObject>(lock);
  auto* second = new VObjectArrayTmpl<VObject>(lock);
  EXPECT_EQ(Count(lock), 3);
  lock->Release();
  EXPECT_EQ(first->GetLock(), lock);
  EXPECT_EQ(second->GetLock(), lock);
  first->AddObject(a);
  second->AddObject(b);
  EXPECT_TRUE(second->AddObjectsFromArray(first));  // the one lock, entered twice
  EXPECT_EQ(Values(*second), "2,1");
  first->Release();
  // A typed array is destroyed on its last release rather than pooled, so first really lets go of
  // the lock here and second is its one remaining owner.
  EXPECT_EQ(Count(lock), 1);
  EXPECT_TRUE(second->AddObject(c));
  EXPECT_EQ(Values(*second), "2,1,3");
  second->Release();
  // An explicit null lock makes a container without one, while leaving the argument out gives the
  // container a lock of its own.
  VObjectContainer unlocked(nullptr, 0, nullptr);
  EXPECT_EQ(unlocked.GetLock(), nullptr);
  EXPECT_TRUE(unlocked.AddObject(a));
}

// ---------------------------------------------------------------------------------------------
// The array pool

TEST_F(Containers, ReleasedArrayIsEmptiedPooledAndHandedOutAgain) {
  VObjectArray* array = VObjectArray::NewArray();
  array->AddObject(a);
  array->AddObject(b);
  // Read after NewArray, which may itself have taken an array out of the pool.
  const int32_t pooled = VObjectArray::PoolCount();

  EXPECT_EQ(array->Release(), 1);  // the pool's reference
  EXPECT_EQ(VObjectArray::PoolCount(), pooled + 1);
  // The array may still be read after its release because the pool now keeps it alive.
  EXPECT_TRUE(array->IsPooled());
  EXPECT_EQ(array->Count(), 0);
  EXPECT_EQ(Count(a), 1);
  EXPECT_EQ(array->GetCapacity(), 32);  // the storage stays

  VObjectArray* again = VObjectArray::NewArray();
  // The array returned last is handed out first. The pool's reference has passed to the caller, so
  // the count is 1 and not 2.
  EXPECT_EQ(again, array);
  EXPECT_EQ(Count(again), 1);
  EXPECT_FALSE(again->IsPooled());
  EXPECT_EQ(VObjectArray::PoolCount(), pooled);
  again->Release();
}

TEST_F(Containers, ArrayIsDestroyedWhenThePoolIsBusy) {
  VClass* arrays = VObjectArray::GetClass();
  VObjectArray* array = VObjectArray::NewArray();
  array->AddObject(a);
  const int32_t pooled = VObjectArray::PoolCount();
  const int32_t live = arrays->GetLiveCount();

  // The pool lock is taken on another thread because this one could enter its own lock again, and
  // the pool would then not look busy.
  testing_support::HeldOnAnotherThread holder(*VObjectArray::GetPoolLock());

  EXPECT_EQ(array->Release(), 0);  // one try of the pool lock, no waiting
  EXPECT_EQ(arrays->GetLiveCount(), live - 1);
  EXPECT_EQ(Count(a), 1);
  VObjectArray* fresh = VObjectArray::NewArray();  // the pool is busy too: a new array
  // One array was destroyed and one was made, so the number alive is back to where it started.
  EXPECT_EQ(arrays->GetLiveCount(), live);
  holder.Release();
  EXPECT_EQ(VObjectArray::PoolCount(), pooled);
  fresh->Release();
}

TEST_F(Containers, PoolKeepsABoundedNumberOfArrays) {
  VClass* arrays = VObjectArray::GetClass();
  const int32_t live = arrays->GetLiveCount();
  // Arrays made directly, as callers outside the pool do, and released together.
  std::vector<VObjectArray*> made;
  // Ten more than the limit fill the pool whatever it held before, and the surplus has to be
  // destroyed on release.
  for (int32_t i = 0; i < VObjectArray::kMaxPooledArrays + 10; ++i)
    made.push_back(new VObjectArray());
  for (VObjectArray* array : made) array->Release();
  EXPECT_EQ(VObjectArray::PoolCount(), VObjectArray::kMaxPooledArrays);
  const int32_t kept = arrays->GetLiveCount();
  EXPECT_LE(kept, live + VObjectArray::kMaxPooledArrays);
  // The kept ones are handed out again.
  VObjectArray* recycled = VObjectArray::NewArray();
  // Taking an array from the pool creates nothing, so the number of live arrays stays the same.
  EXPECT_EQ(arrays->GetLiveCount(), kept);
  recycled->Release();
}

TEST_F(Containers, ArraysThatStillHaveOwnersAreNotPooled) {
  VObjectArray* array = VObjectArray::NewArray();
  array->AddObject(a);
  array->Retain();
  const int32_t pooled = VObjectArray::PoolCount();
  // An owner remains, so this release neither pools nor empties the array; element a is still in
  // it.
  EXPECT_EQ(array->Release(), 1);
  EXPECT_EQ(VObjectArray::PoolCount(), pooled);
  EXPECT_EQ(array->Count(), 1);
  array->Release();
}

TEST_F(Containers, TypedArraysAreDestroyedRatherThanPooled) {
  // NewArray hands pooled arrays out as plain arrays, so a typed one must never be among them.
  auto* typed = new VObjectArrayTmpl<VString>();
  // AddObject does not check the element type: a probe goes into an array of VString. At() would
  // then hand it out as the wrong type, so this is fit just for counting references.
  typed->AddObject(a);
  const int32_t pooled = VObjectArray::PoolCount();
  EXPECT_EQ(typed->Release(), 0);
  EXPECT_EQ(VObjectArray::PoolCount(), pooled);
  EXPECT_EQ(Count(a), 1);
}

TEST_F(Containers, ReleasePoolStopsPoolingUntilThePoolIsMadeAgain) {
  VObjectArray::NewArray()->Release();
  ASSERT_GT(VObjectArray::PoolCount(), 0);
  VClass* arrays = VObjectArray::GetClass();
  const int32_t live = arrays->GetLiveCount();
  const int32_t pooled = VObjectArray::PoolCount();

  VObjectArray::ReleasePool();
  EXPECT_EQ(VObjectArray::GetPool(), nullptr);
  // ReleasePool keeps the pool lock, whereas DestroyPool in the next test frees that too.
  EXPECT_NE(VObjectArray::GetPoolLock(), nullptr);
  EXPECT_EQ(arrays->GetLiveCount(), live - pooled - 1);  // the arrays and the pool itself

  // Without a pool NewArray still works by making a new array, and its last release destroys it.
  VObjectArray* array = VObjectArray::NewArray();
  EXPECT_EQ(array->Release(), 0);
  EXPECT_EQ(VObjectArray::PoolCount(), 0);

  // The pool is shared by the whole process, so it is made again before the test ends; other tests
  // rely on it.
  VObjectArray::InitPool();
  ASSERT_NE(VObjectArray::GetPool(), nullptr);
  VObjectArray::NewArray()->Release();
  EXPECT_EQ(VObjectArray::PoolCount(), 1);
}

TEST_F(Containers, DestroyPoolFreesThePoolAndItsLock) {
  VObjectArray::NewArray()->Release();
  VObjectArray::DestroyPool();
  EXPECT_EQ(VObjectArray::GetPool(), nullptr);
  EXPECT_EQ(VObjectArray::GetPoolLock(), nullptr);
  // With neither pool nor lock, arrays must still be made and destroyed normally, including the
  // release of their elements.
  VObjectArray* array = VObjectArray::NewArray();
  array->AddObject(a);
  EXPECT_EQ(array->Release(), 0);
  VObjectArray::InitPool();
  EXPECT_NE(VObjectArray::GetPoolLock(), nullptr);
}

TEST_F(Containers, CreatingAnArrayByClassNameGoesThroughThePool) {
  VObjectArray::NewArray()->Release();
  VObjectArray* pool = VObjectArray::GetPool();
  ASSERT_GT(pool->Count(), 0);
  // The last slot is the next one to be handed out. The pointer is kept without a reference and is
  // used for comparison alone.
  VObject* lastPooled = pool->ObjectAtIndex(pool->Count() - 1);
  VClass* cls = VClass::ClassWithName("VObjectArray");
  ASSERT_EQ(cls, VObjectArray::GetClass());
  VObject* made = cls->CreateInstance();
  EXPECT_EQ(made, lastPooled);
  made->Release();
  EXPECT_EQ(VClass::ClassWithName("VObjectContainer"), VObjectContainer::GetClass());
  EXPECT_EQ(VObjectContainer::GetClass()->GetParent(), VObject::GetClass());
  EXPECT_EQ(VObjectArray::GetClass()->GetParent(), VObjectContainer::GetClass());
}

// ---------------------------------------------------------------------------------------------
// XML form

// An element whose reader leaves the cursor on its parent (the array's element).
class XClimber : public VObject {
  VDECLARE_CLASS(XClimber)
  XClimber() : VObject(GetClass()) {}
  bool SerializeAsXML(VXMLFile* file) override {
    // The cursor stands on this object's own element when the reader is called, so EnterParent
    // leaves it one level higher than the caller expects.
    if (file->IsReading()) file->EnterParent();
    return true;
  }
};
VIMPLEMENT_CLASS(XClimber, VObject)

// An element whose reader leaves the cursor on its own first child.
class XDiver : public VObject {
  VDECLARE_CLASS(XDiver)
  XDiver() : VObject(GetClass()) {}
  bool SerializeAsXML(VXMLFile* file) override {
    // The opposite case: the cursor ends up one level too deep, on the inner element in the test
    // below.
    if (file->IsReading()) file->EnterChild(nullptr);
    return true;
  }
};
VIMPLEMENT_CLASS(XDiver, VObject)

class ArrayXml : public Containers {
 protected:
  void SetUp() override {
    Containers::SetUp();
    // The reader looks classes up by name, so each class that the documents should be able to name
    // is asked for first.
    for (VClass* cls : {VObjectArray::GetClass(), VString::GetClass(), VStringTokenizer::GetClass(),
                        XClimber::GetClass(), XDiver::GetClass()}) {
      ASSERT_NE(cls, nullptr);
    }
    // The test's name is part of the path, so tests running side by side do not overwrite each
    // other's file.
    m_path = testing::TempDir() + "objectarray_xml_" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  }
  void TearDown() override {
    // Tests that read from memory write no file. The result of remove is ignored for that reason.
    std::remove(m_path.c_str());
    Containers::TearDown();
  }

  // The document text of the object written under the root.
  std::string Written(VObject* object) {
    VXMLFile* file = new VXMLFile();
    EXPECT_TRUE(file->OpenForWriting(m_path.c_str(), "root"));
    // With a null name the element is named after the object's class, for example VObjectArray.
    EXPECT_TRUE(file->WriteObject(nullptr, object));
    // The file is closed before it is read back, so that the whole document is on disk.
    EXPECT_TRUE(file->Close());
    file->Release();
    std::ifstream in(m_path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Opens the text and moves onto the root's first child element.
  VXMLFile* OpenOnFirstElement(const std::string& xml) {
    // The caller receives the one reference and has to release the file.
    VXMLFile* file = new VXMLFile();
    EXPECT_TRUE(file->OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()),
                                               "root"));
    EXPECT_TRUE(file->EnterChild(nullptr));
    return file;
  }

  // An element that is not a string is shown by its class name, so a mixed array reads like
  // "XClimber,1,XDiver".
  static std::string Texts(VObjectArray* array) {
    std::string text;
    for (int32_t i = 0; i < array->Count(); ++i) {
      if (i) text += ",";
      auto* s = dynamic_cast<VString*>(array->ObjectAtIndex(i));
      text += s ? s->CString()
                : (array->ObjectAtIndex(i) ? array->ObjectAtIndex(i)->GetClassName() : "null");
    }
    return text;
  }

  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    // This matches the bare text, so a part that is the start of a longer name is counted there
    // too: "<VObject" would also match "<VObjectArray". A trailing space in the part rules that
    // out.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string m_path;
};

TEST_F(ArrayXml, WritesTheCountAndOneChildPerNonNullElement) {
  VObjectRef<VObjectArray> array;
  array.Attach(VObjectArray::NewArray());
  for (const char* text : {"a", static_cast<const char*>(nullptr), "b"}) {
    VString* s = text ? VString::StringWithCString(text) : nullptr;
    array->AddObject(s);
    if (s) s->Release();
  }
  const std::string xml = Written(array);
  EXPECT_NE(xml.find("<VObjectArray count=\"3\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<VString string=\"a\" />"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<VString string=\"b\" />"), std::string::npos) << xml;
  EXPECT_EQ(Occurrences(xml, "<VString"), 2u) << xml;

  VObjectRef<VObjectArray> back;
  back.Attach(VObjectArray::NewArray());
  VXMLFile* file = OpenOnFirstElement(xml);
  const int32_t depth = file->GetDepth();
  EXPECT_TRUE(back->SerializeAsXML(file));
  // The reader has to leave the cursor on the element where it found it, or whoever reads the
  // surrounding document would lose its place.
  EXPECT_EQ(file->GetDepth(), depth);
  EXPECT_STREQ(file->GetElementName(), "VObjectArray");
  file->Release();
  // The null element was counted in the attribute but has no child element, so it does not come
  // back: three slots are written and two are read.
  EXPECT_EQ(Texts(back), "a,b");
}

TEST_F(ArrayXml, ReadingLogsAndSkipsChildrenThatCannotBeMade) {
  VLogCapture capture;
  VObjectRef<VObjectArray> array;
  array.Attach(VObjectArray::NewArray());
  array->AddObject(a);  // replaced by what is read
  VXMLFile* file = OpenOnFirstElement(
      "<root><VObjectArray><Nope/><Thing class=\"VString\" string=\"x\"/>"
      "<VStringTokenizer/><VString string=\"y\"/><VString>eleven "
      "chars</VString></VObjectArray></root>");
  EXPECT_TRUE(array->SerializeAsXML(file));
  file->Release();
  // Nope has no class and is skipped. Thing becomes a VString because its class attribute takes
  // precedence over the element name. VStringTokenizer is a known class but cannot be created by
  // name. The last string takes its value from the element's text. The missing count is logged and
  // does not stop the reading.
  EXPECT_EQ(Texts(array), "x,y,eleven chars");
  EXPECT_EQ(Count(a), 1);
  EXPECT_EQ(
      capture.Text(),
      "VObjectArray::SerializeAsXML - Attribute 'count' not found\n"
      "VObjectArray::SerializeAsXML - No class for className 'Nope'\n"
      "VObjectArray::SerializeAsXML - Error allocating new object of class: VStringTokenizer\n");
}

TEST_F(ArrayXml, ATypedArrayReadsForeignClassesAsEmptySlots) {
  VLogCapture capture;
  VObjectRef<VObjectArrayTmpl<VString>> strings;
  strings.Attach(new VObjectArrayTmpl<VString>());
  VXMLFile* file = OpenOnFirstElement(
      "<root><VObjectArray count=\"3\"><VString string=\"x\"/><VObjectArray count=\"0\"/>"
      "<VString string=\"y\"/></VObjectArray></root>");
  EXPECT_TRUE(strings->SerializeAsXML(file));
  file->Release();
  // A child of the wrong class keeps its place as null, so later elements keep their index. This
  // differs from a child that cannot be made, which leaves no slot at all.
  ASSERT_EQ(strings->Count(), 3);
  EXPECT_STREQ(strings->At(0)->CString(), "x");
  EXPECT_EQ(strings->At(1), nullptr);  // never a VObjectArray behind a VString pointer
  EXPECT_STREQ(strings->At(2)->CString(), "y");
  EXPECT_EQ(capture.Text(),
            "VObjectArray::SerializeAsXML - Class 'VObjectArray' does not belong in this array\n");
}

TEST_F(ArrayXml, ReadingAnElementWithoutChildrenEmptiesTheArrayAndAnswersFalse) {
  VObjectRef<VObjectArray> array;
  array.Attach(VObjectArray::NewArray());
  array->AddObject(a);
  VXMLFile* file = OpenOnFirstElement("<root><VObjectArray count=\"2\"/></root>");
  const int32_t depth = file->GetDepth();
  // False does not mean that the array is untouched: its old element is gone. The count of 2 in
  // the attribute is not taken as proof that there is anything to read.
  EXPECT_FALSE(array->SerializeAsXML(file));
  EXPECT_EQ(file->GetDepth(), depth);
  file->Release();
  EXPECT_EQ(array->Count(), 0);
}

TEST_F(ArrayXml, ReadingGoesOnAfterAnElementThatMovedTheCursor) {
  VObjectRef<VObjectArray> array;
  array.Attach(VObjectArray::NewArray());
  VXMLFile* file = OpenOnFirstElement(
      "<root><VObjectArray count=\"5\"><XClimber/><VString string=\"1\"/>"
      "<XDiver><inner><deeper/></inner></XDiver><VString string=\"2\"/><XClimber/></VObjectArray>"
      "<after/></root>");
  // The reader must go back to each child before moving to the next. From where XClimber leaves
  // the cursor the next sibling would be <after>, and from where XDiver leaves it, <inner> has no
  // sibling, so string 2 would be lost.
  EXPECT_TRUE(array->SerializeAsXML(file));
  EXPECT_STREQ(file->GetElementName(), "VObjectArray");
  // Reaching <after> in one step shows that the cursor was left exactly on the array's element,
  // even though the last child had moved it up.
  EXPECT_TRUE(file->NextSibling(nullptr));
  EXPECT_STREQ(file->GetElementName(), "after");
  file->Release();
  EXPECT_EQ(Texts(array), "XClimber,1,XDiver,2,XClimber");
}

TEST_F(ArrayXml, AnArrayHoldingItselfIsWrittenOnce) {
  VLogCapture capture;
  VObjectRef<VObjectArray> array;
  array.Attach(VObjectArray::NewArray());
  array->AddObject(a);
  // The array now holds a reference to itself, so its count cannot reach zero until the elements
  // are removed.
  array->AddObject(array);
  const std::string xml = Written(array);
  array->RemoveAllObjects();  // breaks the cycle
  // The two elements are the array and the entry for itself inside it. The inner one is not
  // expanded again, as that would recurse without end.
  EXPECT_EQ(Occurrences(xml, "<VObjectArray"), 2u) << xml;
  EXPECT_EQ(Occurrences(xml, "<Probe"), 0u) << xml;  // a probe has no class of its own
  EXPECT_EQ(Occurrences(xml, "<VObject "), 1u) << xml;
  EXPECT_EQ(capture.Lines().size(), 1u);
}

}  // namespace
