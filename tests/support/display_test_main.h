// The start every display test shares: GoogleTest, a private HOME with the
// test settings, and an Xvfb display, kept until the process exits.
#pragma once

namespace salvora_test {

// False (after saying why) when the display could not be started.
bool StartDisplayTest(int* argc, char** argv);

}  // namespace salvora_test
