// Objects, class records, the registry, aliases, the class table and teardown.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/ptr_array.h"
#include "foundation/core/string.h"
#include "foundation/core/types.h"

using namespace VFoundation;

namespace {

// Counts destructor runs of TestWidget, and of TestGadget through its base. It is not set back
// between tests, so they compare with a value taken at their start.
int g_widgetsDestroyed = 0;
// Counts runs of TestWidget's class initializer, which must stay at 1 for the whole process.
int g_widgetClassInits = 0;

// A null class means that TestWidget is the most derived type. A subclass passes its own record up
// instead, and the object is then counted under that record and not under this one.
class TestWidget : public VObject {
  VDECLARE_CLASS(TestWidget)
  explicit TestWidget(VClass* cls = nullptr) : VObject(cls ? cls : GetClass()) {}
  ~TestWidget() override { ++g_widgetsDestroyed; }
};

// Hands its own record through TestWidget to VObject, which gives the tests a class chain of
// three: VObject, TestWidget, TestGadget.
class TestGadget : public TestWidget {
  VDECLARE_CLASS(TestGadget)
  explicit TestGadget(VClass* cls = nullptr) : TestWidget(cls ? cls : GetClass()) {}
};

// Cannot be made by name.
class TestAbstract : public VObject {
  VDECLARE_CLASS(TestAbstract)
  explicit TestAbstract(VClass* cls = nullptr) : VObject(cls ? cls : GetClass()) {}
};

void CountWidgetInit() { ++g_widgetClassInits; }

// Asked for first by many threads at once; its initializer dawdles so that they overlap.
std::atomic<int> g_racedClassInits{0};
void CountRacedInit() {
  g_racedClassInits.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
class TestRaced : public VObject {
  VDECLARE_CLASS(TestRaced)
  explicit TestRaced(VClass* cls = nullptr) : VObject(cls ? cls : GetClass()) {}
};

// The argument after the parent runs when the record is first built, the last one during teardown;
// null means that there is nothing to run. NOCREATE gives a record that cannot make instances, so
// CreateInstance and Copy answer null for it.
VIMPLEMENT_CLASS_INIT(TestWidget, VObject, &CountWidgetInit, nullptr)
VIMPLEMENT_CLASS(TestGadget, TestWidget)
VIMPLEMENT_CLASS_NOCREATE(TestAbstract, VObject)
VIMPLEMENT_CLASS_INIT(TestRaced, VObject, &CountRacedInit, nullptr)

int32_t IndexInRegistry(const VClass* cls) {
  // Answers the position in registration order, or -1 for a record that is not there. The class
  // table numbers its rows by the same index.
  for (int32_t i = 0; i < VClass::RegisteredClassCount(); ++i) {
    if (VClass::RegisteredClassAt(i) == cls) return i;
  }
  return -1;
}

std::vector<std::string> TablePieces(bool onlyLive) {
  std::vector<std::string> pieces;
  // The table arrives in pieces, one line each, and each is copied into a string, so the list does
  // not depend on the writer's buffer.
  VClass::WriteClassTable(onlyLive, [&](const char* piece) { pieces.emplace_back(piece); });
  return pieces;
}

// The attribute lets the compiler check each call's arguments against its format: the format is
// parameter 1 and the values start at parameter 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFoundation::VVFormatString(format, args);
  va_end(args);
  return text;
}

}  // namespace

TEST(ObjectTest, RetainAndReleaseMoveTheCountAndTheLastReleaseDestroys) {
  VClass* cls = TestWidget::GetClass();
  // The class counts run on through the whole process, so only differences from these starting
  // values are checked.
  const int32_t created = cls->GetCreatedCount();
  const int32_t live = cls->GetLiveCount();
  const int destroyed = g_widgetsDestroyed;

  TestWidget* widget = new TestWidget();
  EXPECT_EQ(widget->GetRetainCount(), 1);
  EXPECT_EQ(cls->GetCreatedCount(), created + 1);
  EXPECT_EQ(cls->GetLiveCount(), live + 1);

  EXPECT_EQ(widget->Retain(), 2);
  EXPECT_EQ(widget->Release(), 1);
  EXPECT_EQ(g_widgetsDestroyed, destroyed);
  // A result of 0 means that the widget is gone. From here on only the class record and the
  // counter may be read.
  EXPECT_EQ(widget->Release(), 0);
  EXPECT_EQ(g_widgetsDestroyed, destroyed + 1);
  EXPECT_EQ(cls->GetLiveCount(), live);
  EXPECT_EQ(cls->GetCreatedCount(), created + 1);
}

