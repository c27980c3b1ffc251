// Value arrays: VArray1, VArray2, VArray3 and the lockable VArrayTmpl.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "foundation/containers/array.h"

using namespace VFoundation;

namespace {

// Tests the low four address bits, so an address ending in hex 10 passes and one ending in 18
// fails. A null pointer passes too, so this alone does not prove that storage exists.
bool IsAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// ---------------------------------------------------------------------------------------------
// VArray1

TEST(VArray1, NewArrayIsEmptyAndOwning) {
  VArray1<float> a;
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.GetAllocated(), 0);
  // Flag values used in these tests: 0 for a view of outside storage, 1 for own storage, 3 for own
  // storage that was asked for aligned.
  EXPECT_EQ(a.GetFlags(), 1u);
}

TEST(VArray1, SetSizeKeepsOwnedStorageOfTheSameCountAndFillOverwritesEveryElement) {
  VArray1<float> a;
  ASSERT_TRUE(a.SetSizeAndFill(8, 1.5f));
  float* storage = a.GetData();
  // One element now differs from the rest, so the second fill has to write over both the old fill
  // value and a later single write.
  a[3] = 7.0f;
  ASSERT_TRUE(a.SetSizeAndFill(8, -2.0f));
  EXPECT_EQ(a.GetData(), storage);
  EXPECT_EQ(a.Count(), 8);
  for (float v : a) EXPECT_EQ(v, -2.0f);

  // A different count replaces the storage.
  ASSERT_TRUE(a.SetSize(9));
  // The address would prove nothing here, because the allocator may hand out the block just freed
  // again. Count and allocation are compared instead.
  EXPECT_EQ(a.Count(), 9);
  // SetSize allocates exactly the count and keeps no spare room, unlike GrowBy.
  EXPECT_EQ(a.GetAllocated(), 9);
  ASSERT_TRUE(a.SetSize(0));
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.Count(), 0);
}

TEST(VArray1, AlignedFillKeepsStorageOnlyWhenItWasAlreadyAligned) {
  VArray1<float> a;
  ASSERT_TRUE(a.SetSizeAndFill(8, 0.0f));
  // The next step depends on this start: with flags already at 3 the storage would be kept and no
  // replacement would be seen.
  ASSERT_EQ(a.GetFlags(), 1u);

  // Flags tell that the storage was not asked for aligned: it is replaced.
  ASSERT_TRUE(a.SetSizeAlignedAndFill(8, 3.0f));
  EXPECT_EQ(a.GetFlags(), 3u);
  EXPECT_TRUE(IsAligned16(a.GetData()));
  float* aligned = a.GetData();
  for (float v : a) EXPECT_EQ(v, 3.0f);

  // Already aligned, same count: kept and refilled.
  ASSERT_TRUE(a.SetSizeAlignedAndFill(8, 4.0f));
  EXPECT_EQ(a.GetData(), aligned);
  for (float v : a) EXPECT_EQ(v, 4.0f);

  // The plain resize never keeps aligned storage: flags go back to 1.
  ASSERT_TRUE(a.SetSize(8));
  EXPECT_EQ(a.GetFlags(), 1u);
}

TEST(VArray1, GrowByZeroAllocatesSixteenThenDoublesAndKeepsTheElements) {
  VArray1<int> a;
  // A step of zero lets the array choose: 16 elements when nothing is allocated, otherwise twice
  // the present allocation. Only the allocation changes, the count stays 0.
  ASSERT_TRUE(a.GrowBy(0));
  EXPECT_EQ(a.GetAllocated(), 16);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_TRUE(IsAligned16(a.GetData()));

  // Makes the count equal to the allocation, so the next growth has sixteen live elements to carry
  // over.
  ASSERT_TRUE(a.SetSize(16));
  for (int i = 0; i < 16; ++i) a[i] = i * 10;
  ASSERT_TRUE(a.GrowBy(0));
  EXPECT_EQ(a.GetAllocated(), 32);
  EXPECT_EQ(a.Count(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], i * 10);

  // A positive step is added as it is, without doubling: 32 + 5 = 37.
  ASSERT_TRUE(a.GrowBy(5));
  EXPECT_EQ(a.GetAllocated(), 37);
}

