#pragma once

// The program's own addresses. The help text of the About tab shows the same two values; a test
// keeps them in step.

namespace brumvale {

// The home site's root; the program page is this followed by "brumvale.htm".
inline constexpr char kHomePageUrl[] = "https://brumvale.example.org/";
inline constexpr char kProgramPageName[] = "brumvale.htm";

// Where users send feedback mail.
inline constexpr char kFeedbackAddress[] = "feedback@brumvale.example.org";

}  // namespace brumvale