TEST(ObjectTest, RetainAndReleaseFromManyThreadsKeepTheCountExact) {
  TestWidget* widget = new TestWidget();
  const int destroyed = g_widgetsDestroyed;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([widget] {
      // Each round is balanced and the test keeps its own reference, so the count cannot fall
      // below 1 while threads run. A lost update would show as a wrong count or an early
      // destruction.
      for (int i = 0; i < 20000; ++i) {
        widget->Retain();
        widget->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(widget->GetRetainCount(), 1);
  EXPECT_EQ(g_widgetsDestroyed, destroyed);
  widget->Release();
  EXPECT_EQ(g_widgetsDestroyed, destroyed + 1);
}

TEST(ObjectTest, MakingAndDestroyingOnManyThreadsKeepsTheClassCountsExact) {
  VClass* cls = TestWidget::GetClass();
  const int32_t created = cls->GetCreatedCount();
  const int32_t live = cls->GetLiveCount();
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  // Each thread holds a few objects at a time, so live counts rise and fall across threads.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kRounds; ++i) {
        TestWidget* a = new TestWidget();
        TestWidget* b = new TestWidget();
        a->Release();
        b->Release();
      }
    });
  }
  // Made while the other threads are busy, and alive after they end. The totals are therefore 2 x
  // 4 x 5000 + 1 = 40001 created and one more alive than at the start.
  TestWidget* held = new TestWidget();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cls->GetCreatedCount(), created + 2 * kThreads * kRounds + 1);
  EXPECT_EQ(cls->GetLiveCount(), live + 1);
  held->Release();
  EXPECT_EQ(cls->GetLiveCount(), live);
}

TEST(ObjectTest, EachInstanceCountsUnderItsMostDerivedClass) {
  VClass* widgetClass = TestWidget::GetClass();
  VClass* gadgetClass = TestGadget::GetClass();
  const int32_t widgetLive = widgetClass->GetLiveCount();
  const int32_t gadgetLive = gadgetClass->GetLiveCount();
  TestGadget* gadget = new TestGadget();
  EXPECT_EQ(gadget->GetObjectClass(), gadgetClass);
  EXPECT_STREQ(gadget->GetClassName(), "TestGadget");
  EXPECT_EQ(gadgetClass->GetLiveCount(), gadgetLive + 1);
  // The gadget was built through TestWidget's constructor, yet it must not count as a widget.
  EXPECT_EQ(widgetClass->GetLiveCount(), widgetLive);
  gadget->Release();
  EXPECT_EQ(gadgetClass->GetLiveCount(), gadgetLive);
}

TEST(ObjectTest, KindAndMemberOfClass) {
  VObject* plain = new VObject();
  TestWidget* widget = new TestWidget();
  TestGadget* gadget = new TestGadget();
  // Kind follows the chain of parents, while member asks for exactly the object's own class. A
  // null class answers false to both.
  struct Case {
    VObject* object;
    VClass* cls;
    bool kind;
    bool member;
  } cases[] = {
      {plain, VObject::GetClass(), true, true},
      {widget, VObject::GetClass(), true, false},
      {gadget, VObject::GetClass(), true, false},
      {widget, TestWidget::GetClass(), true, true},
      {gadget, TestWidget::GetClass(), true, false},
      {widget, TestGadget::GetClass(), false, false},
      {gadget, TestGadget::GetClass(), true, true},
      {plain, TestWidget::GetClass(), false, false},
      {widget, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object->GetClassName()) + " vs " +
                 (c.cls ? c.cls->GetName() : "null"));
    EXPECT_EQ(c.object->IsKindOfClass(c.cls), c.kind);
    EXPECT_EQ(c.object->IsMemberOfClass(c.cls), c.member);
  }
  EXPECT_FALSE(VClass::IsSubclass(nullptr, VObject::GetClass()));
  plain->Release();
  widget->Release();
  gadget->Release();
}

TEST(ObjectTest, CopyMakesAFreshInstanceOfTheSameClassOrNothing) {
  TestGadget* gadget = new TestGadget();
  VObject* copy = gadget->Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, gadget);
  EXPECT_TRUE(copy->IsMemberOfClass(TestGadget::GetClass()));
  // The caller owns this one reference and has to release the copy.
  EXPECT_EQ(copy->GetRetainCount(), 1);
  copy->Release();
  gadget->Release();

  TestAbstract* abstract = new TestAbstract();
  // The class was set up without a create function, so there is nothing to make the copy with, and
  // the answer is null instead of an object of a parent class.
  EXPECT_EQ(abstract->Copy(), nullptr);
  abstract->Release();

  VObject* plain = new VObject();  // VObject's record has no create function
  EXPECT_EQ(plain->Copy(), nullptr);
  plain->Release();
}