TEST(VArray1, AddAppendsAndGrows) {
  VArray1<int> a;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(a.Add(i));
  EXPECT_EQ(a.Count(), 40);
  // The 17th Add finds 16 slots full and doubles to 32, and the 33rd doubles to 64, which is
  // enough for all 40.
  EXPECT_EQ(a.GetAllocated(), 64);  // 16, 32, 64
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a[i], i);
}

TEST(VArray1, ElementsOfClassTypeAreConstructedCopiedAndDestroyed) {
  // ASan and LeakSanitizer check the element lifetimes here.
  VArray1<std::string> a;
  // Forty characters are more than the common standard libraries store inside the string object,
  // so each element has its own heap block. A skipped destructor or a bytewise copy then shows up
  // as a leak or a double free.
  ASSERT_TRUE(a.SetSizeAndFill(3, std::string(40, 'x')));
  ASSERT_TRUE(a.Add(std::string(50, 'y')));
  EXPECT_EQ(a.Count(), 4);
  EXPECT_EQ(a[0], std::string(40, 'x'));
  EXPECT_EQ(a[3], std::string(50, 'y'));
  VArray1<std::string> b;
  b = a;
  EXPECT_NE(b.GetData(), a.GetData());
  EXPECT_EQ(b[2], a[2]);
  // Resizing to another count does not carry the old strings over. The new elements are default
  // constructed, so a[0] is empty even though index 0 existed before.
  ASSERT_TRUE(a.SetSize(2));
  EXPECT_EQ(a[0], std::string());
}

TEST(VArray1, NegativeSizeCountsAsZero) {
  VArray1<float> a(4);
  ASSERT_TRUE(a.SetSize(-3));
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST(VArray1, AssignmentSharesBorrowedStorageAndCopiesOwnedStorage) {
  float outside[4] = {1, 2, 3, 4};
  VArray1<float> view(outside, 4);
  EXPECT_EQ(view.GetFlags(), 0u);

  VArray1<float> shared;
  // Assigning from a view copies only the pointer. Both arrays then refer to the local buffer,
  // which has to outlive them.
  shared = view;
  EXPECT_EQ(shared.GetData(), outside);
  EXPECT_FALSE(shared.OwnsData());

  VArray1<float> owner(3, 9.0f);
  VArray1<float> copy;
  // An owning source is copied element by element, since two owners of one block would both free
  // it.
  copy = owner;
  EXPECT_NE(copy.GetData(), owner.GetData());
  EXPECT_TRUE(copy.OwnsData());
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[2], 9.0f);
}

TEST(VArray1, ResizingAViewAllocatesOwnStorageAndLeavesTheViewedDataAlone) {
  float outside[4] = {1, 2, 3, 4};
  VArray1<float> a(outside, 4);
  // The count is the same 4 as in the view, yet the storage is not kept: that shortcut applies to
  // owned storage only. Otherwise the fill would write zeros into the caller's buffer.
  ASSERT_TRUE(a.SetSizeAndFill(4, 0.0f));
  EXPECT_NE(a.GetData(), outside);
  EXPECT_TRUE(a.OwnsData());
  EXPECT_EQ(outside[0], 1.0f);
}

TEST(VArray1, GrowingAViewCopiesIntoOwnStorage) {
  float outside[3] = {5, 6, 7};
  VArray1<float> a(outside, 3);
  ASSERT_TRUE(a.GrowBy(0));
  EXPECT_TRUE(a.OwnsData());
  EXPECT_NE(a.GetData(), outside);
  // A view counts as having nothing allocated, so GrowBy(0) starts at 16 instead of doubling the
  // three viewed elements.
  EXPECT_EQ(a.GetAllocated(), 16);
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a[2], 7.0f);
  // Goes into slot 3 of the array's own block. The viewed buffer has only three elements and could
  // not take it.
  ASSERT_TRUE(a.Add(8.0f));
  EXPECT_EQ(outside[2], 7.0f);
}

TEST(VArray1, CountsUnderVObjectsClass) {
  VArray1<float> a;
  // The template has no runtime class of its own to report, so code that looks at the class cannot
  // tell a VArray1 from a plain VObject.
  EXPECT_EQ(a.GetObjectClass(), VObject::GetClass());
}

// ---------------------------------------------------------------------------------------------
// VArray2 and VArray3

