#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/VNotification.h"

namespace VFoundation {
namespace {

// Records every call in a shared log (its own name) and runs an optional action.
class Recorder : public INotificationObserver {
 public:
  Recorder(std::vector<std::string>* log, const char* name) : log_(log), name_(name) {}
  void HandleNotification(VNotification* notification) override {
    log_->push_back(name_);
    last = notification;
    if (action) action();
  }
  std::function<void()> action;
  VNotification* last = nullptr;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override { center_ = new VNotificationCenter(); }
  void TearDown() override { center_->Release(); }
  VNotificationCenter* center_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(NotificationTest, UnobservedPostMakesATupleThatLaterObserversShare) {
  VNotification* note = new VNotification("Update", nullptr);
  center_->PostNotification(note);
  EXPECT_EQ(center_->TupleCount(), 1);
  Recorder a(&log_, "a");
  EXPECT_TRUE(center_->AddObserver(&a, "Update", nullptr));
  EXPECT_EQ(center_->TupleCount(), 1);
  center_->PostNotification(note);
  EXPECT_EQ(log_, std::vector<std::string>({"a"}));
  EXPECT_EQ(a.last, note);
  center_->PostNotification(nullptr);  // nothing
  center_->RemoveObserver(&a, "Update", nullptr);
  note->Release();
}

TEST_F(NotificationTest, RegistrationOrderAndExactSenderMatching) {
  VObject sender;
  Recorder a(&log_, "a"), b(&log_, "b"), withSender(&log_, "s");
  center_->AddObserver(&a, "CtrlAnimate", nullptr);
  center_->AddObserver(&withSender, "CtrlAnimate", &sender);
  center_->AddObserver(&b, "CtrlAnimate", nullptr);
  VNotification plain("CtrlAnimate", nullptr);
  center_->PostNotification(&plain);
  EXPECT_EQ(log_, std::vector<std::string>({"a", "b"}));
  log_.clear();
  VNotification fromSender("CtrlAnimate", &sender);
  center_->PostNotification(&fromSender);
  EXPECT_EQ(log_, std::vector<std::string>({"s"}));
  log_.clear();
  VNotification otherCase("ctrlanimate", nullptr);
  center_->PostNotification(&otherCase);
  EXPECT_TRUE(log_.empty());
  center_->RemoveAllObservers("CtrlAnimate", nullptr);
  center_->RemoveAllObservers("CtrlAnimate", &sender);
}

TEST_F(NotificationTest, InvalidRegistrations) {
  Recorder a(&log_, "a");
  EXPECT_FALSE(center_->AddObserver(nullptr, "X", nullptr));
  EXPECT_FALSE(center_->AddObserver(&a, "", nullptr));
  EXPECT_FALSE(center_->AddObserver(&a, nullptr, nullptr));
  EXPECT_EQ(center_->TupleCount(), 0);
  EXPECT_FALSE(center_->RemoveObserver(&a, "X", nullptr));
  VObject sender;
  EXPECT_TRUE(center_->AddObserver(&a, "", &sender));  // a sender alone is a pair
  EXPECT_FALSE(center_->RemoveObserver(&a, "Y", &sender));
  EXPECT_TRUE(center_->RemoveObserver(&a, "", &sender));
  EXPECT_FALSE(center_->RemoveObserver(&a, "", &sender));
  VNotification empty;
  center_->PostNotification(&empty);  // an empty pair matches nothing
  EXPECT_TRUE(log_.empty());
}

TEST_F(NotificationTest, DuplicateRegistrations) {
  Recorder a(&log_, "a");
  center_->AddObserver(&a, "N", nullptr);
  center_->AddObserver(&a, "N", nullptr);
  VNotification note("N", nullptr);
  center_->PostNotification(&note);
  EXPECT_EQ(log_.size(), 2u);
  EXPECT_TRUE(center_->RemoveObserver(&a, "N", nullptr));
  log_.clear();
  center_->PostNotification(&note);
  EXPECT_EQ(log_.size(), 1u);
  center_->RemoveObserver(&a, "N", nullptr);
}

TEST_F(NotificationTest, ObserversRemovedDuringDeliveryAreNotCalled) {
  Recorder a(&log_, "a"), b(&log_, "b"), c(&log_, "c"), late(&log_, "late");
  center_->AddObserver(&a, "N", nullptr);
  center_->AddObserver(&b, "N", nullptr);
  center_->AddObserver(&c, "N", nullptr);
  // a removes c, and b removes itself and registers a newcomer.
  a.action = [&] { center_->RemoveObserver(&c, "N", nullptr); };
  b.action = [&] {
    center_->RemoveObserver(&b, "N", nullptr);
    center_->AddObserver(&late, "N", nullptr);
  };
  VNotification note("N", nullptr);
  center_->PostNotification(&note);
  EXPECT_EQ(log_, std::vector<std::string>({"a", "b"}));
  log_.clear();
  a.action = nullptr;
  center_->PostNotification(&note);
  EXPECT_EQ(log_, std::vector<std::string>({"a", "late"}));
  center_->RemoveAllObservers("N", nullptr);
}

TEST_F(NotificationTest, RemoveAllObserversEndsDeliveryOfCachedNotifications) {
  Recorder a(&log_, "a"), b(&log_, "b");
  center_->AddObserver(&a, "N", nullptr);
  VNotification note("N", nullptr);
  center_->PostNotification(&note);  // caches the tuple
  EXPECT_TRUE(center_->RemoveAllObservers("N", nullptr));
  EXPECT_EQ(center_->TupleCount(), 0);
  log_.clear();
  center_->PostNotification(&note);
  EXPECT_TRUE(log_.empty());
  // A later registration is reached by the same notification object.
  center_->AddObserver(&b, "N", nullptr);
  center_->PostNotification(&note);
  EXPECT_EQ(log_, std::vector<std::string>({"b"}));
  EXPECT_TRUE(center_->RemoveAllObservers("nobody", nullptr));
  center_->RemoveAllObservers("N", nullptr);
}

TEST_F(NotificationTest, RenamingANotificationForgetsItsTuple) {
  Recorder a(&log_, "a"), b(&log_, "b");
  center_->AddObserver(&a, "A", nullptr);
  center_->AddObserver(&b, "B", nullptr);
  VNotification note("A", nullptr);
  center_->PostNotification(&note);
  note.SetName("B");
  center_->PostNotification(&note);
  EXPECT_EQ(log_, std::vector<std::string>({"a", "b"}));
  center_->RemoveAllObservers("A", nullptr);
  center_->RemoveAllObservers("B", nullptr);
}

TEST_F(NotificationTest, NoCallAfterRemoveObserverReturnsOnAnotherThread) {
  struct Watch : INotificationObserver {
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    void HandleNotification(VNotification*) override {
      if (removed.load()) late.fetch_add(1);
      calls.fetch_add(1);
    }
  };
  for (int round = 0; round < 20; ++round) {
    Watch* watch = new Watch();
    center_->AddObserver(watch, "Tick", nullptr);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      VNotification note("Tick", nullptr);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stop.load() && std::chrono::steady_clock::now() < deadline) center_->PostNotification(&note);
    });
    while (watch->calls.load() < 10) std::this_thread::yield();
    center_->RemoveObserver(watch, "Tick", nullptr);
    watch->removed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    poster.join();
    EXPECT_EQ(watch->late.load(), 0);
    delete watch;  // destroyed right after unregistering: a late call would touch freed memory
  }
}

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
  VNotification note("Scoped", nullptr);
  {
    VNotificationObserverScopeTmpl<Owner> scope;
    scope.SetTarget(&owner);
    scope.SetHandler(&Owner::OnNote);
    scope.SetName("Scoped");
    EXPECT_FALSE(scope.Start());  // no centre yet
    scope.SetCenter(center_);
    EXPECT_EQ(center_->GetRetainCount(), 2);
    EXPECT_TRUE(scope.Start());
    EXPECT_TRUE(scope.Start());  // not registered twice
    center_->PostNotification(&note);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.last, &note);
    EXPECT_TRUE(scope.Stop());
    EXPECT_FALSE(scope.Stop());
    center_->PostNotification(&note);
    EXPECT_EQ(owner.calls, 1);
    // Renaming after Start still ends the registration that Start made.
    scope.Start();
    scope.SetName("Other");
    EXPECT_TRUE(scope.Stop());
    scope.SetName("Scoped");
    scope.Start();
  }
  // Destroyed: unregistered and the centre released.
  EXPECT_EQ(center_->GetRetainCount(), 1);
  center_->PostNotification(&note);
  EXPECT_EQ(owner.calls, 1);

  VNotificationObserverScopeTmpl<Owner> unset;  // no target: handling does nothing
  unset.HandleNotification(&note);
}