TEST(ObjectTest, HashIsIdentityAndIsEqualComparesHashes) {
  VObject* a = new VObject();
  VObject* b = new VObject();
  EXPECT_TRUE(a->IsEqual(a));
  EXPECT_FALSE(a->IsEqual(b));
  // A null partner is allowed and simply not equal.
  EXPECT_FALSE(a->IsEqual(nullptr));
  EXPECT_EQ(a->Hash(), a->Hash());
  a->Release();
  b->Release();
}

// Two objects whose addresses fold to the same 32-bit hash: the low and the high halves of
// their addresses differ by the same bits. IsEqual must still tell them apart.
TEST(ObjectTest, IsEqualIsIdentityEvenWhenHashesCollide) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Changes bit 12 in both 32-bit halves, which cancels out when the halves are folded with
  // exclusive or. For the base 0x200000000000 the halves are 0x2000 and 0; its partner has 0x3000
  // and 0x1000, and both fold to 0x2000.
  const uintptr_t flip = (uintptr_t{0x1000} << 32) | 0x1000;
  void* first = MAP_FAILED;
  void* second = MAP_FAILED;
  // Tries sixteen bases, all with bit 12 clear in both halves, because some of the addresses may
  // already be in use in this process.
  for (uintptr_t base = uintptr_t{0x200000000000}; base < uintptr_t{0x280000000000};
       base += uintptr_t{0x8000000000}) {
    // MAP_FIXED_NOREPLACE fails where something is mapped already, whereas plain MAP_FIXED would
    // silently replace it.
    first = ::mmap(reinterpret_cast<void*>(base), page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (first == MAP_FAILED) continue;
    second = ::mmap(reinterpret_cast<void*>(base ^ flip), page, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // A kernel that does not know the flag treats the address as a hint and may place the page
    // elsewhere, so success alone is not enough.
    if (first == reinterpret_cast<void*>(base) && second == reinterpret_cast<void*>(base ^ flip)) {
      break;
    }
    ::munmap(first, page);
    // Both pages go back before the next base is tried. The reset below makes MAP_FAILED after the
    // loop mean that no base worked.
    if (second != MAP_FAILED) ::munmap(second, page);
    first = second = MAP_FAILED;
  }
  if (first == MAP_FAILED) GTEST_SKIP() << "no two pages could be placed at colliding addresses";

  VObject* a = new (first) VObject();
  VObject* b = new (second) VObject();
  // Confirms that the hashes do collide; without that the checks below would prove nothing about
  // collisions.
  EXPECT_EQ(a->Hash(), b->Hash());
  EXPECT_FALSE(a->IsEqual(b));
  EXPECT_FALSE(b->IsEqual(a));
  EXPECT_TRUE(a->IsEqual(a));
  // The memory was mapped, not allocated with new, so the objects are ended by hand and not
  // through Release, and the pages are unmapped only afterwards.
  a->~VObject();
  b->~VObject();
  ::munmap(first, page);
  ::munmap(second, page);
}

TEST(ObjectTest, DescriptionIsTheClassNameInBrackets) {
  TestGadget* gadget = new TestGadget();
  EXPECT_STREQ(gadget->Description().CString(), "[TestGadget]");
  gadget->Release();
}

TEST(ObjectTest, BaseSerializationMovesNothing) {
  VObject* plain = new VObject();
  // A null argument is enough here, since the base class moves no data and just answers false.
  EXPECT_FALSE(plain->SerializeBinary(nullptr));
  EXPECT_FALSE(plain->SerializeAsXML(nullptr));
  plain->Release();
}

TEST(ClassTest, GetterBuildsTheRecordOnceAndRunsItsInitialiseOnce) {
  VClass* first = TestWidget::GetClass();
  // The record exists by now, so this holds the result of the first build. The second GetClass
  // must leave it alone.
  const int inits = g_widgetClassInits;
  EXPECT_EQ(TestWidget::GetClass(), first);
  EXPECT_EQ(g_widgetClassInits, inits);
  EXPECT_EQ(inits, 1);
  EXPECT_STREQ(first->GetName(), "TestWidget");
  EXPECT_EQ(first->GetParent(), VObject::GetClass());
  EXPECT_EQ(first->GetVersion(), 1);
  EXPECT_EQ(first->GetInstanceSize(), static_cast<int32_t>(sizeof(TestWidget)));
  // A record knows the static pointer that holds it. The teardown scenario below checks that this
  // pointer is null once the record is deleted.
  EXPECT_EQ(first->GetOwningStatic(), &TestWidget::sm_vclassRecord);
}

TEST(ClassTest, ThreadsAskingForANewClassAtOnceShareOneRecord) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<VClass*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A barrier: no thread goes on until all eight have arrived, so their first GetClass calls
      // fall together.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread writes only its own element and the vector does not change size, so no lock is
      // needed.
      seen[static_cast<size_t>(t)] = TestRaced::GetClass();
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (VClass* cls : seen) EXPECT_EQ(cls, seen[0]);
  EXPECT_EQ(g_racedClassInits.load(), 1);
  // Looks for a second record of the same name, which a thread that lost the race could have left
  // in the registry even if all callers were answered the same pointer.
  int records = 0;
  for (int32_t i = 0; i < VClass::RegisteredClassCount(); ++i) {
    const VClass* cls = VClass::RegisteredClassAt(i);
    if (cls != nullptr && std::strcmp(cls->GetName(), "TestRaced") == 0) ++records;
  }
  EXPECT_EQ(records, 1);
}

