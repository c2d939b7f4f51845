// The test kit's comparison of a recording with a loop: what it forgives a server, and what it
// never forgives a stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulse_testkit.h"

namespace brumvale {
namespace {

using Samples = std::vector<std::int16_t>;

constexpr int kChannels = 2;
constexpr std::size_t kLoopFrames = 300;
constexpr std::size_t kAllowed = 50;
constexpr std::size_t kGrain = testkit::kLostPeriodGrain;
static_assert(kGrain <= kAllowed && 2 * kGrain > kAllowed);

// Frames [from, to) of the loop repeated from its first frame.
Samples LoopFrames(const Samples& loop, std::size_t from, std::size_t to) {
  Samples out;
  for (std::size_t f = from; f < to; ++f) {
    const std::size_t in = (f % kLoopFrames) * kChannels;
    out.insert(out.end(), loop.begin() + in, loop.begin() + in + kChannels);
  }
  return out;
}

Samples Silence(std::size_t frames) { return Samples(frames * kChannels, 0); }

Samples Join(std::initializer_list<Samples> parts) {
  Samples out;
  for (const Samples& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct MatchCase {
  const char* name;
  Samples recording;
  std::size_t matching;
  std::size_t dropouts;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

const Samples kLoop = testkit::NoiseSamples(kLoopFrames, 21);

class LoopMatchingTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LoopMatchingTest, ForgivesOnlyShortSilencesAndWholePeriodsLostThatKeepTheLoopInOrder) {
  const MatchCase& c = GetParam();
  std::size_t dropouts = 0;
  EXPECT_EQ(testkit::LoopedFramesMatching(c.recording, 0, kLoop, kChannels, 0, kAllowed,
                                          &dropouts),
            c.matching);
  EXPECT_EQ(dropouts, c.dropouts);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, LoopMatchingTest,
    ::testing::Values(
        MatchCase{"the_loop_across_its_seam", LoopFrames(kLoop, 0, 700), 700, 0},
        MatchCase{"a_period_of_silence_in_place_of_frames_then_the_loop_in_phase",
                  Join({LoopFrames(kLoop, 0, 280), Silence(kAllowed), LoopFrames(kLoop, 330, 700)}),
                  700, 1},
        MatchCase{"two_such_drop_outs", Join({LoopFrames(kLoop, 0, 100), Silence(10),
                                              LoopFrames(kLoop, 110, 400), Silence(20),
                                              LoopFrames(kLoop, 420, 500)}),
                  500, 2},
        MatchCase{"a_drop_out_at_the_end", Join({LoopFrames(kLoop, 0, 280), Silence(30)}), 310,
                  1},
        MatchCase{"silence_longer_than_a_period",
                  Join({LoopFrames(kLoop, 0, 280), Silence(kAllowed + 1),
                        LoopFrames(kLoop, 331, 700)}),
                  280, 0},
        MatchCase{"a_period_of_silence_that_held_the_loop_up",
                  Join({LoopFrames(kLoop, 0, 280), Silence(20), LoopFrames(kLoop, 280, 600)}),
                  620, 1},
        MatchCase{"silence_that_replaced_frames_and_held_the_loop_up_after_it",
                  Join({LoopFrames(kLoop, 0, 100), Silence(40), LoopFrames(kLoop, 130, 400),
                        LoopFrames(kLoop, 400, 700)}),
                  710, 1},
        MatchCase{"silence_after_which_the_loop_goes_on_later_than_it_lasted",
                  Join({LoopFrames(kLoop, 0, 280), Silence(20), LoopFrames(kLoop, 270, 600)}),
                  280, 0},
        MatchCase{"silence_after_which_the_loop_skips_ahead",
                  Join({LoopFrames(kLoop, 0, 280), Silence(20), LoopFrames(kLoop, 310, 600)}),
                  280, 0},
        MatchCase{"a_period_lost_by_the_recording",
                  Join({LoopFrames(kLoop, 0, 280), LoopFrames(kLoop, 280 + kGrain, 700)}),
                  700 - kGrain, 1},
        MatchCase{"silence_then_a_period_lost_by_the_recording",
                  Join({LoopFrames(kLoop, 0, 100), Silence(20),
                        LoopFrames(kLoop, 120 + kGrain, 500)}),
                  500 - kGrain, 1},
        MatchCase{"more_lost_than_a_drop_out_lasts",
                  Join({LoopFrames(kLoop, 0, 280), LoopFrames(kLoop, 280 + 2 * kGrain, 700)}),
                  280, 0},
        MatchCase{"frames_lost_that_are_not_whole_periods",
                  Join({LoopFrames(kLoop, 0, 280), LoopFrames(kLoop, 280 + kGrain - 1, 700)}),
                  280, 0},
        MatchCase{"frames_changed_but_not_silent",
                  Join({LoopFrames(kLoop, 0, 280), testkit::NoiseSamples(10, 22),
                        LoopFrames(kLoop, 290, 600)}),
                  280, 0},
        MatchCase{"a_frame_left_out", Join({LoopFrames(kLoop, 0, 280), LoopFrames(kLoop, 281, 600)}),
                  280, 0},
        MatchCase{"a_frame_played_twice",
                  Join({LoopFrames(kLoop, 0, 281), LoopFrames(kLoop, 280, 600)}), 281, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopMatching, WithoutAnAllowanceForgivesNothing) {
  const Samples recording =
      Join({LoopFrames(kLoop, 0, 280), Silence(10), LoopFrames(kLoop, 290, 600)});
  EXPECT_EQ(testkit::LoopedFramesMatching(recording, 0, kLoop, kChannels), 280u);
  EXPECT_EQ(testkit::DropoutFrames(testkit::ServerKind::PulseAudio), 0u);
}

TEST(LoopMatching, DescribesADepartureBySilenceAndWhereTheLoopGoesOn) {
  const Samples skipped =
      Join({LoopFrames(kLoop, 0, 280), Silence(20), LoopFrames(kLoop, 310, 600)});
  EXPECT_EQ(testkit::DescribeDeparture(skipped, 280, kLoop, kChannels),
            "at frame 280 of 590: 20 silent frames, then the loop from its frame 10");
  const Samples changed = Join({LoopFrames(kLoop, 0, 280), testkit::NoiseSamples(100, 22)});
  EXPECT_EQ(testkit::DescribeDeparture(changed, 280, kLoop, kChannels),
            "at frame 280 of 380: 0 silent frames, then frames that are not the loop's");
  EXPECT_EQ(testkit::DescribeDeparture(Join({LoopFrames(kLoop, 0, 280), Silence(30)}), 280, kLoop,
                                       kChannels),
            "at frame 280 of 310: 30 silent frames, then the end");
}

}  // namespace
}  // namespace brumvale
