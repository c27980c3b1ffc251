/*
 * Drives a notification centre from the outside: observers are registered under a name and sender
 * pair, a notification is posted, and a shared log shows who was called and in what order. The
 * centre keeps a tuple for a pair, and a notification remembers the tuple it was last delivered
 * through, so many cases post one object again after the registrations, its name or the centre
 * have changed. Delivery is also checked while handlers add, remove or post, and while another
 * thread posts. The last cases cover the scope helper that registers a member function, the shared
 * default centre, and the value and command event types.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/notification.h"

namespace VFoundation {
namespace {

// Records every call in a shared log (its own name) and runs an optional action.
class Recorder : public INotificationObserver {
 public:
  Recorder(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
  // The name is logged before the action runs, so whatever a nested post logs lands after this
  // observer's own entry. The nested delivery test counts on that order.
  void HandleNotification(VNotification* notification) override {
    m_log->push_back(m_name);
    last = notification;
    if (action) action();
  }
  std::function<void()> action;
  VNotification* last = nullptr;

 private:
  // Borrowed: the log has to outlive the recorder, as the fixture's and the tests' logs do.
  std::vector<std::string>* m_log;
  std::string m_name;
};

class NotificationTest : public ::testing::Test {
 protected:
  // Each test gets a fresh centre, so tuple counts start at 0. Observers are mostly locals that
  // die before TearDown releases the centre, which is why the tests end by removing their
  // registrations.
  void SetUp() override { m_center = new VNotificationCenter(); }
  void TearDown() override { m_center->Release(); }
  VNotificationCenter* m_center = nullptr;
  std::vector<std::string> m_log;
};

TEST_F(NotificationTest, UnobservedPostMakesATupleThatLaterObserversShare) {
  VNotification* note = new VNotification("Update", nullptr);
  // Nobody is registered yet, but the post still creates the tuple for ("Update", null).
  // AddObserver then joins that tuple, so the count stays at 1 instead of rising to 2.
  m_center->PostNotification(note);
  EXPECT_EQ(m_center->TupleCount(), 1);
  Recorder a(&m_log, "a");
  EXPECT_TRUE(m_center->AddObserver(&a, "Update", nullptr));
  EXPECT_EQ(m_center->TupleCount(), 1);
  // The note was tied to the tuple while it had no observers; the second post must still see the
  // one added since.
  m_center->PostNotification(note);
  EXPECT_EQ(m_log, std::vector<std::string>({"a"}));
  EXPECT_EQ(a.last, note);
  m_center->PostNotification(nullptr);  // nothing
  m_center->RemoveObserver(&a, "Update", nullptr);
  note->Release();
}

TEST_F(NotificationTest, RegistrationOrderAndExactSenderMatching) {
  VObject sender;
  Recorder a(&m_log, "a"), b(&m_log, "b"), withSender(&m_log, "s");
  m_center->AddObserver(&a, "CtrlAnimate", nullptr);
  // Registered between a and b, so the first post also shows that leaving out a different pair
  // does not disturb the order of the others.
  m_center->AddObserver(&withSender, "CtrlAnimate", &sender);
  m_center->AddObserver(&b, "CtrlAnimate", nullptr);
  VNotification plain("CtrlAnimate", nullptr);
  m_center->PostNotification(&plain);
  EXPECT_EQ(m_log, std::vector<std::string>({"a", "b"}));
  m_log.clear();
  // A null sender at registration is not a wildcard: a and b, registered with null, stay silent
  // when the notification carries a sender.
  VNotification fromSender("CtrlAnimate", &sender);
  m_center->PostNotification(&fromSender);
  EXPECT_EQ(m_log, std::vector<std::string>({"s"}));
  m_log.clear();
  // Names are compared with case, so this pair matches no registration.
  VNotification otherCase("ctrlanimate", nullptr);
  m_center->PostNotification(&otherCase);
  EXPECT_TRUE(m_log.empty());
  // The same name with and without a sender makes two separate pairs, and each needs its own
  // removal.
  m_center->RemoveAllObservers("CtrlAnimate", nullptr);
  m_center->RemoveAllObservers("CtrlAnimate", &sender);
}

TEST_F(NotificationTest, InvalidRegistrations) {
  Recorder a(&m_log, "a");
  // A registration needs an observer and at least a name or a sender. The three refused calls must
  // not leave a tuple behind, hence the count of 0.
  EXPECT_FALSE(m_center->AddObserver(nullptr, "X", nullptr));
  EXPECT_FALSE(m_center->AddObserver(&a, "", nullptr));
  EXPECT_FALSE(m_center->AddObserver(&a, nullptr, nullptr));
  EXPECT_EQ(m_center->TupleCount(), 0);
  EXPECT_FALSE(m_center->RemoveObserver(&a, "X", nullptr));
  VObject sender;
  EXPECT_TRUE(m_center->AddObserver(&a, "", &sender));  // a sender alone is a pair
  // A matching sender is not enough: removal needs the exact name and sender pair used to
  // register.
  EXPECT_FALSE(m_center->RemoveObserver(&a, "Y", &sender));
  EXPECT_TRUE(m_center->RemoveObserver(&a, "", &sender));
  EXPECT_FALSE(m_center->RemoveObserver(&a, "", &sender));
  // A default notification has an empty name and a null sender, the one combination that
  // AddObserver refuses.
  VNotification empty;
  m_center->PostNotification(&empty);  // an empty pair matches nothing
  EXPECT_TRUE(m_log.empty());
}

TEST_F(NotificationTest, DuplicateRegistrations) {
  Recorder a(&m_log, "a");
  m_center->AddObserver(&a, "N", nullptr);
  // Registrations are not merged: the same observer under the same pair is called twice per post,
  // and each RemoveObserver takes away one of the two. The log therefore goes from 2 entries to 1.
  m_center->AddObserver(&a, "N", nullptr);
  VNotification note("N", nullptr);
  m_center->PostNotification(&note);
  EXPECT_EQ(m_log.size(), 2u);
  EXPECT_TRUE(m_center->RemoveObserver(&a, "N", nullptr));
  m_log.clear();
  m_center->PostNotification(&note);
  EXPECT_EQ(m_log.size(), 1u);
  m_center->RemoveObserver(&a, "N", nullptr);
}

TEST_F(NotificationTest, ObserversRemovedDuringDeliveryAreNotCalled) {
  Recorder a(&m_log, "a"), b(&m_log, "b"), c(&m_log, "c"), late(&m_log, "late");
  m_center->AddObserver(&a, "N", nullptr);
  m_center->AddObserver(&b, "N", nullptr);
  m_center->AddObserver(&c, "N", nullptr);
  // a removes c, and b removes itself and registers a newcomer.
  a.action = [&] { m_center->RemoveObserver(&c, "N", nullptr); };
  // b unregisters while its own handler is still on the stack, so removal cannot wait for the
  // calling thread's own delivery to finish; it would wait forever.
  b.action = [&] {
    m_center->RemoveObserver(&b, "N", nullptr);
    m_center->AddObserver(&late, "N", nullptr);
  };
  VNotification note("N", nullptr);
  m_center->PostNotification(&note);
  // c was still registered when the post began, yet it is skipped because a removed it before its
  // turn. The newcomer was added during the delivery and has to wait for the next post.
  EXPECT_EQ(m_log, std::vector<std::string>({"a", "b"}));
  m_log.clear();
  // c is already gone, so a no longer needs its action. The second post finds a and late, in
  // registration order.
  a.action = nullptr;
  m_center->PostNotification(&note);
  EXPECT_EQ(m_log, std::vector<std::string>({"a", "late"}));
  m_center->RemoveAllObservers("N", nullptr);
}

TEST_F(NotificationTest, AManyObserverPostInsideAnotherDeliversBothFully) {
  // More observers than a delivery copies on the stack; the first posts again while the
  // outer delivery still walks its copy.
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (int i = 0; i < 40; ++i) {
    // The string from to_string dies at the end of this statement; that is fine because the
    // recorder stores its name as a std::string copy.
    recorders.push_back(std::make_unique<Recorder>(&m_log, std::to_string(i).c_str()));
    m_center->AddObserver(recorders.back().get(), "N", nullptr);
  }
  VNotification note("N", nullptr);
  // The nested post calls recorder 0 again. Without this flag its action would post once more each
  // time and the recursion would not end.
  bool nestedOnce = false;
  recorders[0]->action = [&] {
    if (nestedOnce) return;
    nestedOnce = true;
    m_center->PostNotification(&note);
  };
  m_center->PostNotification(&note);
  // Two full deliveries to 40 observers make 80 entries. An ASSERT, because the loop below indexes
  // up to entry 79.
  ASSERT_EQ(m_log.size(), 80u);
  // The nested delivery ran all 40 inside the first call; the outer one then went on in order.
  for (int i = 0; i < 40; ++i) {
    // Entry 0 is the outer call to recorder 0, entries 1 to 40 are the nested delivery, and
    // entries 41 to 79 are the outer one going on with recorders 1 to 39. For i = 0 the second
    // check would look at entry 40, which is the nested "39", so it is left out.
    EXPECT_EQ(m_log[1 + i], std::to_string(i)) << i;
    if (i > 0) {
      EXPECT_EQ(m_log[40 + i], std::to_string(i)) << i;
    }
  }
  m_log.clear();
  m_center->PostNotification(&note);  // the kept copy again
  EXPECT_EQ(m_log.size(), 40u);
  m_center->RemoveAllObservers("N", nullptr);
}

TEST_F(NotificationTest, RemoveAllObserversEndsDeliveryOfCachedNotifications) {
  Recorder a(&m_log, "a"), b(&m_log, "b");
  m_center->AddObserver(&a, "N", nullptr);
  VNotification note("N", nullptr);
  m_center->PostNotification(&note);  // caches the tuple
  // Removing all observers drops the tuple itself, although the note was already delivered through
  // it. The next post must neither use the old tuple nor reach a.
  EXPECT_TRUE(m_center->RemoveAllObservers("N", nullptr));
  EXPECT_EQ(m_center->TupleCount(), 0);
  m_log.clear();
  m_center->PostNotification(&note);
  EXPECT_TRUE(m_log.empty());
  // A later registration is reached by the same notification object.
  m_center->AddObserver(&b, "N", nullptr);
  m_center->PostNotification(&note);
  EXPECT_EQ(m_log, std::vector<std::string>({"b"}));
  // Unlike RemoveObserver, this succeeds even for a pair that nobody registered.
  EXPECT_TRUE(m_center->RemoveAllObservers("nobody", nullptr));
  m_center->RemoveAllObservers("N", nullptr);
}

TEST_F(NotificationTest, RenamingANotificationForgetsItsTuple) {
  Recorder a(&m_log, "a"), b(&m_log, "b");
  m_center->AddObserver(&a, "A", nullptr);
  m_center->AddObserver(&b, "B", nullptr);
  VNotification note("A", nullptr);
  m_center->PostNotification(&note);
  // The note is still tied to the tuple of "A" here. If SetName kept that link, the second post
  // would log "a" again instead of "b".
  note.SetName("B");
  m_center->PostNotification(&note);
  EXPECT_EQ(m_log, std::vector<std::string>({"a", "b"}));
  m_center->RemoveAllObservers("A", nullptr);
  m_center->RemoveAllObservers("B", nullptr);
}

TEST_F(NotificationTest, NoCallAfterRemoveObserverReturnsOnAnotherThread) {
  // Tells apart calls that start before and after removal: the main thread sets removed once
  // RemoveObserver has returned, and a handler that finds it set counts itself as late. The fields
  // are atomic because two threads use them.
  struct Watch : INotificationObserver {
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    void HandleNotification(VNotification*) override {
      if (removed.load()) late.fetch_add(1);
      calls.fetch_add(1);
    }
  };
  // The race depends on timing, so it is tried 20 times, each with a new observer and a new
  // thread.
  for (int round = 0; round < 20; ++round) {
    Watch* watch = new Watch();
    m_center->AddObserver(watch, "Tick", nullptr);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      VNotification note("Tick", nullptr);
      // Bounds the posting loop at ten seconds, should stop not be set by then.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stop.load() && std::chrono::steady_clock::now() < deadline)
        m_center->PostNotification(&note);
    });
    while (watch->calls.load() < 10) std::this_thread::yield();
    // At least ten calls have been made, so the poster is probably in the middle of a delivery.
    // RemoveObserver may return only when no handler of this observer is running or can still
    // start.
    m_center->RemoveObserver(watch, "Tick", nullptr);
    watch->removed = true;
    // The poster keeps posting during this pause, which gives a late call the chance to show up
    // before the thread is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    poster.join();
    EXPECT_EQ(watch->late.load(), 0);
    delete watch;  // destroyed right after unregistering: a late call would touch freed memory
  }
}

// A plain class that is no observer itself: the scope object receives the notification and passes
// it on to OnNote.
class Owner {
 public:
  void OnNote(VNotification* notification) {
    ++calls;
    last = notification;
  }
  int calls = 0;
  VNotification* last = nullptr;
};

TEST_F(NotificationTest, ObserverScope) {
  Owner owner;
  // Declared outside the block so that the same object can be posted after the scope has been
  // destroyed.
  VNotification note("Scoped", nullptr);
  {
    VNotificationObserverScopeTmpl<Owner> scope;
    scope.SetTarget(&owner);
    scope.SetHandler(&Owner::OnNote);
    scope.SetName("Scoped");
    EXPECT_FALSE(scope.Start());  // no centre yet
    scope.SetCenter(m_center);
    // The fixture holds one reference and SetCenter takes a second; the count of 1 after the block
    // shows that the scope gave its own back.
    EXPECT_EQ(m_center->GetRetainCount(), 2);
    EXPECT_TRUE(scope.Start());
    // Starting twice reports success but keeps a single registration, which the one call counted
    // below confirms. A single Stop is therefore enough, and the next one returns false.
    EXPECT_TRUE(scope.Start());  // not registered twice
    m_center->PostNotification(&note);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.last, &note);
    EXPECT_TRUE(scope.Stop());
    EXPECT_FALSE(scope.Stop());
    m_center->PostNotification(&note);
    EXPECT_EQ(owner.calls, 1);
    // Renaming after Start still ends the registration that Start made.
    scope.Start();
    // Stop has to use the name that Start registered with, not the current one; otherwise the
    // registration for "Scoped" would be left behind.
    scope.SetName("Other");
    EXPECT_TRUE(scope.Stop());
    scope.SetName("Scoped");
    // Left running on purpose: the destructor has to unregister.
    scope.Start();
  }
  // Destroyed: unregistered and the centre released.
  EXPECT_EQ(m_center->GetRetainCount(), 1);
  m_center->PostNotification(&note);
  EXPECT_EQ(owner.calls, 1);

  VNotificationObserverScopeTmpl<Owner> unset;  // no target: handling does nothing
  unset.HandleNotification(&note);
}

TEST(NotificationCenter, DefaultCenterLifecycle) {
  std::vector<std::string> log;
  Recorder a(&log, "a");
  // Borrowed: ReleaseDefaultCenter gives up the shared centre, after which this pointer must not
  // be used.
  VNotificationCenter* first = VNotificationCenter::DefaultCenter();
  EXPECT_EQ(VNotificationCenter::DefaultCenter(), first);
  VNotification note("Life", nullptr);
  first->AddObserver(&a, "Life", nullptr);
  first->PostNotification(&note);
  // Released while a is still registered and the note is still tied to one of its tuples. The next
  // DefaultCenter call makes a new centre, and the note must not follow its old link there.
  VNotificationCenter::ReleaseDefaultCenter();
  VNotificationCenter* second = VNotificationCenter::DefaultCenter();
  ASSERT_NE(second, nullptr);
  // The notification's tuple belonged to the old centre: no observer of it is reached.
  second->PostNotification(&note);
  EXPECT_EQ(log.size(), 1u);
  Recorder b(&log, "b");
  second->AddObserver(&b, "Life", nullptr);
  // The note that was tied to the old centre finds its pair again in the new one, so b is reached.
  second->PostNotification(&note);
  EXPECT_EQ(log, std::vector<std::string>({"a", "b"}));
  VNotificationCenter::ReleaseDefaultCenter();
  EXPECT_STREQ(VNotificationCenter::GetClass()->GetName(), "VNotificationCenter");
}

TEST(NotificationValues, FieldsAndValue) {
  VNotification note;
  EXPECT_STREQ(note.GetName().CString(), "");
  EXPECT_EQ(note.GetObject(), nullptr);
  EXPECT_EQ(note.GetTag(), 0);
  EXPECT_EQ(note.GetValue().GetType(), VValue::kUnknown);
  note.SetTag(7);
  note.SetValue(VValue(42));
  EXPECT_EQ(note.GetTag(), 7);
  EXPECT_EQ(note.GetValue().IntValue(), 42);
}

// The two start values keep outcomes apart: -99 means no call came, -100 means a call came with a
// null event.
class CommandSink : public ICmdListener {
 public:
  void OnCmdEvent(CmdEvent* event) override { received = event ? event->cmdID : -100; }
  int32_t received = -99;
};

TEST(Events, TypesAndCommands) {
  VEvent* event = static_cast<VEvent*>(VEvent::GetClass()->CreateInstance());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetType(), 0);
  event->SetType(5);
  EXPECT_EQ(event->GetEventType(), 5);
  VObject* payload = new VObject();
  event->SetObject(payload);
  // SetObject holds its own reference, so the local one can be dropped here and the event becomes
  // the payload's last owner.
  payload->Release();
  event->Release();  // releases the payload (LeakSanitizer checks)

  EXPECT_EQ(VCmdEvent::GetClass()->GetParent(), VEvent::GetClass());
  // Looked up by name, so the class must be registered under exactly "VCmdEvent".
  VObject* made = VClass::ClassWithName("VCmdEvent")->CreateInstance();
  ASSERT_NE(made, nullptr);
  VCmdEvent* command = static_cast<VCmdEvent*>(made);
  // A command event starts at type -1, where a plain event starts at 0. Type and command id are
  // one value: after SetType(12) both cmdID and GetEventType give 12.
  EXPECT_EQ(command->GetType(), -1);
  command->SetType(12);
  EXPECT_EQ(command->GetCmdEvent().cmdID, 12);
  EXPECT_EQ(command->GetEventType(), 12);
  command->SetCommandName("Undo");
  EXPECT_STREQ(command->GetCommandName().CString(), "Undo");
  command->Release();

  CmdEvent record;
  EXPECT_EQ(record.cmdID, -1);
  EXPECT_EQ(record.value.GetType(), VValue::kUnknown);
  // Without a listener there is nobody to deliver to, and Send reports that with false.
  EXPECT_FALSE(record.Send());
  CommandSink sink;
  CmdEvent sent(3, VValue(1), &sink);
  // Copying carries the listener along with the id, so sending the copy reaches the sink with 3.
  CmdEvent copy = sent;
  EXPECT_TRUE(copy.Send());
  EXPECT_EQ(sink.received, 3);
}

}  // namespace
}  // namespace VFoundation