TEST(ClassTest, RegistryStartsWithTheBootstrapRecordsAndParentsPrecedeChildren) {
  VObject::GetClass();
  ASSERT_GE(VClass::RegisteredClassCount(), 3);
  // The registry object is built while VObject's record registers: VClass's descriptor
  // comes first, then the pointer-array record that was pending (built while VObject's
  // record was, so without a parent), then VObject's own record.
  EXPECT_EQ(VClass::RegisteredClassAt(0), VClass::GetClass());
  EXPECT_STREQ(VClass::RegisteredClassAt(1)->GetName(), "VPtrArray");
  EXPECT_EQ(VClass::RegisteredClassAt(1)->GetParent(), nullptr);
  EXPECT_EQ(VClass::RegisteredClassAt(2), VObject::GetClass());
  EXPECT_EQ(VClass::GetClass()->GetParent(), nullptr);

  // The gadget is asked for before the widget, so when this test runs alone the order checked
  // below comes from registering parents first, not from the order of these calls.
  const int32_t gadget = IndexInRegistry(TestGadget::GetClass());
  const int32_t widget = IndexInRegistry(TestWidget::GetClass());
  ASSERT_GE(widget, 0);
  EXPECT_LT(widget, gadget);
  // Valid indexes run from 0 to the count less one; the neighbours on both sides answer null.
  EXPECT_EQ(VClass::RegisteredClassAt(-1), nullptr);
  EXPECT_EQ(VClass::RegisteredClassAt(VClass::RegisteredClassCount()), nullptr);
}

TEST(ClassTest, TheClassDescriptorCountsRecordsRegisteredAfterIt) {
  VClass* descriptor = VClass::GetClass();
  const int32_t created = descriptor->GetCreatedCount();
  const int32_t live = descriptor->GetLiveCount();
  // Static because the record keeps the address of this pointer for as long as it lives, which is
  // longer than the test runs.
  static VClass* extra;
  extra = nullptr;  // a new record on every run
  VClass::BuildClassRecord(&extra, "TestExtraRecord", VObject::GetClass(), nullptr, nullptr,
                           nullptr, 8);
  // A record is itself an instance of VClass, so registering one raises the descriptor's counts
  // like making any other object. New records go to the end of the registry.
  EXPECT_EQ(descriptor->GetCreatedCount(), created + 1);
  EXPECT_EQ(descriptor->GetLiveCount(), live + 1);
  EXPECT_EQ(IndexInRegistry(extra), VClass::RegisteredClassCount() - 1);
}

TEST(ClassTest, ClassWithNameMatchesExactlyAndCreatesByName) {
  TestGadget::GetClass();
  // The whole name has to match, including case: a shortened name, the empty string and null all
  // find nothing.
  struct Case {
    const char* name;
    VClass* expected;
  } cases[] = {
      {"TestGadget", TestGadget::GetClass()},
      {"VObject", VObject::GetClass()},
      {"VPtrArray", VPtrArray::GetClass()},
      {"testgadget", nullptr},
      {"TestGadge", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(VClass::ClassWithName(c.name), c.expected);
  }
  VObject* made = VClass::ClassWithName("TestGadget")->CreateInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsMemberOfClass(TestGadget::GetClass()));
  EXPECT_EQ(made->GetRetainCount(), 1);
  made->Release();
  EXPECT_EQ(TestAbstract::GetClass()->CreateInstance(), nullptr);
}