TEST(NotificationCenter, DefaultCenterLifecycle) {
  std::vector<std::string> log;
  Recorder a(&log, "a");
  VNotificationCenter* first = VNotificationCenter::DefaultCenter();
  EXPECT_EQ(VNotificationCenter::DefaultCenter(), first);
  VNotification note("Life", nullptr);
  first->AddObserver(&a, "Life", nullptr);
  first->PostNotification(&note);
  VNotificationCenter::ReleaseDefaultCenter();
  VNotificationCenter* second = VNotificationCenter::DefaultCenter();
  ASSERT_NE(second, nullptr);
  // The notification's tuple belonged to the old centre: no observer of it is reached.
  second->PostNotification(&note);
  EXPECT_EQ(log.size(), 1u);
  Recorder b(&log, "b");
  second->AddObserver(&b, "Life", nullptr);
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
  payload->Release();
  event->Release();  // releases the payload (LeakSanitizer checks)

  EXPECT_EQ(VCmdEvent::GetClass()->GetParent(), VEvent::GetClass());
  VObject* made = VClass::ClassWithName("VCmdEvent")->CreateInstance();
  ASSERT_NE(made, nullptr);
  VCmdEvent* command = static_cast<VCmdEvent*>(made);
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
  EXPECT_FALSE(record.Send());
  CommandSink sink;
  CmdEvent sent(3, VValue(1), &sink);
  CmdEvent copy = sent;
  EXPECT_TRUE(copy.Send());
  EXPECT_EQ(sink.received, 3);
}

}  // namespace
}  // namespace VFoundation
