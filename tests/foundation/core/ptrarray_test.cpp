// Pointer arrays: growth, bounds, removal order and the freeing of owned elements.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/core/ptr_array.h"

using namespace VFoundation;

namespace {
// Only the addresses are used: tests store them in arrays built with false, which don't own their
// elements, and compare pointers.
int g_slots[100];
}

TEST(PtrArrayTest, GrowsByThirtyTwoAsTheFirstAndTheThirtyThirdPointersArrive) {
  VPtrArray* array = new VPtrArray(false);
  EXPECT_EQ(array->GetCapacity(), 0);
  for (int i = 0; i < 65; ++i) {
    EXPECT_TRUE(array->Add(&g_slots[i]));
    // i is the count before the Add, so i = 31 stores the 32nd pointer and still fits in 32, while
    // i = 32 stores the 33rd and needs 64.
    const int32_t expected = i < 32 ? 32 : (i < 64 ? 64 : 96);
    ASSERT_EQ(array->GetCapacity(), expected) << "after " << (i + 1) << " pointers";
  }
  EXPECT_EQ(array->GetCount(), 65);
  // Both enlargements, at the 33rd and 65th pointers, must carry the earlier elements over in
  // order.
  for (int i = 0; i < 65; ++i) EXPECT_EQ(array->At(i), &g_slots[i]);
  array->Release();
}

TEST(PtrArrayTest, AtAndRemoveAtRefuseIndexesOutsideTheCount) {
  VPtrArray* array = new VPtrArray(false);
  array->Add(&g_slots[0]);
  // A stored null counts as an element, hence the count of 2 below.
  array->Add(nullptr);
  // Below zero, equal to the count but within the capacity of 32, and past the capacity.
  for (int32_t index : {-1, 2, 40}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(array->At(index), nullptr);
    EXPECT_FALSE(array->RemoveAt(index));
  }
  EXPECT_EQ(array->GetCount(), 2);
  array->Release();
}

TEST(PtrArrayTest, RemovingMovesTheLaterElementsDownInOrder) {
  VPtrArray* array = new VPtrArray(false);
  for (int i = 0; i < 3; ++i) array->Add(&g_slots[i]);
  EXPECT_TRUE(array->RemoveAt(0));
  ASSERT_EQ(array->GetCount(), 2);
  EXPECT_EQ(array->At(0), &g_slots[1]);
  EXPECT_EQ(array->At(1), &g_slots[2]);
  // Index 2 held a pointer before the removal, so this shows the bound follows the count and not
  // the capacity.
  EXPECT_EQ(array->At(2), nullptr);
  EXPECT_EQ(array->IndexOf(&g_slots[2]), 1);
  EXPECT_EQ(array->IndexOf(&g_slots[0]), -1);
  EXPECT_TRUE(array->RemoveAt(1));
  EXPECT_EQ(array->GetCount(), 1);
  // The array keeps working after removals: new pointers land after the survivors.
  array->Add(&g_slots[7]);
  EXPECT_EQ(array->At(1), &g_slots[7]);
  array->Release();
}

TEST(PtrArrayTest, AnOwningArrayFreesRemovedElementsAndTheRestWhenDestroyed) {
  // Leak checking catches an element that is not freed.
  VPtrArray* array = new VPtrArray(true);
  // 40 elements outgrow the first 32 slots; with the null that makes 41, and two removals leave
  // 39.
  for (int i = 0; i < 40; ++i) array->Add(std::malloc(16));
  array->Add(nullptr);
  EXPECT_TRUE(array->RemoveAt(3));
  EXPECT_TRUE(array->RemoveAt(0));
  EXPECT_EQ(array->GetCount(), 39);
  array->RemoveAll();
  EXPECT_EQ(array->GetCount(), 0);
  // RemoveAll gives up the storage too, so the Adds below start again from no capacity.
  EXPECT_EQ(array->GetCapacity(), 0);
  for (int i = 0; i < 3; ++i) array->Add(std::malloc(8));
  array->Release();
}

TEST(PtrArrayTest, MadeByNameTheArrayOwnsItsElements) {
  VObject* made = VPtrArray::GetClass()->CreateInstance();
  ASSERT_NE(made, nullptr);
  // Both checks are fatal because the static_cast below is valid only for a non-null object of
  // this class.
  ASSERT_TRUE(made->IsMemberOfClass(VPtrArray::GetClass()));
  VPtrArray* array = static_cast<VPtrArray*>(made);
  EXPECT_TRUE(array->OwnsElements());
  array->Add(std::malloc(4));
  array->Release();
}

TEST(PtrArrayTest, TheTypedFormHandsOutTypedPointersAndCountsUnderPtrArray) {
  struct Item {
    int value;
  };
  // These items live on the stack, so the array must not own them.
  Item items[2] = {{1}, {2}};
  VPtrArrayTmpl<Item>* array = new VPtrArrayTmpl<Item>(false);
  EXPECT_TRUE(array->IsMemberOfClass(VPtrArray::GetClass()));
  array->Add(&items[0]);
  array->Add(&items[1]);
  EXPECT_EQ(array->At(1)->value, 2);
  EXPECT_EQ((*array)[0], &items[0]);
  EXPECT_TRUE(array->Contains(&items[1]));
  array->Release();
}