// A record found by name and then deleted is no longer answered; a new record of the name is.
TEST(ClassTest, ClassWithNameForgetsADeletedRecord) {
  static VClass* first;
  static VClass* second;
  first = nullptr;
  second = nullptr;
  VClass::BuildClassRecord(&first, "TestShortLived", VObject::GetClass(), nullptr, nullptr, nullptr,
                           8);
  ASSERT_NE(first, nullptr);
  // Finding the record first matters: a lookup that remembered this answer would hand out a
  // dangling pointer after the delete below.
  EXPECT_EQ(VClass::ClassWithName("TestShortLived"), first);
  delete first;
  EXPECT_EQ(VClass::ClassWithName("TestShortLived"), nullptr);
  VClass::BuildClassRecord(&second, "TestShortLived", VObject::GetClass(), nullptr, nullptr,
                           nullptr, 8);
  // The failed lookup just before must not stick either; the new record is found under the old
  // name.
  EXPECT_EQ(VClass::ClassWithName("TestShortLived"), second);
  delete second;
  EXPECT_EQ(VClass::ClassWithName("TestShortLived"), nullptr);
}

TEST(ClassTest, AliasesMapNamesToClassesButClassWithNameIgnoresThem) {
  EXPECT_EQ(VClass::ClassForAlias("TestNeverAnAlias"), nullptr);
  EXPECT_TRUE(VClass::AddAlias("TestWidgetAlias", TestWidget::GetClass()));
  EXPECT_EQ(VClass::ClassForAlias("TestWidgetAlias"), TestWidget::GetClass());
  // Class names and aliases are separate sets of names, so an alias cannot stand in for a class in
  // a lookup by name.
  EXPECT_EQ(VClass::ClassWithName("TestWidgetAlias"), nullptr);
  EXPECT_EQ(VClass::ClassForAlias("testwidgetalias"), nullptr);
  EXPECT_EQ(VClass::ClassForAlias(nullptr), nullptr);
  // A later record under the same alias replaces the earlier one.
  EXPECT_TRUE(VClass::AddAlias("TestWidgetAlias", TestGadget::GetClass()));
  EXPECT_EQ(VClass::ClassForAlias("TestWidgetAlias"), TestGadget::GetClass());
}

TEST(ClassTest, SubclassesOfClassListsTheRecordItselfAndItsDescendantsInRegistryOrder) {
  TestGadget::GetClass();
  VPtrArray* list = TestWidget::GetClass()->SubclassesOfClass();
  ASSERT_NE(list, nullptr);
  // The list only points at the records, so releasing it leaves them alive. The caller has to
  // release the list itself.
  EXPECT_FALSE(list->OwnsElements());
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->At(0), TestWidget::GetClass());
  EXPECT_EQ(list->At(1), TestGadget::GetClass());
  list->Release();

  // Every record descends from VObject except the ones without a parent.
  VPtrArray* all = VObject::GetClass()->SubclassesOfClass();
  // Every registry entry is either on the list or counted here, so the two numbers must add up to
  // the size of the registry.
  int32_t parentless = 0;
  for (int32_t i = 0; i < VClass::RegisteredClassCount(); ++i) {
    if (!VClass::RegisteredClassAt(i)->IsSubclassOfClass(VObject::GetClass())) ++parentless;
  }
  EXPECT_EQ(all->GetCount(), VClass::RegisteredClassCount() - parentless);
  EXPECT_EQ(parentless, 2);  // VClass's descriptor and the bootstrap pointer-array record
  all->Release();
}