TEST(VArray2, SameTotalKeepsTheDataOtherTotalReplacesIt) {
  VArray2<float> a;
  ASSERT_TRUE(a.SetSize(4, 2));
  // Each element holds its own flat position, so a later read by row and column shows which offset
  // was computed.
  for (int i = 0; i < 8; ++i) a.GetData()[i] = static_cast<float>(i);
  float* storage = a.GetData();

  ASSERT_TRUE(a.SetSize(2, 4));
  EXPECT_EQ(a.GetData(), storage);
  EXPECT_EQ(a.GetRows(), 2);
  EXPECT_EQ(a.GetColumns(), 4);
  // After the change from 4 x 2 to 2 x 4 the same block is read with the new column count: 1 * 4 +
  // 2 = 6.
  EXPECT_EQ(a(1, 2), 6.0f);  // element (r, c) at r * columns + c

  ASSERT_TRUE(a.SetSize(3, 3));
  EXPECT_EQ(a.GetTotal(), 9);
  EXPECT_NE(a.GetData(), nullptr);

  // A zero dimension is a valid request that frees the storage, while a negative one is refused.
  ASSERT_TRUE(a.SetSize(0, 5));
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetTotal(), 0);
}

TEST(VArray2, RejectsNegativeAndOversizedDimensions) {
  VArray2<int> a(2, 2);
  int* storage = a.GetData();
  EXPECT_FALSE(a.SetSize(-1, 4));
  // The product is 2 to the power 32. In 32-bit arithmetic it would wrap to 0 and look like a
  // request for an empty array.
  EXPECT_FALSE(a.SetSize(65536, 65536));
  // A refused size leaves storage and dimensions as they were.
  EXPECT_EQ(a.GetData(), storage);
  EXPECT_EQ(a.GetTotal(), 4);
}

TEST(VArray2, RowViewWritesThroughAndFreesNothing) {
  VArray2<float> a(2, 3);
  a.Fill(0.0f);
  {
    // The views live in an inner scope, so they are destroyed before the checks below read the
    // array again. A view that freed its pointer would break those reads.
    VArray1<float> row = a.GetRow(1);
    EXPECT_FALSE(row.OwnsData());
    EXPECT_EQ(row.Count(), 3);
    EXPECT_EQ(row.GetAllocated(), 0);
    row[2] = 5.0f;
    // Building a view from the array and a row number gives the same pointer as GetRow.
    VArray1<float> same(a, 1);
    EXPECT_EQ(same.GetData(), row.GetData());
  }
  EXPECT_EQ(a(1, 2), 5.0f);
  EXPECT_EQ(a(0, 2), 0.0f);
}

TEST(VArray2, AssignmentSharesExternalDataAndCopiesOwnData) {
  VArray2<int> owner(2, 2);
  owner.Fill(3);
  VArray2<int> copy;
  copy = owner;
  EXPECT_NE(copy.GetData(), owner.GetData());
  EXPECT_FALSE(copy.IsExternal());
  EXPECT_EQ(copy(1, 1), 3);

  int outside[6] = {};
  VArray2<int> view(outside, 2, 3);
  // The copy constructor follows the same rule as assignment: external data is shared, own data is
  // duplicated.
  VArray2<int> shared(view);
  EXPECT_EQ(shared.GetData(), outside);
  EXPECT_TRUE(shared.IsExternal());
  // A view of the same total is not kept as own storage: resizing allocates.
  ASSERT_TRUE(shared.SetSize(3, 2));
  EXPECT_NE(shared.GetData(), outside);
  EXPECT_FALSE(shared.IsExternal());
}

