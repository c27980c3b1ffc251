/*
 * Exercises the small object containers (stack, queue and undo stack) together with the memory
 * profiler and the creation of all four by class name. Retain counts are the main evidence: a
 * container holds one reference for each stored object, and Pop and Dequeue pass that reference to
 * the caller. Undo and Redo only lend the object, so their results are not released here.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/containers.h"

namespace VFoundation {
namespace {

TEST(ObjectStack, LastInFirstOut) {
  VObjectStack* stack = new VObjectStack();
  // These objects live in the test's scope with a count of 1. Each reference a container takes
  // must be given back before they go out of scope.
  VObject a, b;
  EXPECT_EQ(stack->Pop(), nullptr);
  EXPECT_EQ(stack->Top(), nullptr);
  stack->Push(&a);
  stack->Push(&b);
  EXPECT_EQ(stack->Top(), &b);
  VObject* top = stack->Pop();
  EXPECT_EQ(top, &b);
  EXPECT_EQ(b.GetRetainCount(), 2);  // the caller now holds the stack's reference
  top->Release();
  EXPECT_EQ(stack->Count(), 1);
  stack->Release();  // releases what is left
  EXPECT_EQ(a.GetRetainCount(), 1);
}

TEST(ObjectQueue, FirstInFirstOut) {
  VObjectQueue* queue = new VObjectQueue();
  VObject a, b, c;
  queue->Enqueue(&a);
  queue->Enqueue(&b);
  queue->Enqueue(&c);
  EXPECT_EQ(queue->Head(), &a);
  for (VObject* expected : {&a, &b, &c}) {
    VObject* got = queue->Dequeue();
    EXPECT_EQ(got, expected);
    got->Release();
  }
  EXPECT_EQ(queue->Dequeue(), nullptr);
  EXPECT_TRUE(queue->IsEmpty());
  queue->Release();
  EXPECT_EQ(c.GetRetainCount(), 1);
}

TEST(UndoStack, UndoRedoAndBranching) {
  VObjectUndoStack* undo = new VObjectUndoStack();
  VObject a, b, c;
  EXPECT_FALSE(undo->CanUndo());
  EXPECT_EQ(undo->Undo(), nullptr);
  EXPECT_FALSE(undo->Push(nullptr));
  undo->Push(&a);
  undo->Push(&b);
  EXPECT_EQ(undo->Undo(), &b);
  EXPECT_TRUE(undo->CanRedo());
  EXPECT_EQ(undo->Redo(), &b);
  EXPECT_EQ(undo->Redo(), nullptr);
  EXPECT_EQ(undo->Undo(), &b);
  EXPECT_EQ(undo->Undo(), &a);
  EXPECT_EQ(undo->Undo(), nullptr);
  // Leaves the position after the first entry, with b still available to redo.
  EXPECT_EQ(undo->Redo(), &a);
  // A new action after undoing drops what could be redone.
  undo->Push(&c);
  // The entries are now a and c. Pushing c at position 1 removed b and released it, so its count
  // is back to 1.
  EXPECT_EQ(undo->Count(), 2);
  EXPECT_EQ(b.GetRetainCount(), 1);
  EXPECT_FALSE(undo->CanRedo());
  EXPECT_EQ(undo->Undo(), &c);
  EXPECT_EQ(undo->Undo(), &a);
  undo->RemoveAll();
  EXPECT_EQ(undo->GetPosition(), 0);
  EXPECT_EQ(a.GetRetainCount(), 1);
  undo->Release();
}

TEST(MemoryProfiler, CountersAndObject) {
  VMemoryProfiler* profiler = new VMemoryProfiler();
  EXPECT_TRUE(profiler->IsEnabled());
  ASSERT_NE(profiler->GetCounters(), nullptr);
  // Valid counter indices run from 0 to 4095. Outside that range adding does nothing and reading
  // gives 0.
  EXPECT_EQ(profiler->CounterAt(4095), 0);
  profiler->AddToCounter(4095, 3);
  profiler->AddToCounter(4096, 3);  // ignored
  profiler->AddToCounter(-1, 3);    // ignored
  EXPECT_EQ(profiler->CounterAt(4095), 3);
  EXPECT_EQ(profiler->CounterAt(4096), 0);
  VObject* watched = new VObject();
  profiler->SetObject(watched);
  // From here the profiler holds the only reference, so its own release has to free the object.
  watched->Release();
  profiler->Release();  // releases the watched object too (LeakSanitizer checks)
}

TEST(SmallContainers, RegisteredAndMadeByName) {
  for (const char* name : {"VObjectStack", "VObjectQueue", "VObjectUndoStack", "VMemoryProfiler"}) {
    VClass* cls = nullptr;
    if (std::string(name) == "VObjectStack") cls = VObjectStack::GetClass();
    if (std::string(name) == "VObjectQueue") cls = VObjectQueue::GetClass();
    if (std::string(name) == "VObjectUndoStack") cls = VObjectUndoStack::GetClass();
    if (std::string(name) == "VMemoryProfiler") cls = VMemoryProfiler::GetClass();
    // GetClass ran just above, so the class is registered before it is looked up by name.
    ASSERT_EQ(VClass::ClassWithName(name), cls) << name;
    VObject* made = cls->CreateInstance();
    ASSERT_NE(made, nullptr) << name;
    EXPECT_TRUE(made->IsMemberOfClass(cls));
    made->Release();
  }
}

}  // namespace
}  // namespace VFoundation
