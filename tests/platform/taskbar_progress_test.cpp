#include "platform/taskbar_progress.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TaskbarProgress, StatesAndValuesBecomeLauncherEntryUpdates) {
  TTaskbarProgress p;
  std::vector<TLauncherEntryProgress> sent;
  p.Send = [&sent](const TLauncherEntryProgress& e) { sent.push_back(e); };

  p.SetState(tpsNormal);   // an analysis starts
  p.SetValue(0);           // unchanged: nothing sent
  p.SetValue(37);
  p.SetValue(37);          // unchanged again
  p.SetValue(250);         // held at 100
  p.SetValue(-5);          // held at 0
  p.SetState(tpsPaused);   // still a bar: no change
  p.SetState(tpsNone);     // the analysis ends
  p.SetState(tpsNone);

  const std::vector<TLauncherEntryProgress> expected = {
      {true, 0.0}, {true, 0.37}, {true, 1.0}, {true, 0.0}, {false, 0.0}};
  ASSERT_EQ(sent.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent[i].Visible, expected[i].Visible) << i;
    EXPECT_DOUBLE_EQ(sent[i].Progress, expected[i].Progress) << i;
  }
}

TEST(TaskbarProgress, WithoutASenderNothingFailsAndTheStateIsKept) {
  TTaskbarProgress p;
  p.SetState(tpsIndeterminate);
  p.SetValue(50);
  EXPECT_TRUE(p.Current().Visible);
  EXPECT_DOUBLE_EQ(p.Current().Progress, 0.5);
  p.Send = [](const TLauncherEntryProgress&) { throw 1; };
  p.SetState(tpsNone);  // a failing sender is swallowed
  EXPECT_FALSE(p.Current().Visible);
}