TEST(VArray3, IndexingSlabsAndResizing) {
  VArray3<float> a;
  ASSERT_TRUE(a.SetSize(2, 3, 4));
  EXPECT_EQ(a.GetPlaneSize(), 12);
  EXPECT_EQ(a.GetTotal(), 24);
  for (int i = 0; i < 24; ++i) a.GetData()[i] = static_cast<float>(i);
  // The offset is plane * 12 + row * 4 + column: 12 + 8 + 3 = 23, and for (1, 0, 1) it is 12 + 0 +
  // 1 = 13.
  EXPECT_EQ(a(1, 2, 3), 23.0f);
  EXPECT_EQ(a(1, 0, 1), 13.0f);

  // The slab is a view that starts at flat element 12, so the write below lands in the array
  // itself.
  VArray2<float> slab = a.GetSlab(1);
  EXPECT_TRUE(slab.IsExternal());
  EXPECT_EQ(slab.GetRows(), 3);
  EXPECT_EQ(slab.GetColumns(), 4);
  slab(0, 0) = -1.0f;
  EXPECT_EQ(a(1, 0, 0), -1.0f);

  float* storage = a.GetData();
  // 4 * 3 * 2 is again 24, so only the dimensions change and the block stays.
  ASSERT_TRUE(a.SetSize(4, 3, 2));
  EXPECT_EQ(a.GetData(), storage);
  ASSERT_TRUE(a.SetSize(1, 1, 1));
  EXPECT_NE(a.GetData(), nullptr);
  EXPECT_EQ(a.GetTotal(), 1);

  VArray3<float> copy(a);
  EXPECT_NE(copy.GetData(), a.GetData());
  EXPECT_EQ(copy.GetTotal(), 1);
}

// ---------------------------------------------------------------------------------------------
// VArrayTmpl

class ValueArray : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this helper only; the calling test carries on with whatever was
  // added so far.
  void Fill(std::initializer_list<int> values) {
    for (int v : values) ASSERT_TRUE(m_array.AddValue(v));
  }
  // Joins the values with commas, so one string comparison checks count, order and values
  // together.
  std::string Contents() {
    std::string text;
    for (int i = 0; i < m_array.Count(); ++i) {
      if (i) text += ",";
      text += std::to_string(m_array.ValueAtIndex(i));
    }
    return text;
  }
  VArrayTmpl<int> m_array;
};

TEST_F(ValueArray, GrowsByTheStepAndOnlyWhenFull) {
  EXPECT_EQ(m_array.GetCapacity(), 0);
  EXPECT_EQ(m_array.GetGrowBy(), 32);
  ASSERT_TRUE(m_array.AddValue(1));
  EXPECT_EQ(m_array.GetCapacity(), 32);
  // Adds 32 values to the one already there. The 33rd no longer fits in 32 slots and brings a
  // second step, to 64.
  for (int i = 1; i < 33; ++i) ASSERT_TRUE(m_array.AddValue(i));
  EXPECT_EQ(m_array.GetCapacity(), 64);
  ASSERT_TRUE(m_array.GrowBy(0));  // below 1: the grow-by step
  EXPECT_EQ(m_array.GetCapacity(), 96);
  EXPECT_EQ(m_array.Count(), 33);
}

