/*
 * Checks the event layer below the desk cursor: what a private source stamps into the mouse, key
 * and wheel events it creates, and how fields and text are read back. The process id and the
 * source's own state id are the marks that let events of one source be told from those of another.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/input_events.h"

namespace corvio::platform {
namespace {

TEST(PrivateEventSource, StampsProcessAndItsOwnStateIntoEveryEvent) {
  auto first = createPrivateEventSource();
  auto second = createPrivateEventSource();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->stateId(), second->stateId());
  EXPECT_NE(first->stateId(), hidSystemStateId);

  InputEvent mouse;
  ASSERT_TRUE(first->createMouseEvent(InputEventType::rightMouseDown, {10, 20}, MouseButton::right, mouse));
  EXPECT_EQ(mouse.type, InputEventType::rightMouseDown);
  EXPECT_EQ(mouse.location, (NativePoint{10, 20}));
  EXPECT_EQ(integerField(mouse, field::buttonNumber), 1);
  EXPECT_EQ(integerField(mouse, field::sourceProcessId), getpid());
  EXPECT_EQ(integerField(mouse, field::sourceStateId), first->stateId());

  InputEvent key;
  ASSERT_TRUE(second->createKeyboardEvent(56, false, key));
  EXPECT_EQ(key.type, InputEventType::keyUp);
  EXPECT_EQ(integerField(key, field::keyCode), 56);
  EXPECT_EQ(integerField(key, field::sourceStateId), second->stateId());

  InputEvent wheel;
  ASSERT_TRUE(first->createScrollWheelEvent(ScrollUnit::pixel, 2, -120, 7, 99, wheel));
  EXPECT_EQ(wheel.type, InputEventType::scrollWheel);
  EXPECT_EQ(integerField(wheel, field::scrollDeltaAxis1), -120);
  EXPECT_EQ(integerField(wheel, field::scrollDeltaAxis2), 7);
  EXPECT_EQ(integerField(wheel, field::scrollDeltaAxis3), 0);  // only two wheels asked for
}

TEST(PrivateEventSource, ReadsBackItsSuppressionSettings) {
  auto source = createPrivateEventSource();
  source->setLocalEventsSuppressionInterval(0);
  source->setLocalEventsFilter(7, localEvents::suppressionInterval);
  // The two filters are kept apart: after both calls the first still reads 7 and the second reads
  // 3.
  source->setLocalEventsFilter(3, localEvents::remoteMouseDrag);
  EXPECT_EQ(source->localEventsSuppressionInterval(), 0);
  EXPECT_EQ(source->localEventsFilter(localEvents::suppressionInterval), 7u);
  EXPECT_EQ(source->localEventsFilter(localEvents::remoteMouseDrag), 3u);
}

TEST(InputEventFields, StampAndReadByNativeNumber) {
  InputEvent event;
  // This value lies 4098 below the largest signed 64-bit number and is not a multiple of 1024, so
  // a detour through a double would change it.
  setIntegerField(event, field::userData, 9223372036854771709);
  setIntegerField(event, field::clickState, 2);
  // 999 is no known field: setting it is ignored, and reading it gives 0, not 5.
  setIntegerField(event, 999, 5);
  EXPECT_EQ(event.userData, 9223372036854771709);
  EXPECT_EQ(integerField(event, field::userData), 9223372036854771709);
  EXPECT_EQ(integerField(event, field::clickState), 2);
  EXPECT_EQ(integerField(event, 999), 0);
}

TEST(InputEventFields, UnicodeStringKeepsAtMostTwentyUnitsAndNoStaleOnes) {
  InputEvent a;
  setUnicodeString(a, u"abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(a.unicodeString(), u"abcdefghijklmnopqrst");
  setUnicodeString(a, u"hi");
  // This event never held the long text, so the other can only equal it if the units after the
  // second left no trace.
  InputEvent b;
  setUnicodeString(b, u"hi");
  EXPECT_EQ(a.unicodeString(), u"hi");
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace corvio::platform