TEST(ClassTableTest, TheTableHasItsExactHeadingsRowsAndTotals) {
  // One live instance of each class, so the rows have counts above zero to show.
  TestWidget* widget = new TestWidget();
  TestGadget* gadget = new TestGadget();
  VClass* widgetClass = TestWidget::GetClass();
  VClass* gadgetClass = TestGadget::GetClass();

  const std::vector<std::string> pieces = TablePieces(false);
  const std::string separator =
      "+-----+----------------------------------+--------+--------+--------+--------+--------+\n";
  // The fixed pieces are six lines before the rows, then the closing separator and the totals,
  // which makes eight. Each registered class adds one row.
  ASSERT_GE(pieces.size(), 8u);
  EXPECT_EQ(pieces[0], "\n");
  EXPECT_EQ(pieces[1], Format("%i classes\n", VClass::RegisteredClassCount()));
  EXPECT_EQ(pieces[2], "\n");
  EXPECT_EQ(pieces[3], separator);
  EXPECT_EQ(pieces[4],
            "| Num | Classname                        | Create | Exist  | Size   | SubCr  | SubCls "
            "|\n");
  EXPECT_EQ(pieces[5], separator);
  EXPECT_EQ(pieces[pieces.size() - 2], separator);
  // One row per registry entry.
  EXPECT_EQ(pieces.size(), 8u + static_cast<size_t>(VClass::RegisteredClassCount()));

  const int32_t widgetRow = IndexInRegistry(widgetClass);
  // The fourth figure adds up the created counts of the class and its descendants. The last column
  // is 2 because the class counts itself along with TestGadget.
  const std::string expectedWidgetRow =
      Format("| %03i |                       TestWidget | %6li | %6li | %6li | %6li |      2 |\n",
             widgetRow, static_cast<long>(widgetClass->GetCreatedCount()),
             static_cast<long>(widgetClass->GetLiveCount()), static_cast<long>(sizeof(TestWidget)),
             static_cast<long>(widgetClass->GetCreatedCount()) + gadgetClass->GetCreatedCount());
  // The first six pieces are headings, so the row for registry index i is piece 6 + i.
  EXPECT_EQ(pieces[6 + widgetRow], expectedWidgetRow);

  long created = 0;
  long live = 0;
  for (int32_t i = 0; i < VClass::RegisteredClassCount(); ++i) {
    created += VClass::RegisteredClassAt(i)->GetCreatedCount();
    live += VClass::RegisteredClassAt(i)->GetLiveCount();
  }
  // The table's own subclass lists are pointer arrays: they were counted while it was made.
  const std::string& totals = pieces.back();
  long tableCreated = 0;
  long tableLive = 0;
  long objectSize = 0;
  ASSERT_EQ(std::sscanf(totals.c_str(), "Total created: %ld  existing: %ld  size: VObject: %ld",
                        &tableCreated, &tableLive, &objectSize),
            3);
  // sscanf skips over differences in blanks, so the numbers it read are formatted again and the
  // whole line compared, which checks the column widths too.
  EXPECT_EQ(totals, Format("Total created: %6li  existing: %6li  size: VObject: %3li\n",
                           tableCreated, tableLive, static_cast<long>(sizeof(VObject))));
  // The table's helper lists raise the created count while it is being made, so the printed total
  // may be lower than the one read afterwards. The live total must match exactly, as those lists
  // are gone again.
  EXPECT_LE(tableCreated, created);
  EXPECT_EQ(tableLive, live);

  widget->Release();
  gadget->Release();
}