TEST_F(ValueArray, InsertAcceptsIndicesFromZeroToTheCount) {
  Fill({1, 2, 3});
  struct Case {
    int index;
    bool accepted;
  };
  // The cases build on each other. From 1,2,3 the first two change nothing, index 3 appends a 9,
  // index 0 puts one in front, and index 2 gives 9,1,9,2,3,9.
  const Case cases[] = {{-1, false}, {4, false}, {3, true}, {0, true}, {2, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(m_array.InsertValueAtIndex(9, c.index), c.accepted) << c.index;
  }
  EXPECT_EQ(Contents(), "9,1,9,2,3,9");
}

TEST_F(ValueArray, ReplaceAppendsAtTheCountAndRejectsOthers) {
  Fill({1, 2});
  EXPECT_TRUE(m_array.ReplaceValueAtIndex(5, 0));
  // Index 2 equals the count, so this appends. The count is then 3, which puts index 4 past the
  // append position.
  EXPECT_TRUE(m_array.ReplaceValueAtIndex(6, 2));
  EXPECT_FALSE(m_array.ReplaceValueAtIndex(7, 4));
  EXPECT_FALSE(m_array.ReplaceValueAtIndex(7, -1));
  EXPECT_EQ(Contents(), "5,2,6");
}

TEST_F(ValueArray, RemovalSearchAndExchange) {
  Fill({4, 5, 4, 6});
  EXPECT_EQ(m_array.IndexOfValue(4), 0);
  EXPECT_EQ(m_array.IndexOfValue(7), -1);
  EXPECT_TRUE(m_array.ContainsValue(6));
  // Only the first match goes: 4,5,4,6 becomes 5,4,6.
  EXPECT_TRUE(m_array.RemoveValue(4));
  EXPECT_EQ(Contents(), "5,4,6");
  EXPECT_FALSE(m_array.RemoveValue(7));
  // The count itself is no valid index for removal, though insertion and replacement accept it.
  EXPECT_FALSE(m_array.RemoveValueAtIndex(3));
  EXPECT_FALSE(m_array.RemoveValueAtIndex(-1));
  EXPECT_TRUE(m_array.RemoveValueAtIndex(1));
  EXPECT_EQ(Contents(), "5,6");
  EXPECT_EQ(m_array.GetData()[2], 0);  // the freed slot is cleared

  EXPECT_TRUE(m_array.ExchangeValuesAtIndices(0, 1));
  EXPECT_EQ(Contents(), "6,5");
  EXPECT_FALSE(m_array.ExchangeValuesAtIndices(0, 2));
  EXPECT_FALSE(m_array.ExchangeValuesAtIndices(-1, 0));
  EXPECT_EQ(Contents(), "6,5");
}

TEST_F(ValueArray, ArrayOperationsIncludingTheArrayItself) {
  Fill({1, 2, 3});
  VArrayTmpl<int> other;
  other.AddValue(2);
  other.AddValue(8);
  EXPECT_TRUE(m_array.AddValuesFromArray(&other));
  EXPECT_EQ(Contents(), "1,2,3,2,8");
  // Each value in the argument removes one match, not all of them: the first 2 and the 8 go, the
  // later 2 stays.
  EXPECT_TRUE(m_array.RemoveValuesInArray(&other));
  EXPECT_EQ(Contents(), "1,3,2");
  EXPECT_TRUE(m_array.AddValuesFromArray(&m_array));
  EXPECT_EQ(Contents(), "1,3,2,1,3,2");
  // Source and target are the same object, so the values to remove can vanish while they are being
  // worked through. The array must still end up empty.
  EXPECT_TRUE(m_array.RemoveValuesInArray(&m_array));
  EXPECT_EQ(m_array.Count(), 0);
}

TEST_F(ValueArray, AddValuesFromArrayGrowsOnceByTheOthersCount) {
  VArrayTmpl<int> other;
  for (int i = 0; i < 40; ++i) other.AddValue(i);
  Fill({-1});
  ASSERT_TRUE(m_array.AddValuesFromArray(&other));
  EXPECT_EQ(m_array.Count(), 41);
  // One growth by the other array's 40 gives 32 + 40 = 72. Growing by the usual step of 32 would
  // have stopped at 64.
  EXPECT_EQ(m_array.GetCapacity(), 72);
  EXPECT_EQ(m_array.ValueAtIndex(40), 39);
}

TEST_F(ValueArray, CopyResetAndFree) {
  Fill({7, 8});
  // The caller owns the copy and gives it back with Release below; the cast pointer holds no
  // reference of its own.
  VObject* copyObject = m_array.Copy();
  auto* copy = dynamic_cast<VArrayTmpl<int>*>(copyObject);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->ValueAtIndex(1), 8);
  EXPECT_NE(copy->GetData(), m_array.GetData());
  copyObject->Release();

  // RemoveAll drops the values but keeps the 32 slots, RemoveAllAndFree gives the slots back too,
  // and Reset leaves an empty array with one step of capacity.
  m_array.RemoveAll();
  EXPECT_EQ(m_array.Count(), 0);
  EXPECT_EQ(m_array.GetCapacity(), 32);
  m_array.RemoveAllAndFree();
  EXPECT_EQ(m_array.GetCapacity(), 0);
  EXPECT_EQ(m_array.GetData(), nullptr);
  m_array.Reset();
  EXPECT_EQ(m_array.GetCapacity(), 32);
}

TEST_F(ValueArray, LockedOperationsWaitForAnotherHolderOfTheLock) {
  Fill({1});
  m_array.GetLock()->Enter();
  std::atomic<bool> done{false};
  std::thread other([&] {
    m_array.InsertValueAtIndex(0, 0);
    done = true;
  });
  // Gives the other thread time to reach the lock. If it starts late, the check below passes
  // without proving much, but it cannot fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // This must not be an ASSERT: returning here would leave the lock held and destroy a joinable
  // thread, which terminates the program.
  EXPECT_FALSE(done.load());
  // The lock has to be left before the join, or both threads would wait for each other forever.
  m_array.GetLock()->Leave();
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(Contents(), "0,1");
}

}  // namespace
