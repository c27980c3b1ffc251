/*
 * Checks a bounded first in, first out buffer of reference counted objects. Push takes a reference
 * and fails when the buffer is full, Pop hands that reference to the caller and fails when it is
 * empty, and Clear or destruction releases what is left. The single-threaded cases follow retain
 * counts through these steps. The last case runs several producers and consumers on a small buffer
 * and then accounts for each object and each reference.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/containers/ring_buffer.h"
#include "foundation/core/object_array.h"

namespace VFoundation {
namespace {

// An object that knows who made it and in which order.
class Token : public VObject {
 public:
  Token(int32_t producer, int32_t serial) : producer(producer), serial(serial) {}
  int32_t producer;
  int32_t serial;
};

TEST(RingBuffer, FillsEmptiesInOrder) {
  VObjectRingBuffer* ring = new VObjectRingBuffer(2);
  VObject a, b, c;
  EXPECT_TRUE(ring->Push(&a));
  EXPECT_TRUE(ring->Push(&b));
  EXPECT_FALSE(ring->Push(&c));
  EXPECT_EQ(ring->Count(), 2);
  // One reference from the object's creation plus one from the buffer makes 2. The refused c stays
  // at 1: a failed Push must not keep a reference.
  EXPECT_EQ(a.GetRetainCount(), 2);
  EXPECT_EQ(c.GetRetainCount(), 1);
  VObject* out = nullptr;
  ASSERT_TRUE(ring->Pop(&out));
  EXPECT_EQ(out, &a);
  // Pop does not release the object; the buffer's reference now belongs to the caller, who has to
  // give it back.
  out->Release();
  ASSERT_TRUE(ring->Pop(&out));
  EXPECT_EQ(out, &b);
  out->Release();
  // Set to a known object first, to show that a failed Pop leaves the output alone rather than
  // clearing it.
  out = &c;
  EXPECT_FALSE(ring->Pop(&out));
  EXPECT_EQ(out, &c);  // untouched
  EXPECT_FALSE(ring->Push(nullptr));
  EXPECT_FALSE(ring->Pop(nullptr));
  EXPECT_EQ(ring->Count(), 0);
  ring->Release();
}

TEST(RingBuffer, PositionsWrap) {
  VObjectRingBuffer* ring = new VObjectRingBuffer(4);
  std::vector<VObject*> objects;
  for (int i = 0; i < 5; ++i) objects.push_back(new VObject());
  // Five rounds of push and pop pass every slot and come back to the first.
  for (int round = 0; round < 3; ++round) {
    // Three passes over five objects make 15 push and pop pairs on four slots, so slots must be
    // reused, and an object does not come back to the same slot each time.
    for (VObject* o : objects) {
      ASSERT_TRUE(ring->Push(o));
      VObject* out = nullptr;
      ASSERT_TRUE(ring->Pop(&out));
      EXPECT_EQ(out, o);
      out->Release();
    }
  }
  // Fill across the wrap point and drain in order.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring->Push(objects[i]));
  EXPECT_FALSE(ring->Push(objects[4]));
  for (int i = 0; i < 4; ++i) {
    VObject* out = nullptr;
    ASSERT_TRUE(ring->Pop(&out));
    EXPECT_EQ(out, objects[i]);
    out->Release();
  }
  for (VObject* o : objects) {
    // Back at 1 means that each Push was matched by one Release after Pop; the Release below then
    // frees the object.
    EXPECT_EQ(o->GetRetainCount(), 1);
    o->Release();
  }
  ring->Release();
}

TEST(RingBuffer, ClearAndDestructionReleaseTheObjects) {
  VObjectRingBuffer* ring = new VObjectRingBuffer(3);
  VObject a, b, c;
  ring->Push(&a);
  ring->Push(&b);
  ring->Push(&c);
  EXPECT_TRUE(ring->Clear());
  EXPECT_EQ(ring->Count(), 0);
  EXPECT_EQ(a.GetRetainCount(), 1);
  EXPECT_EQ(c.GetRetainCount(), 1);
  EXPECT_TRUE(ring->Push(&a));  // usable after clearing
  // The objects live on the stack, so the buffer must let go of them before they leave scope.
  ring->Release();              // releases what is still inside
  EXPECT_EQ(a.GetRetainCount(), 1);
}

TEST(RingBuffer, ZeroCapacityAndClassRecord) {
  VObjectRingBuffer* ring = new VObjectRingBuffer(0);
  VObject a;
  // With no slots the buffer is full and empty at once: both Push and Pop fail.
  EXPECT_FALSE(ring->Push(&a));
  VObject* out = nullptr;
  EXPECT_FALSE(ring->Pop(&out));
  ring->Release();
  // CreateInstance takes no arguments and so has no capacity to pass on; for this class it returns
  // null.
  EXPECT_EQ(VObjectRingBuffer::GetClass()->CreateInstance(), nullptr);
  EXPECT_STREQ(VObjectRingBuffer::GetClass()->GetName(), "VObjectRingBuffer");
}

TEST(RingBuffer, PushObjectsFromArray) {
  VObjectRingBuffer* ring = new VObjectRingBuffer(2);
  VObjectArray* array = VObjectArray::NewArray();
  VObject a, b, c;
  array->AddObject(&a);
  array->AddObject(nullptr);
  array->AddObject(&b);
  array->AddObject(&c);
  // Returns true even though not everything went in: a and b fill both slots, the null takes none,
  // and c is dropped without an error.
  EXPECT_TRUE(ring->PushObjectsFromArray(array));  // null skipped, c does not fit
  EXPECT_EQ(ring->Count(), 2);
  EXPECT_FALSE(ring->PushObjectsFromArray(nullptr));
  // Array and buffer hold separate references, so the counts are back at 1 only after both are
  // released.
  array->Release();
  ring->Release();
  EXPECT_EQ(a.GetRetainCount(), 1);
  EXPECT_EQ(c.GetRetainCount(), 1);
}

// Several producers and consumers at once: every object arrives exactly once, stored (never
// an empty slot), in each producer's order, and every reference is accounted for.
TEST(RingBuffer, ManyProducersAndConsumers) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 4;
  constexpr int kPerProducer = 20000;
  constexpr int kTotal = kProducers * kPerProducer;
  // 16 slots for 80,000 tokens keep the buffer running full and empty, so both failure paths are
  // used under contention.
  VObjectRingBuffer* ring = new VObjectRingBuffer(16);

  // Keeps the creation reference of each token, so a token stays alive after a consumer has
  // released the buffer's reference.
  std::vector<std::vector<Token*>> made(kProducers);
  for (int p = 0; p < kProducers; ++p) {
    for (int i = 0; i < kPerProducer; ++i) made[p].push_back(new Token(p, i));
  }
  std::vector<std::atomic<int>> seen(kTotal);
  std::atomic<int> taken{0};
  std::atomic<bool> bad{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Shared by all threads: whoever passes the deadline sets it and the others leave their loops,
  // so a stuck buffer fails the test instead of hanging it.
  std::atomic<bool> timedOut{false};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference.
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer && !timedOut; ++i) {
        while (!ring->Push(made[p][i])) {
          if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            return;
          }
          std::this_thread::yield();
        }
      }
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      // Kept per consumer, starting at -1 so that serial 0 passes. One consumer may see serials 0,
      // 3, 7 from a producer, as the others take the ones between, but they must not go backwards.
      std::vector<int> last(kProducers, -1);
      while (taken.load() < kTotal && !timedOut) {
        VObject* out = nullptr;
        // Empty may just mean that the producers are behind, so the consumer yields and tries
        // again until all tokens are taken or time runs out.
        if (!ring->Pop(&out)) {
          if (std::chrono::steady_clock::now() > deadline) timedOut = true;
          std::this_thread::yield();
          continue;
        }
        Token* token = static_cast<Token*>(out);
        // Catches a slot handed out before its object was stored in it. This must come before the
        // fields are used as indexes.
        if (token == nullptr || token->producer < 0 || token->producer >= kProducers) {
          bad = true;
          continue;
        }
        if (token->serial <= last[token->producer]) bad = true;  // out of order
        last[token->producer] = token->serial;
        // One counter per token: producer 2 with serial 5 uses index 2 * 20000 + 5 = 40005.
        seen[token->producer * kPerProducer + token->serial].fetch_add(1);
        token->Release();  // the buffer's reference
        taken.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  ASSERT_FALSE(timedOut.load());
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(taken.load(), kTotal);
  EXPECT_EQ(ring->Count(), 0);
  int wrong = 0;
  // Counts the tokens not seen exactly once, so both a lost one (0) and a doubled one (2) add to
  // the sum, with a single check for all 80,000.
  for (int i = 0; i < kTotal; ++i) wrong += seen[i].load() != 1;
  EXPECT_EQ(wrong, 0);
  for (auto& list : made) {
    for (Token* token : list) {
      EXPECT_EQ(token->GetRetainCount(), 1);
      token->Release();
    }
  }
  // All slots are free again: the buffer takes a full load.
  VObject filler;
  // The same object may be in the buffer many times; each Push takes another reference, and the
  // buffer's Release gives back all 16 while filler is still alive.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(ring->Push(&filler));
  EXPECT_FALSE(ring->Push(&filler));
  ring->Release();
}

}  // namespace
}  // namespace VFoundation