TEST(ClassTableTest, OnlyLiveListsClassesWithInstancesButTotalsCountEveryClass) {
  TestGadget* gadget = new TestGadget();
  // The gadget does not count here. A widget left over from an earlier test would put TestWidget
  // in the short table, so the test stops if there is one.
  ASSERT_EQ(TestWidget::GetClass()->GetLiveCount(), 0);
  const std::vector<std::string> all = TablePieces(false);
  const std::vector<std::string> live = TablePieces(true);
  // Names are aligned to the right and followed by a blank and a bar. Asking for a blank in front
  // as well keeps a longer name with the same ending from matching.
  auto rowOf = [](const std::vector<std::string>& pieces, const char* name) {
    for (const std::string& piece : pieces) {
      if (piece.find(std::string(" ") + name + " |") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(rowOf(all, "TestWidget"));
  EXPECT_FALSE(rowOf(live, "TestWidget"));
  EXPECT_TRUE(rowOf(live, "TestGadget"));
  EXPECT_LT(live.size(), all.size());
  long liveTotal = 0;
  long allTotal = 0;
  long ignored = 0;
  // The created totals are read but not compared, since making the first table already creates
  // objects that the second one counts.
  std::sscanf(all.back().c_str(), "Total created: %ld  existing: %ld", &ignored, &allTotal);
  std::sscanf(live.back().c_str(), "Total created: %ld  existing: %ld", &ignored, &liveTotal);
  EXPECT_EQ(liveTotal, allTotal);
  gadget->Release();
}

TEST(ClassTableTest, DumpClassTablePrintsTheTableToTheLog) {
  TestWidget::GetClass();  // the registry exists once a class is registered
  testing::internal::CaptureStderr();
  VClass::DumpClassTable(false);
  // Looks for a few fragments only; the exact layout is checked on the pieces above.
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("| Num | Classname                        | Create |"), std::string::npos);
  EXPECT_NE(printed.find("                       TestWidget |"), std::string::npos);
  EXPECT_NE(printed.find("Total created: "), std::string::npos);
}

TEST(ObjectRefTest, HoldsOneReferenceAndReleasesTheOldOnReassignment) {
  TestWidget* a = new TestWidget();
  TestWidget* b = new TestWidget();
  {
    VObjectRef<TestWidget> ref(a);
    // The holder added its own reference to the one from new.
    EXPECT_EQ(a->GetRetainCount(), 2);
    ref = a;  // the same pointer changes nothing
    EXPECT_EQ(a->GetRetainCount(), 2);
    ref = b;
    EXPECT_EQ(a->GetRetainCount(), 1);
    EXPECT_EQ(b->GetRetainCount(), 2);
    EXPECT_EQ(ref.m_object, b);
    // Copying retains, so b now has the test's reference, ref's and the copy's. Setting ref to
    // null gives up only one of them.
    VObjectRef<TestWidget> copy(ref);
    EXPECT_EQ(b->GetRetainCount(), 3);
    ref = nullptr;
    EXPECT_EQ(b->GetRetainCount(), 2);
  }
  EXPECT_EQ(b->GetRetainCount(), 1);
  a->Release();
  b->Release();
}

TEST(ObjectRefTest, AttachTakesOverTheCallersReference) {
  const int destroyed = g_widgetsDestroyed;
  {
    VObjectRef<TestWidget> ref;
    TestWidget* widget = new TestWidget();
    // Attach does not retain: the reference from new now belongs to ref, which is why the test
    // never releases the widget itself.
    ref.Attach(widget);
    EXPECT_EQ(widget->GetRetainCount(), 1);
    // Gives the test a reference to hand over again. ref may hold only one, so attaching the same
    // object has to bring the count from 2 back to 1.
    widget->Retain();
    ref.Attach(widget);  // already held: the surplus reference is dropped
    EXPECT_EQ(widget->GetRetainCount(), 1);
  }
  EXPECT_EQ(g_widgetsDestroyed, destroyed + 1);
}

TEST(ObjectRefTest, MovingHandsTheReferenceOverWithoutRetaining) {
  const int destroyed = g_widgetsDestroyed;
  TestWidget* a = new TestWidget();
  TestWidget* b = new TestWidget();
  {
    VObjectRef<TestWidget> first(a);
    VObjectRef<TestWidget> moved(std::move(first));
    // What a move leaves behind is what is tested here.
    EXPECT_EQ(first.m_object, nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.m_object, a);
    // The test's reference and the moved one. A move that retained would make it 3.
    EXPECT_EQ(a->GetRetainCount(), 2);

    VObjectRef<TestWidget> other(b);
    b->Release();              // `other` holds the only reference now
    other = std::move(moved);  // releases b, takes a over
    EXPECT_EQ(g_widgetsDestroyed, destroyed + 1);
    EXPECT_EQ(moved.m_object, nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(other.m_object, a);
    EXPECT_EQ(a->GetRetainCount(), 2);

    // Through a second name this is still a move onto itself. Giving up the held object before
    // looking at the source would lose the reference here.
    VObjectRef<TestWidget>& self = other;
    other = std::move(self);  // moving onto itself keeps the reference
    EXPECT_EQ(other.m_object, a);
    EXPECT_EQ(a->GetRetainCount(), 2);
  }
  // At the end of the block only `other` still holds something, so a loses exactly one reference.
  EXPECT_EQ(a->GetRetainCount(), 1);
  a->Release();
  EXPECT_EQ(g_widgetsDestroyed, destroyed + 2);
}

TEST(OwnedTest, ReleasesItsReferenceOnEveryWayOut) {
  const int destroyed = g_widgetsDestroyed;
  {
    // Takes over the reference from new without adding one, so the Retain below brings the count
    // to 2.
    VOwned<TestWidget> owned(new TestWidget());
    owned->Retain();
    EXPECT_EQ(owned->GetRetainCount(), 2);
    VObjectRef<TestWidget> shared;
    // Locals end in reverse order: `shared` drops the count from 2 to 1, then `owned` from 1 to 0,
    // so the widget is destroyed exactly once.
    shared.Attach(owned.get());  // the second reference now lives in `shared`
  }
  EXPECT_EQ(g_widgetsDestroyed, destroyed + 1);
  const auto leave = [] {
    VOwned<TestWidget> early(new TestWidget());
    // Leaves by unwinding, where only the destructor of `early` can release the widget.
    throw 1;
  };
  EXPECT_THROW(leave(), int);
  EXPECT_EQ(g_widgetsDestroyed, destroyed + 2);
  VOwned<TestWidget> released(new TestWidget());
  // Releases at once, so the count goes up while the holder is still in scope.
  released.reset();
  EXPECT_EQ(g_widgetsDestroyed, destroyed + 3);
}

// Teardown ends the registry for the whole process, so it runs in a child process. The
// child sends the standard error stream to a file and compares what teardown printed.
namespace {

// Released by TdFreed's uninitializer during teardown, so no instance is left when its record is
// judged.
VObject* g_freedByUninit = nullptr;
// Kept through teardown so that there is a leak to report, and released at the end of the
// scenario.
VObject* g_leftAlive = nullptr;
int g_leakyUninits = 0;

// The class whose instance goes away in time; its record must be deleted.
class TdFreed : public VObject {
  VDECLARE_CLASS(TdFreed)
  TdFreed() : VObject(GetClass()) {}
};
// The class with a leak; its record must be kept, because the living instance still points to it.
class TdLeaky : public VObject {
  VDECLARE_CLASS(TdLeaky)
  TdLeaky() : VObject(GetClass()) {}
};
// Registered but never instantiated, so nothing stands in the way of deleting its record.
class TdUnused : public VObject {
  VDECLARE_CLASS(TdUnused)
  TdUnused() : VObject(GetClass()) {}
};

// Clearing the pointer makes a further call harmless.
void FreeTdFreed() {
  if (g_freedByUninit) g_freedByUninit->Release();
  g_freedByUninit = nullptr;
}
void CountTdLeaky() { ++g_leakyUninits; }

VIMPLEMENT_CLASS_INIT(TdFreed, VObject, nullptr, &FreeTdFreed)
VIMPLEMENT_CLASS_INIT(TdLeaky, VObject, nullptr, &CountTdLeaky)
VIMPLEMENT_CLASS(TdUnused, VObject)

// Runs the teardown scenario; answers 0 when everything held, else the failed step.
int RunTeardownScenario() {
  // The order of these first uses decides the order of the records. Teardown walks backwards, so
  // TdLeaky's message is expected before VObject's.
  g_freedByUninit = new TdFreed();
  g_leftAlive = new TdLeaky();
  TdUnused::GetClass();
  VObject* plain = new VObject();
  VClass::AddAlias("TdAlias", TdFreed::GetClass());

  std::FILE* captured = std::tmpfile();
  // Stays clear of the step numbers 1 to 11, so a failed set-up is not taken for a failed check.
  if (captured == nullptr) return 90;
  // Text already waiting in the stream has to go out before the switch, or it would end up in the
  // captured output.
  std::fflush(stderr);
  // The switch is made on the descriptor, so it catches output by whatever route it is written.
  // The copy kept here is what brings the real error stream back.
  const int savedStderr = dup(fileno(stderr));
  dup2(fileno(captured), fileno(stderr));
  const bool tornDown = VClass::TeardownRegistry();
  std::fflush(stderr);
  dup2(savedStderr, fileno(stderr));

  std::string printed;
  // Both descriptors share one file position, which stands at the end after the writing.
  std::rewind(captured);
  // c is an int so that EOF stays different from every byte value.
  for (int c; (c = std::fgetc(captured)) != EOF;) printed += static_cast<char>(c);
  std::fclose(captured);

  if (!tornDown) return 1;
  // Walked from the last record down: the leaky class, then VObject (the plain object).
  // The registry's own pointer array is not reported.
  if (printed !=
      "VClass: argh: 1 instances still exist: TdLeaky\n"
      "VClass: argh: 1 instances still exist: VObject\n") {
    std::fprintf(stderr, "teardown printed: %s\n", printed.c_str());
    return 2;
  }
  // The uninitializer has to run once even for a class whose record is kept.
  if (g_leakyUninits != 1) return 3;
  if (TdFreed::sm_vclassRecord != nullptr) return 4;   // deleted: its instance was freed
  if (TdUnused::sm_vclassRecord != nullptr) return 5;  // deleted: never had instances
  if (TdLeaky::sm_vclassRecord == nullptr) return 6;   // kept: an instance is alive
  if (VClass::RegisteredClassCount() != 0 || VClass::ClassWithName("VObject") != nullptr) return 7;
  if (VClass::ClassForAlias("TdAlias") != nullptr) return 8;
  if (VClass::TeardownRegistry()) return 9;  // nothing left to tear down

  VObject::TeardownClass();
  if (!VObject::IsRegistryTornDown()) return 10;
  // Objects that die after teardown leave their (deleted or kept) records alone.
  plain->Release();
  // Reading this record is allowed because it was kept for the living instance. After teardown the
  // Release below must no longer change its count.
  const int32_t leakyLive = TdLeaky::sm_vclassRecord->GetLiveCount();
  g_leftAlive->Release();
  if (TdLeaky::sm_vclassRecord->GetLiveCount() != leakyLive) return 11;
  return 0;
}

}  // namespace

TEST(TeardownDeathTest, TeardownReportsLeaksOnceDeletesTheRestAndLaterDeathsAreSafe) {
  // In this style the child starts the program afresh and runs only this test, so objects and
  // classes left by other tests cannot add lines to the teardown output.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // _exit ends the child without running static destructors or exit handlers on top of the
  // torn-down registry. The exit code is the number of the failed step, and 0 means that all of
  // them held.
  EXPECT_EXIT(_exit(RunTeardownScenario()), testing::ExitedWithCode(0), "");
}
